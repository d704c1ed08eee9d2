// Times the name rules of carrier list intake over a generated archive
// listing, as planning an import from a folder meets them: every path tested
// with is_skipped_list_path, every dated folder's name split with
// split_dated_folder_name, and the kept files of each folder told apart with
// describe_list_copy. The reference is Python doing only the word and mark
// tests on the same paths (str.lower, replace, split and `in`); both read
// the listing from a file. Prints the ratio (ours / reference) and the peak
// memory, and fails when the two count different skipped paths.
//
//   bench_list_names [PATHS] [FOLDERS]     (default 1,000,000 and 20,000)
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;
using zarvo::bench::xorshift;

constexpr const char* kCarriers[] = {"ATT", "T-Mobile", "Verizon", "US Cellular"};
constexpr const char* kRests[] = {" Nationwide", "", " - West", "_Sites", " Full List"};
// What people keep beside a carrier's originals: copies, cuts, kinds, notes.
constexpr const char* kFiles[] = {
    "Sites.zip",          "Sites.csv",
    "Sites (2).csv",      "Sites - Northeast.csv",
    "Sites - Copy.csv",   "README.txt",
    "~$Sites.xlsx",       "Custodian Declaration.pdf",
    "sites_chunk_{}.csv", "Cell Sites {}.xlsx",
    "Cell Sites {}.txt",  "CELL SITES {} [1].csv",
    "Switch IAPs.xlsx",   "LTE_{}_processed.csv",
    "NR Sites {}.xlsm",   "Sites {} - South.csv",
    "Certificate.pdf",    "notes_{}.docx",
    "x_radius_{}.csv",    "Sites {}.xls",
};
constexpr const char* kSubfolders[] = {"", "", "", "", "By Region/", "Working/", "extra\\", "2026 copy/"};

// Dated folders one after another, each holding its share of the paths.
void write_listing(const fs::path& path, std::uint64_t paths, std::uint64_t folders) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  for (std::uint64_t folder = 0; folder < folders; ++folder) {
    const std::string dated =
        fmt::format("{}-{:02}{}{}", 2000 + folder % 100, folder % 12 + 1,
                    folder % 3 == 0 ? "" : fmt::format("-{:02}", folder % 28 + 1), kRests[folder % std::size(kRests)]);
    const std::string base = fmt::format("/archive/{}/{}/", kCarriers[folder % std::size(kCarriers)], dated);
    const std::uint64_t count = paths / folders + (folder < paths % folders ? 1 : 0);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t r = xorshift(x);
      const std::string name = fmt::format(fmt::runtime(kFiles[i % std::size(kFiles)]), r % 1000);
      out << base << kSubfolders[r % std::size(kSubfolders)] << name << '\n';
    }
  }
}

struct Tally {
  std::uint64_t skipped = 0, dated = 0, kept = 0, dropped = 0;
};

// The dated folder of a listing path: its fourth part.
std::string_view dated_folder_of(std::string_view path) {
  std::size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    start = path.find_first_of("/\\", start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  return path.substr(start, path.find_first_of("/\\", start) - start);
}

Tally run_ours(const fs::path& listing) {
  Tally tally;
  std::ifstream in(listing, std::ios::binary);
  std::string line, folder;
  std::vector<csdb::CopyCandidate> candidates;
  const auto finish_folder = [&] {
    const csdb::ListCopies copies = csdb::describe_list_copy(std::move(candidates));
    tally.kept += copies.kept.size();
    tally.dropped += copies.dropped.size();
    candidates.clear();
  };
  while (std::getline(in, line)) {
    const std::string_view dated = dated_folder_of(line);
    if (dated != folder) {
      if (!folder.empty()) finish_folder();
      folder = std::string(dated);
      if (csdb::split_dated_folder_name(folder)) ++tally.dated;
    }
    if (csdb::is_skipped_list_path(line)) {
      ++tally.skipped;
      continue;
    }
    // The depth counts separators below the dated folder.
    const std::string_view inside = std::string_view(line).substr(dated.data() - line.data() + dated.size() + 1);
    const auto name_at = line.find_last_of("/\\");
    const std::string_view name = std::string_view(line).substr(name_at + 1);
    candidates.push_back({line, std::string(name), csdb::list_file_kind_rank(csdb::list_path_extension(name)),
                          static_cast<std::uint64_t>(std::count_if(inside.begin(), inside.end(),
                                                                   [](char c) { return c == '/' || c == '\\'; }))});
  }
  if (!folder.empty()) finish_folder();
  return tally;
}

constexpr const char* kReference = R"(import sys
WORDS = ("working", "by region", "by_region", "processed", "__macosx")
MARKS = (" - copy", "_radius_", "_chunk_", "readme", "declaration", "certificate", "switch iaps", "~$", "_processed")
skipped = 0
for line in open(sys.argv[1], encoding="utf-8"):
    parts = line.rstrip("\n").lower().replace("\\", "/").split("/")
    if any(w in part for part in parts[:-1] for w in WORDS) or any(m in parts[-1] for m in MARKS):
        skipped += 1
print(skipped)
)";

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t paths = 1'000'000, folders = 20'000;
  if (argc > 1) paths = std::stoull(argv[1]);
  if (argc > 2) folders = std::stoull(argv[2]);
  if (folders == 0 || paths < folders)
    zarvo::bench::usage_error("want at least one path per folder", "bench_list_names [PATHS] [FOLDERS]");
  const fs::path dir = zarvo::bench::temp_folder("bench-list-names");
  const fs::path listing = dir / "listing.txt";
  write_listing(listing, paths, folders);

  const auto start = Clock::now();
  const Tally ours = run_ours(listing);
  const double ours_seconds = seconds_since(start);

  const fs::path counted = dir / "python-count.txt";
  const auto reference_start = Clock::now();
  zarvo::bench::run_or_die({"python3", "-c", kReference, listing.string()}, {.output = counted});
  const double reference_seconds = seconds_since(reference_start);
  std::ifstream count_in(counted);
  std::uint64_t reference_skipped = 0;
  count_in >> reference_skipped;
  fs::remove_all(dir);
  if (reference_skipped != ours.skipped)
    die(fmt::format("ours passed over {} paths, the reference {}", ours.skipped, reference_skipped));

  fmt::print(
      "list names over {} paths in {} folders ({} dated; {} passed over, {} kept, {} copies and cuts): "
      "{:.3f} s; Python str.lower and in, same word and mark tests: {:.3f} s; ratio ours/reference = {:.2f}\n",
      paths, folders, ours.dated, ours.skipped, ours.kept, ours.dropped, ours_seconds, reference_seconds,
      ours_seconds / reference_seconds);
  zarvo::bench::print_peak_memory();
  return 0;
}
