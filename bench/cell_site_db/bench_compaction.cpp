// A whole compaction: a generated list of ROWS rows (1,000,000 unless given)
// is added to a database, which is then rewritten by the sqlite3 shell's
// VACUUM INTO a copy and compacted by us, both from the same file. Prints
// both times and their ratio (below 1: faster), the database's size before
// and each result's size against it, and the peak memory.
//
//   bench_compaction [ROWS] [--keep FOLDER]
// With --keep, FOLDER stays as a database folder holding the compacted
// database and its old copy.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_common.hpp"
#include "bench/cell_site_db/list_generator.hpp"
#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/compaction/compaction.hpp"
#include "cellular/cell_site_db/folder_status.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::must;

constexpr const char* kUsage = "bench_compaction [ROWS] [--keep FOLDER]";

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, keep] = zarvo::bench::read_generated_list_run(argc, argv, kUsage);
  zarvo::bench::note_sanitizers();
  const fs::path work = keep.empty() ? zarvo::bench::temp_folder("zarvo-compaction-whole") : keep;
  const fs::path scratch = zarvo::bench::temp_folder("zarvo-compaction-whole-files");
  for (const char* name : {csdb::kDatabaseFileName, csdb::kOldCopyFileName, csdb::kCompactingFileName})
    must(csdb::delete_database_files(work / name));
  const fs::path list = scratch / "list.csv";
  zarvo::bench::write_list(list, rows);

  const std::atomic<bool> never{false};
  {
    auto db = must(csdb::open_cell_site_db(work.string()));
    const csdb::ListSpec spec{.carrier = "att",
                              .as_of = "2024-06",
                              .label = "bench",
                              .source = {},
                              .files = {list.string()},
                              .copy_originals = false};
    const auto added =
        must(csdb::add_cell_site_list(db, work.string(), spec, never, [](const csdb::StageProgress&) {}));
    fmt::print("list of {} rows: {} cells\n", added.rows, added.cells);
    // Both start from a database whose log is in its file.
    if (auto done = db.execute("PRAGMA wal_checkpoint(TRUNCATE)"); !done) zarvo::bench::die(done.error().message);
  }
  const fs::path database = work / csdb::kDatabaseFileName;
  const std::uint64_t before = fs::file_size(database);

  const fs::path vacuumed = scratch / "copy.sqlite";
  const double theirs = must(
      zarvo::bench::time_program({"sqlite3", database.string(), fmt::format("VACUUM INTO '{}'", vacuumed.string())}));
  csdb::CompactResult result;
  // When each phase began, to tell where the time goes.
  std::vector<std::pair<std::string, zarvo::bench::Clock::time_point>> phases;
  const auto started = zarvo::bench::Clock::now();
  const double ours = zarvo::bench::seconds([&] {
    result = must(csdb::compact_cell_site_db(work.string(), never, [&](const csdb::StageProgress& p) {
      const std::string phase = p.stage.substr(0, p.stage.find(':'));
      if (phases.empty() || phases.back().first != phase) phases.emplace_back(phase, zarvo::bench::Clock::now());
    }));
  });
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const auto end =
        i + 1 < phases.size()
            ? phases[i + 1].second
            : started + std::chrono::duration_cast<zarvo::bench::Clock::duration>(std::chrono::duration<double>(ours));
    fmt::print("  {:<55} {:6.2f} s\n", phases[i].first, std::chrono::duration<double>(end - phases[i].second).count());
  }

  const auto share = [&](std::uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(before); };
  const std::uint64_t vacuumed_bytes = fs::file_size(vacuumed);
  fmt::print("{} packs of {} rows, {} provenance entries in {} blocks, {} dictionaries\n", result.packs, result.details,
             result.rows, result.blocks, result.dictionaries);
  fmt::print("database before      {:>12} bytes\n", before);
  fmt::print("compacted (ours)     {:>12} bytes  {:.3f} of before\n", result.after_bytes, share(result.after_bytes));
  fmt::print("VACUUM INTO (sqlite3) {:>11} bytes  {:.3f} of before\n", vacuumed_bytes, share(vacuumed_bytes));
  fmt::print("time ours {:.2f} s, sqlite3 VACUUM INTO {:.2f} s, ratio {:.2f}\n", ours, theirs, ours / theirs);
  zarvo::bench::print_peak_memory();
  fs::remove_all(scratch);
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
