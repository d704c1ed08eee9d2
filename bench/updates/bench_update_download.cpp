// The installer download against the same body fetched by `curl -o` and then
// checked by `sha256sum`: one loopback service (tests/fixtures/fake_service.py)
// serves both. Prints each time and the ratio ours / theirs (below 1: faster).
//   bench_update_download [--mb N]
// 500 MB unless given; the better of two runs of each. Build without the
// sanitizers for numbers that mean something.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "tests/fixtures/fake_service.hpp"
#include "updates/updates.hpp"

namespace fs = std::filesystem;
using zarvo::bench::Clock;

namespace {

// The better of two runs of `work`, which answers its seconds.
template <class F>
double best_of_two(F&& work) {
  return std::min(work(), work());
}

double must(std::expected<double, std::string> took) {
  if (!took) {
    fmt::print(stderr, "{}\n", took.error());
    std::exit(1);
  }
  return *took;
}

std::string checksum_of_xs(std::uint64_t bytes) {
  zarvo::crypto::Digest digest(zarvo::crypto::DigestAlgorithm::sha256);
  const std::string piece(1 << 20, 'x');
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, piece.size());
    digest.update(std::string_view(piece.data(), n));
    left -= n;
  }
  return zarvo::crypto::hex_text(digest.finish());
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 500;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mb" && i + 1 < argc) {
      mb = std::strtoull(argv[++i], nullptr, 10);
    } else {
      fmt::print(stderr, "usage: bench_update_download [--mb N]\n");
      return 2;
    }
  }
  if (mb == 0) return 2;
  // The stand-in service's script is found in the source tree.
  setenv("ZARVO_SOURCE_DIR", ZARVO_BENCH_SOURCE_DIR, 0);
  const fs::path work = fs::temp_directory_path() / fmt::format("zarvo-bench-updates-{}", getpid());
  fs::create_directories(work);
  setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);

  const std::uint64_t bytes = mb << 20;
  zarvo::testing::FakeService service(zarvo::json({{"/installer", {{{"sized_bytes", bytes}}}}}));
  const std::string url = service.base_url() + "/installer";
  const std::string sha = checksum_of_xs(bytes);

  const double ours = best_of_two([&] {
    fs::remove_all(zarvo::updates::updates_dir());
    const auto start = Clock::now();
    auto got =
        zarvo::updates::download_update({url, "9.9.9", sha}, [](std::uint64_t, std::uint64_t, std::string_view) {});
    const double took = zarvo::bench::seconds_since(start);
    if (!got) {
      fmt::print(stderr, "{}\n", got.error());
      std::exit(1);
    }
    return took;
  });
  const std::string curled = (work / "curled.deb").string();
  const double theirs = best_of_two([&] {
    return must(zarvo::bench::time_program({"curl", "-sSf", "-o", curled, url})) +
           must(zarvo::bench::time_program({"sha256sum", curled}));
  });
  fmt::print(
      "installer download of {} MB from 127.0.0.1, checked   ours {:8.3f} s   "
      "curl -o + sha256sum {:8.3f} s   ratio {:.2f}\n",
      mb, ours, theirs, ours / theirs);
  fs::remove_all(work);
  return 0;
}
