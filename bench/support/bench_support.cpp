// The support log's two long steps against outside references on the same
// data: hiding names in a log excerpt against `grep -P -o` finding the same
// paths with the same two patterns (its matches read through a pipe, as GNU
// grep writing to /dev/null stops at its first match), and the data folder
// walk against `du -sb`.
//
//   bench_support [LOG_MIB] [FILES]     (default 14 and 200,000)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "support/hide_names.hpp"
#include "support/support_bundle.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

// Log lines as the program writes them: JSON records naming stores and
// returns in Windows and POSIX paths, media-stream lines, and plain text.
std::string make_log(std::size_t bytes) {
  std::string log;
  log.reserve(bytes + 256);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; log.size() < bytes; ++i) {
    zarvo::bench::xorshift(x);
    const std::uint64_t stamp = 1'800'000'000 + i;
    switch (x % 4) {
      case 0:
        log += fmt::format(
            R"([{}] {{"at":"2027-01-15T08:00:00.000Z","context":"read_message_page","message":"Failed to open C:\\Users\\user{}\\Documents\\Cases\\Case {}\\messages.sqlite: database is locked","source":"command"}})",
            stamp, x % 97, i % 1000);
        break;
      case 1:
        log += fmt::format(
            R"([{}] {{"at":"2027-01-15T08:00:00.000Z","phase":"storeOpened","path":"/home/user{}/.local/share/Zarvo/message-stores/run-{:08x}/messages.sqlite","rows":{}}})",
            stamp, x % 97, x & 0xffffffff, i);
        break;
      case 2:
        log += fmt::format(
            "[{}] GET /media/{}/IMG_{}.jpg 206 bytes 0-1048575 from /srv/returns/return-{}/media/IMG_{}.jpg", stamp, i,
            i % 9000, x % 500, i % 9000);
        break;
      default:
        log += fmt::format("[{}] {{\"phase\":\"mainThreadWatchArmed\",\"href\":\"http://127.0.0.1:{}/#dashboard\"}}",
                           stamp, 40000 + x % 1000);
    }
    log.push_back('\n');
  }
  return log;
}

void make_tree(const fs::path& root, std::size_t files) {
  constexpr std::size_t kPerFolder = 1000;
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("run-{:04}", i / kPerFolder) / fmt::format("part-{}", (i / 100) % 10);
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream(folder / fmt::format("item-{}.bin", i)) << std::string(i % 300, 'x');
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t log_mib = argc > 1 ? std::stoull(argv[1]) : 14;
  const std::size_t files = argc > 2 ? std::stoull(argv[2]) : 200'000;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-support-{}", ::getpid());
  fs::create_directories(dir);

  const std::string log = make_log(log_mib << 20);
  const fs::path log_file = dir / "diagnostics.log";
  std::ofstream(log_file, std::ios::binary) << log;

  auto start = Clock::now();
  const std::string hidden = zarvo::support::hide_names_in_log(log);
  const double ours = seconds_since(start);
  double grep = 0;
  for (std::string_view pattern : {zarvo::support::kPathPattern, zarvo::support::kPosixPathPattern}) {
    auto took = zarvo::bench::time_program_piped({"grep", "-P", "-o", std::string(pattern), log_file.string()});
    if (!took) die(took.error());
    grep += *took;
  }
  fmt::print(
      "hide_names_in_log: {} MiB of log lines in {:.3f} s ({} bytes out); grep -P -o with both patterns {:.3f} s; "
      "ratio {:.2f}\n",
      log_mib, ours, hidden.size(), grep, ours / grep);

  const fs::path tree = dir / "tree";
  make_tree(tree, files);
  // Both walks read a warm cache: the reference runs once first.
  if (!zarvo::bench::time_program({"du", "-sb", tree.string()})) die("du failed");
  start = Clock::now();
  const auto count = zarvo::support::count_folder_tree(tree);
  const double walk = seconds_since(start);
  auto du = zarvo::bench::time_program({"du", "-sb", tree.string()});
  if (!du) die(du.error());
  if (count.files != files) die(fmt::format("counted {} files of {}", count.files, files));
  fmt::print("count_folder_tree: {} files, {} bytes in {:.3f} s; du -sb {:.3f} s; ratio {:.2f}\n", count.files,
             count.bytes, walk, *du, walk / *du);

  zarvo::bench::print_peak_memory();
  fs::remove_all(dir);
}
