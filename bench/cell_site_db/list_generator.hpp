#pragma once
// The carrier list the list benchmarks read and add: 21 columns of ids, a
// position, an azimuth, names and a date, about 150 bytes a row. Its cell
// ids repeat after 600,000 rows, so a list of 1,000,000 rows names 600,000
// cells and places 400,000 of its rows again.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/bench_common.hpp"

namespace zarvo::bench {

inline constexpr std::size_t kListColumns = 21;
inline constexpr std::uint64_t kListCells = 600'000;

inline constexpr const char* kListHeader =
    "Id,MCC,MNC,TAC,Cell,Latitude,Longitude,Azimuth,Beamwidth,Site,Address,City,State,Zip,Tech,Sector,Node,"
    "Cell Number,Market,Date,Switch\n";

inline std::string list_row(std::uint64_t i, std::uint64_t& seed) {
  const std::uint64_t x = xorshift(seed);
  return fmt::format(
      "{},310,410,{},{},{}.{:06},-{}.{:06},{},65,SITE{:06},\"{} Peachtree Center Ave NE, Suite {}\",Atlanta,GA,30303,"
      "LTE,{},{},{},A{},2024-06-01,{}\n",
      i, x % 65536, 100'000 + i % kListCells, 30 + x % 10, x % 1000000, 80 + x % 10, (x >> 20) % 1000000, x % 360,
      i % 100000, x % 9999, x % 50, x % 3, (x >> 8) % 256, x % 7, x % 100, x % 4);
}

inline void write_list(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << kListHeader;
  std::uint64_t seed = 7;
  std::string chunk;
  for (std::uint64_t i = 0; i < rows; ++i) {
    chunk += list_row(i, seed);
    if (chunk.size() > (1 << 20)) out << chunk, chunk.clear();
  }
  out << chunk;
}

// The command line of a benchmark over one generated list: `[ROWS] [--keep
// FOLDER]`, ROWS 1,000,000 unless given; with FOLDER its work stays there.
struct GeneratedListRun {
  std::uint64_t rows = 1'000'000;
  std::filesystem::path keep;
};

inline GeneratedListRun read_generated_list_run(int argc, char** argv, std::string_view usage) {
  GeneratedListRun run;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      if (++i >= argc) usage_error("missing folder", usage);
      run.keep = argv[i];
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      run.rows = std::stoull(arg);
    } else {
      usage_error("unknown argument " + arg, usage);
    }
  }
  return run;
}

}  // namespace zarvo::bench
