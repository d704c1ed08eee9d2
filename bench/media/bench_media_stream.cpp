// The media streaming server against nginx from Debian's package, both on
// 127.0.0.1 serving the same file to curl: whole-file GETs one after another,
// and 1 MiB ranges at random offsets on one connection per curl, first one
// curl at a time and then 8 curls side by side. Then a data URL of a file
// against `base64 -w0` of it. Prints each time and the ratio ours / theirs
// (below 1: faster).
//
//   bench_media_stream [--size-mb N] [--ranges N] [--rounds N] [--data-url-mb N] [--keep]
//
// Defaults: a 1024 MB file, 256 ranges per run, 3 rounds of whole-file GETs,
// a 50 MB data URL. nginx runs from a configuration written into the work
// folder, with sendfile on, and is stopped at the end. Build without
// sanitizers for numbers that mean something.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "media/media_stream.hpp"
#include "media/media_types.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

struct Options {
  std::uint64_t size_mb = 1024;
  std::size_t ranges = 256;
  int rounds = 3;
  std::uint64_t data_url_mb = 50;
  bool keep = false;
};

constexpr const char* kUsage = "bench_media_stream [--size-mb N] [--ranges N] [--rounds N] [--data-url-mb N] [--keep]";

Options parse(int argc, char** argv) {
  Options o;
  zarvo::bench::read_options(argc, argv, kUsage, [&](const std::string& arg, auto number) {
    if (arg == "--size-mb")
      o.size_mb = number();
    else if (arg == "--ranges")
      o.ranges = number();
    else if (arg == "--rounds")
      o.rounds = static_cast<int>(number());
    else if (arg == "--data-url-mb")
      o.data_url_mb = number();
    else if (arg == "--keep")
      o.keep = true;
    else
      return false;
    return true;
  });
  if (o.size_mb == 0 || o.ranges == 0 || o.rounds <= 0)
    zarvo::bench::usage_error("sizes and counts must be positive", kUsage);
  return o;
}

pid_t start(const std::vector<std::string>& argv) { return zarvo::bench::must(zarvo::bench::start_program(argv)); }

void finish(pid_t pid, const std::string& what) {
  if (const int code = zarvo::bench::wait_program(pid); code != 0) {
    fmt::print(stderr, "{} failed (exit {})\n", what, code);
    std::exit(1);
  }
}

// Seconds for all the command lines to run side by side.
double time_side_by_side(const std::vector<std::vector<std::string>>& commands) {
  const auto t0 = Clock::now();
  std::vector<pid_t> pids;
  for (const auto& c : commands) pids.push_back(start(c));
  for (pid_t pid : pids) finish(pid, "curl");
  return seconds_since(t0);
}

// One curl that fetches every range on one connection, failing on an HTTP error.
std::vector<std::string> curl_ranges(const std::string& url, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::string> argv{"curl"};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0) argv.push_back("--next");
    for (const std::string& a : {std::string("-sSf"), std::string("-o"), std::string("/dev/null"), std::string("-r"),
                                 fmt::format("{}-{}", offsets[i], offsets[i] + (1 << 20) - 1), url})
      argv.push_back(a);
  }
  return argv;
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Waits until nginx answers, or gives up after a minute.
void wait_for(const std::string& url) {
  for (int i = 0; i < 600; ++i) {
    if (zarvo::bench::run_program({"curl", "-sf", "-o", "/dev/null", "-r", "0-0", url}) == 0) return;
    usleep(100'000);
  }
  fmt::print(stderr, "nginx did not answer at {}\n", url);
  std::exit(1);
}

void report(const char* what, double ours, double theirs) {
  fmt::print("{:<44} ours {:8.3f} s   nginx {:8.3f} s   ratio {:.2f}\n", what, ours, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path work = zarvo::bench::temp_folder("zarvo-bench-media");
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const fs::path file = work / "www" / "clip.txt";
  fs::create_directories(file.parent_path());
  const std::uint64_t size = o.size_mb << 20;
  zarvo::bench::write_random_file(file, size, 42);

  auto ours = zarvo::media::register_media_stream(file.string(), [](std::string_view p) { return std::string(p); });
  if (!ours) {
    fmt::print(stderr, "{}\n", ours.error());
    return 1;
  }

  const std::uint16_t port = free_port();
  const fs::path conf = work / "nginx.conf";
  std::ofstream(conf) << fmt::format(
      "{0}worker_processes 4;\ndaemon off;\npid {1}/nginx.pid;\nerror_log {1}/error.log;\n"
      "events {{ worker_connections 256; }}\n"
      "http {{\n  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n"
      "  client_body_temp_path {1}/body; proxy_temp_path {1}/proxy; fastcgi_temp_path {1}/fastcgi;\n"
      "  uwsgi_temp_path {1}/uwsgi; scgi_temp_path {1}/scgi;\n"
      "  server {{ listen 127.0.0.1:{2}; root {3}; }}\n}}\n",
      geteuid() == 0 ? "user root;\n" : "", work.string(), port, (work / "www").string());
  const auto nginx = zarvo::bench::start_program(
      {"/usr/sbin/nginx", "-p", work.string() + "/", "-e", (work / "error.log").string(), "-c", conf.string()},
      {.input = {}, .output = {}});
  if (!nginx) {
    fmt::print(stderr, "cannot start /usr/sbin/nginx (install Debian's nginx)\n");
    return 1;
  }
  const std::string theirs = fmt::format("http://127.0.0.1:{}/clip.txt", port);
  wait_for(theirs);

  fmt::print("file {} MB; {} rounds of whole-file GETs; {} ranges of 1 MiB per run\n", o.size_mb, o.rounds, o.ranges);
  const auto whole = [&](const std::string& url) {
    std::vector<std::vector<std::string>> one{{"curl", "-sSf", "-o", "/dev/null", url}};
    double total = 0;
    for (int r = 0; r < o.rounds; ++r) total += time_side_by_side(one);
    return total;
  };
  report("whole file, one at a time", whole(*ours), whole(theirs));

  std::mt19937_64 random(7);
  std::vector<std::uint64_t> offsets(o.ranges);
  const std::uint64_t last_start = size > (1u << 20) ? size - (1u << 20) : 0;
  for (auto& offset : offsets) offset = random() % (last_start + 1);
  report("1 MiB ranges, one curl", time_side_by_side({curl_ranges(*ours, offsets)}),
         time_side_by_side({curl_ranges(theirs, offsets)}));
  const auto eight = [&](const std::string& url) {
    std::vector<std::vector<std::string>> commands;
    for (std::size_t c = 0; c < 8; ++c) {
      std::vector<std::uint64_t> share;
      for (std::size_t i = c; i < offsets.size(); i += 8) share.push_back(offsets[i]);
      if (!share.empty()) commands.push_back(curl_ranges(url, share));
    }
    return time_side_by_side(commands);
  };
  report("1 MiB ranges, 8 curls side by side", eight(*ours), eight(theirs));
  kill(*nginx, SIGQUIT);
  zarvo::bench::wait_program(*nginx);

  const fs::path small = work / "data-url.mp3";
  zarvo::bench::write_random_file(small, o.data_url_mb << 20, 42);
  const auto t0 = Clock::now();
  const auto url = zarvo::media::read_media_data_url(small.string(), std::nullopt);
  const double data_url = seconds_since(t0);
  if (!url) {
    fmt::print(stderr, "{}\n", url.error());
    return 1;
  }
  const auto t1 = Clock::now();
  finish(start({"base64", "-w0", small.string()}), "base64");
  const double base64 = seconds_since(t1);
  fmt::print("{:<44} ours {:8.3f} s   base64 -w0 {:8.3f} s   ratio {:.2f}\n",
             fmt::format("data URL of {} MB", o.data_url_mb), data_url, base64, data_url / base64);

  if (!o.keep) fs::remove_all(work);
  return 0;
}
