// Apple's file links fetched by resume_download against `curl -o` on the same
// answers from one loopback service over HTTPS (tests/fixtures/fake_service.py
// under its own certificate authority): one file alone, and three at once on
// three threads against three curl processes. Prints the wall time and the
// CPU time of each with their ratios ours / theirs (below 1: faster), and the
// peak memory of ours; the better of two runs of each.
//   bench_apple_link_download [--mb N]
// 2,048 MB unless given. Build without the sanitizers for numbers that mean
// something.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "providers/apple_warrant_download/link_download.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace fs = std::filesystem;
using namespace zarvo;
using zarvo::bench::Clock;
using zarvo::bench::die;

namespace {

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Measure {
  double wall = 0;
  double cpu = 0;
};

// `count` files at once through resume_download, each on its own thread
// with its own client.
Measure ours(const std::string& address, const fs::path& folder, int count, std::uint64_t bytes) {
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      auto client = providers::apple_http_client();
      if (!client) die(client.error());
      const fs::path target = folder / fmt::format("ours-{}", i);
      fs::remove(target);
      auto got =
          providers::resume_download(*client, address, target, [](std::uint64_t, std::optional<std::uint64_t>) {});
      if (!got) die(got.error());
      if (*got != bytes) die("a short download");
    });
  }
  for (auto& thread : threads) thread.join();
  return {bench::seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu_before};
}

// The same with `count` curl processes started together.
Measure theirs(const std::string& address, const fs::path& folder, const fs::path& ca, int count) {
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  std::vector<pid_t> started;
  for (int i = 0; i < count; ++i) {
    auto pid = bench::start_program(
        {"curl", "-sSf", "--cacert", ca.string(), "-o", (folder / fmt::format("curl-{}", i)).string(), address});
    if (!pid) die(pid.error());
    started.push_back(*pid);
  }
  for (pid_t pid : started)
    if (bench::wait_program(pid) != 0) die("curl failed");
  return {bench::seconds_since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 2048;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mb" && i + 1 < argc) {
      mb = std::strtoull(argv[++i], nullptr, 10);
    } else {
      fmt::print(stderr, "usage: bench_apple_link_download [--mb N]\n");
      return 2;
    }
  }
  if (mb == 0) return 2;
  // The stand-in service's script is found in the source tree.
  setenv("ZARVO_SOURCE_DIR", ZARVO_BENCH_SOURCE_DIR, 0);
  const fs::path work = bench::temp_folder("zarvo-bench-apple-links");
  const std::uint64_t bytes = mb << 20;
  testing::FakeService service = testing::FakeService::with_authority(json({{"/file", {{{"sized_bytes", bytes}}}}}));
  setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "localhost", 1);
  setenv("ZARVO_TEST_DATA_ROOT", work.c_str(), 1);
  setenv("ZARVO_TEST_CA_FILE", service.ca_file().c_str(), 1);
  const std::string address = service.other_host_url() + "/file";

  for (const int count : {1, 3}) {
    // Each side's files are removed before the other runs, so that at most
    // three copies are on disk at once.
    const auto clear = [&] {
      std::vector<fs::path> written;
      for (const auto& entry : fs::directory_iterator(work)) written.push_back(entry.path());
      for (const auto& path : written) fs::remove(path);
    };
    // The better of two runs of each, taken in turn, so that neither side is
    // always the one to meet the other's pages still being written back.
    Measure mine{1e300, 1e300}, reference{1e300, 1e300};
    const auto keep_best = [](Measure& best, const Measure& run) {
      best = {std::min(best.wall, run.wall), std::min(best.cpu, run.cpu)};
    };
    for (int round = 0; round < 2; ++round) {
      keep_best(mine, ours(address, work, count, bytes));
      clear();
      keep_best(reference, theirs(address, work, service.ca_file(), count));
      clear();
    }
    fmt::print(
        "{} x {} MB over HTTPS from localhost   resume_download {:8.3f} s wall {:8.3f} s CPU   "
        "curl -o {:8.3f} s wall {:8.3f} s CPU   ratio wall {:.2f} CPU {:.2f}\n",
        count, mb, mine.wall, mine.cpu, reference.wall, reference.cpu, mine.wall / reference.wall,
        mine.cpu / reference.cpu);
  }
  bench::print_peak_memory();
  fs::remove_all(work);
  return 0;
}
