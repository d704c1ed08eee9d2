// Times the two looks at an archive that open no database: planning the
// import of an archive of FILES files (carrier folders, dated folders, each
// list's files below its dated folder), against `find ROOT -type f -printf
// '%s\n'`, which lists and stats the same files; and detecting a dropped
// folder of DROPPED files, which must give up past 3,000 files, against
// `find DIR | head -3001`. Prints both ratios (ours / reference) and the peak
// memory; fails when the plan misses files or the detection finds a list.
//
//   bench_list_plan [FILES] [DROPPED]     (default 100,000 and 50,000)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "cellular/cell_site_db/intake/detect_lists.hpp"
#include "cellular/cell_site_db/intake/plan_import.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::die;

constexpr const char* kCarriers[] = {"ATT", "T-Mobile", "Verizon", "US Cellular"};
constexpr std::uint64_t kFilesPerList = 50;

void write_small_file(const fs::path& path, std::uint64_t n) {
  std::ofstream out(path, std::ios::binary);
  out << "Latitude,Longitude,CellID\n40.1,-75.1," << 1'000'000 + n << '\n';
}

// Lists of kFilesPerList files, a few in a sub-folder each, spread over the
// carriers and one dated folder per list.
void write_archive(const fs::path& root, std::uint64_t files) {
  for (std::uint64_t n = 0; n < files; ++n) {
    const std::uint64_t list = n / kFilesPerList;
    const fs::path dated = root / kCarriers[list % std::size(kCarriers)] /
                           fmt::format("{}-{:02} Nationwide {}", 2000 + list % 30, list % 12 + 1, list);
    const fs::path folder = n % 5 == 0 ? dated / "market" : dated;
    if (n % kFilesPerList == 0 || n % 5 == 0) fs::create_directories(folder);
    write_small_file(folder / fmt::format("Sites {}.csv", n), n);
  }
}

void write_dropped(const fs::path& dir, std::uint64_t files) {
  fs::create_directories(dir);
  for (std::uint64_t n = 0; n < files; ++n) write_small_file(dir / fmt::format("{:06}.csv", n), n);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 100'000, dropped = 50'000;
  if (argc > 1) files = std::stoull(argv[1]);
  if (argc > 2) dropped = std::stoull(argv[2]);
  if (dropped <= csdb::kDetectFolderFiles)
    zarvo::bench::usage_error("a dropped folder must hold more files than detection walks",
                              "bench_list_plan [FILES] [DROPPED]");
  const fs::path dir = zarvo::bench::temp_folder("bench-list-plan");
  const fs::path root = dir / "archive";
  const fs::path drop = dir / "dropped";
  write_archive(root, files);
  write_dropped(drop, dropped);
  const fs::path sink = dir / "find-output.txt";

  std::uint64_t planned = 0;
  const auto [plan_seconds, find_seconds] = zarvo::bench::best_of_alternating(
      [&] {
        auto plan = csdb::plan_list_import(nullptr, root.string(), {}, "");
        if (!plan) die(plan.error());
        planned = 0;
        for (const auto& list : *plan) planned += list.files.size();
      },
      [&] {
        return zarvo::bench::seconds([&] {
          zarvo::bench::run_or_die({"find", root.string(), "-type", "f", "-printf", "%s\n"}, {.output = sink});
        });
      });
  if (planned != files) die(fmt::format("the plan kept {} of {} files", planned, files));

  std::size_t detected = 0;
  const std::string head = fmt::format("find '{}' | head -{} >/dev/null", drop.string(), csdb::kDetectFolderFiles + 1);
  const auto [detect_seconds, head_seconds] = zarvo::bench::best_of_alternating(
      [&] { detected = csdb::detect_each_path({drop.string()}).size(); },
      [&] { return zarvo::bench::seconds([&] { zarvo::bench::run_or_die({"sh", "-c", head}); }); });
  fs::remove_all(dir);
  if (detected != 0) die(fmt::format("a folder of {} files gave {} lists", dropped, detected));

  fmt::print(
      "plan of an archive of {} files in {} lists: {:.3f} s; find -type f -printf '%s\\n': {:.3f} s; "
      "ratio ours/reference = {:.2f}\n",
      files, (files + kFilesPerList - 1) / kFilesPerList, plan_seconds, find_seconds, plan_seconds / find_seconds);
  fmt::print(
      "detect a folder of {} files (gives up past {}): {:.3f} s; find | head -{}: {:.3f} s; "
      "ratio ours/reference = {:.2f}\n",
      dropped, csdb::kDetectFolderFiles, detect_seconds, csdb::kDetectFolderFiles + 1, head_seconds,
      detect_seconds / head_seconds);
  zarvo::bench::print_peak_memory();
  return 0;
}
