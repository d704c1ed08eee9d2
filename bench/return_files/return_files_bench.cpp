// Speed of the return-file search against `find` on the same tree: a return
// of N files (default 100,000) in nested folders, with a few zips among them.
// `find DIR -type f` lists the same entries the search walks; ours also
// indexes them by name and matches a sample of the return's source files.
// Prints each time and the ratio ours / find (below 1: faster).
//
//   zarvo_bench_return_files [--files N] [--work DIR] [--keep]
//
// Build without sanitizers for numbers that mean something.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "platform/zip/writer.hpp"
#include "sources/return_files.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 100'000;
  std::optional<fs::path> work;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) {
      files = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else {
      fmt::print(stderr, "usage: zarvo_bench_return_files [--files N] [--work DIR] [--keep]\n");
      return 64;
    }
  }
  const fs::path root = work.value_or(fs::temp_directory_path() / fmt::format("zarvo-bench-return-{}", ::getpid()));
  const fs::path ret = root / "Ret1";
  fs::create_directories(ret);

  // 100 files a folder, 10 folders a level: a tree as deep as a return's.
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string folder = fmt::format("d{}/e{}/f{}", i / 10'000, (i / 1'000) % 10, (i / 100) % 10);
    const std::string name = fmt::format("record-{}.html", i);
    if (i % 100 == 0) fs::create_directories(ret / folder);
    if (i % 10'000 == 0) {
      auto zip = zarvo::zip::Writer::create(ret / folder / "part.zip");
      if (!zip) {
        fmt::print(stderr, "{}\n", zip.error());
        return 1;
      }
      for (int m = 0; m < 100; ++m) (void)zip->add(fmt::format("x/m{}.html", m), {}, zarvo::zip::Compression::stored);
      if (auto done = zip->finish(); !done) {
        fmt::print(stderr, "{}\n", done.error());
        return 1;
      }
    }
    std::ofstream(ret / folder / name);
    if (i % 97 == 0) sources.push_back(fmt::format("D:\\Cases\\Ret1\\{}\\{}", folder, name));
  }

  const auto theirs_start = Clock::now();
  if (zarvo::bench::run_program({"find", root.string(), "-type", "f"}, {.errors = "/dev/null"}) != 0) {
    fmt::print(stderr, "find failed\n");
    return 1;
  }
  const double theirs = seconds_since(theirs_start);

  const auto ours_start = Clock::now();
  const auto found = zarvo::sources::find_return_files(root.string(), "D:\\Cases\\Ret1", sources);
  const double ours = seconds_since(ours_start);

  std::size_t hits = 0;
  for (const auto& f : found.found) hits += f.has_value();
  fmt::print("return tree: {} files, {} source files looked for, {} found, root {}\n", files, sources.size(), hits,
             found.root.value_or("(none)"));
  fmt::print("find_return_files {:.3f} s, find {:.3f} s, ratio {:.2f}\n", ours, theirs, ours / theirs);
  if (!keep) fs::remove_all(root);
  return hits == sources.size() ? 0 : 1;
}
