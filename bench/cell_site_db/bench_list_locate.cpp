// Times locating one cell near the end of a list of ROWS rows that was added
// before the row of each cell was kept, so that its file is read again up to
// the cell, against `grep -n` for the cell's id in the same file. Prints the
// ratio (ours / reference) and the peak memory; fails when the cell is not
// found at its row.
//
//   bench_list_locate [ROWS]     (default 2,000,000)
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/locate_cells.hpp"
#include "cellular/cell_site_db/placement.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::die;

constexpr std::uint64_t kFirstCell = 10'000'000;
constexpr std::uint64_t kRowsAfterCell = 10;

const std::vector<std::string> kHeader{"Latitude", "Longitude", "Azimuth", "Beamwidth", "CellID", "Tech",
                                       "Site",     "Address",   "City",    "State",     "Market"};

// About 100 bytes a row, every cell id its own.
std::vector<std::string> row_cells(std::uint64_t i, std::uint64_t& seed) {
  const std::uint64_t x = zarvo::bench::xorshift(seed);
  return {fmt::format("{}.{:06}", 30 + x % 10, x % 1'000'000),
          fmt::format("-{}.{:06}", 80 + x % 10, (x >> 20) % 1'000'000),
          std::to_string(x % 360),
          "65",
          std::to_string(kFirstCell + i),
          "LTE",
          fmt::format("SITE{:06}", i % 100'000),
          fmt::format("{} Peachtree Center Ave NE", x % 9999),
          "Atlanta",
          "GA",
          fmt::format("Market {}", x % 50)};
}

std::string join(const std::vector<std::string>& cells) {
  std::string line;
  for (const auto& cell : cells) line += (line.empty() ? "" : ",") + cell;
  return line + "\n";
}

// Writes the list and answers the placement hash of the sought row.
std::int64_t write_list(const fs::path& path, std::uint64_t rows, std::uint64_t sought) {
  std::ofstream out(path, std::ios::binary);
  out << join(kHeader);
  std::uint64_t seed = 7;
  std::string chunk;
  std::int64_t hash = 0;
  const csdb::ColumnMap map = csdb::recognise_list_header(kHeader);
  for (std::uint64_t i = 0; i < rows; ++i) {
    const auto cells = row_cells(i, seed);
    if (i == sought) {
      const auto row = csdb::cell_from_list_row(map, cells, "att");
      if (!row) die("the sought row gives no cell");
      hash = csdb::stored_hash(csdb::placement_hash(row->site));
    }
    chunk += join(cells);
    if (chunk.size() > (1 << 20)) out << chunk, chunk.clear();
  }
  out << chunk;
  return hash;
}

void must(zarvo::stores::sqlite::Result<> done) {
  if (!done) die(csdb::sql_error_text(done.error()));
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 2'000'000;
  if (argc > 1) rows = std::stoull(argv[1]);
  if (rows <= kRowsAfterCell) zarvo::bench::usage_error("the list needs more rows", "bench_list_locate [ROWS]");
  const fs::path dir = zarvo::bench::temp_folder("bench-list-locate");
  // The copy the database keeps of the list, which is what is read again.
  const fs::path list = dir / "db" / "originals" / "att" / "2026-06 June" / "sites.csv";
  fs::create_directories(list.parent_path());
  const std::uint64_t sought = rows - kRowsAfterCell;
  const std::string cell = std::to_string(kFirstCell + sought);
  const std::int64_t hash = write_list(list, rows, sought);

  // A list as one added before provenance was kept: its file with the copy
  // kept of it, the sought cell among its places, no row sources.
  auto db = csdb::open_cell_site_db((dir / "db").string());
  if (!db) die(db.error());
  must(
      db->execute("INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
                  "(1, 'att', '2026-06', 'month', 'June', '2026-06-01T00:00:00Z', 'f');"));
  auto file = db->prepare(
      "INSERT INTO list_files(list_id, path, member, sha256, size, copy) VALUES (1, 'sites.csv', '', 's', ?1, ?2)");
  if (!file) die(csdb::sql_error_text(file.error()));
  must(file->bind_all({static_cast<std::int64_t>(fs::file_size(list)), "originals/att/2026-06 June/sites.csv"}));
  must(file->run());
  auto place = db->prepare(
      "INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) VALUES ('att', ?1, 'lte', 0, 0, ?2, x'02')");
  if (!place) die(csdb::sql_error_text(place.error()));
  must(place->bind_all({std::string_view(cell), hash}));
  must(place->run());

  const std::atomic<bool> cancel{false};
  std::uint64_t row = 0;
  const auto [locate_seconds, grep_seconds] = zarvo::bench::best_of_alternating(
      [&] {
        // What the last run kept would answer at once.
        (void)db->execute("DELETE FROM cell_sources");
        auto located = csdb::locate_list_cells(*db, 1, {cell}, cancel, [](const csdb::StageProgress&) {});
        if (!located) die(located.error());
        if (located->found.size() != 1) die(fmt::format("the cell was not found: {}", csdb::to_json(*located).dump()));
        row = located->found[0].row;
      },
      [&] {
        return zarvo::bench::seconds([&] {
          zarvo::bench::run_or_die({"grep", "-n", cell, list.string()}, {.output = dir / "grep-output.txt"});
        });
      });
  const auto list_bytes = fs::file_size(list);
  fs::remove_all(dir);
  if (row != sought + 2) die(fmt::format("the cell was found at row {}, not {}", row, sought + 2));

  fmt::print(
      "locate one cell at row {} of a {}-row list ({} MB) by reading it again: {:.3f} s; grep -n: {:.3f} s; "
      "ratio ours/reference = {:.2f}\n",
      row, rows, list_bytes / 1'000'000, locate_seconds, grep_seconds, locate_seconds / grep_seconds);
  zarvo::bench::print_peak_memory();
  return 0;
}
