// Times the cell-site database's map queries and list-row reading against
// outside references on the same data, and prints the ratios (ours /
// reference) and the peak memory:
//   - the lookup of 5,000 cell ids, against the sqlite3 shell running the
//     same ten statements of 500 ids, less the shell's start (a run that only
//     opens the file and reads its schema), which ours does not pay;
//   - the first sites query, which makes the coordinate index, against the
//     shell's CREATE INDEX and the same SELECT (our connection's 256 MiB cache
//     and in-memory temporary store make SQLite sort the whole index in
//     memory, which is slower than the shell's small sorted runs on disk), and a later query against the
//     SELECT alone (the shell has no has_bit, so its SELECT leaves out the
//     list filter, which our query skips too when no list is given);
//   - clear_bit and has_bit in an UPDATE over one carrier, against the shell
//     running the same UPDATE with the program's bit-set functions loaded, on
//     a copy of the file (an earlier reference, "SET lists = lists", wrote no
//     page: SQLite leaves a page alone when a row's new record equals the old);
//   - generated list rows read by the list reader the list add uses, each row
//     through cell_from_list_row, against Python's csv module merely reading
//     the same file (an earlier version split the lines itself, which the add
//     does not).
//
//   bench_cell_site_db [PLACES] [LIST_ROWS]     (default 10,000,000 and 1,000,000)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "cellular/cell_site_db/queries.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;
using zarvo::bench::xorshift;

constexpr const char* kCarriers[] = {"att", "tmobile", "verizon"};
constexpr std::size_t kLookupIds = 5000;

using zarvo::bench::run_sqlite3;

void must(zarvo::stores::sqlite::Result<> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message));
}

std::string cell_of(std::size_t i) { return std::to_string(268435456 + i * 7); }

// Places across the lower 48 states, a third per carrier, most in list 1 and
// some also in list 2.
void fill_places(zarvo::stores::sqlite::Connection& db, std::size_t places) {
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
      "lists) VALUES (?1, ?2, 'nr', ?3, ?4, ?5, 65, ?6, ?7, ?8, ?9, ?10, ?11)");
  if (!tx || !insert) die("cannot fill the database");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  const std::uint8_t one[] = {0x02};
  const std::uint8_t two[] = {0x06};
  for (std::size_t i = 0; i < places; ++i) {
    const std::uint64_t r = xorshift(x);
    const std::size_t site = i / 3;
    const std::string cell = cell_of(i);
    const std::string site_id = fmt::format("S{}", site);
    const std::string name = fmt::format("Site {}", site % 5000);
    const std::string address = fmt::format("{} Main St", site % 9000);
    const std::string sector = std::to_string(i % 3 + 1);
    const zarvo::stores::sqlite::Value values[] = {kCarriers[i % 3],
                                                   std::string_view(cell),
                                                   25.0 + static_cast<double>(r % 2400000) / 100000.0,
                                                   -124.0 + static_cast<double>((r >> 24) % 5700000) / 100000.0,
                                                   static_cast<double>((r >> 48) % 360),
                                                   std::string_view(site_id),
                                                   std::string_view(name),
                                                   std::string_view(address),
                                                   std::string_view(sector),
                                                   static_cast<std::int64_t>(r)};
    for (int k = 0; k < 10; ++k) must(insert->bind(k + 1, values[k]), "bind");
    must(insert->bind_blob(11, i % 5 ? std::span<const std::uint8_t>(one) : std::span<const std::uint8_t>(two)),
         "bind");
    must(insert->run(), "insert");
  }
  must(tx->commit(), "commit");
  must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

std::string quoted_list(const std::vector<std::string>& ids, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) out += fmt::format("{}'{}'", i > from ? "," : "", ids[i]);
  return out;
}

void bench_lookup(zarvo::stores::sqlite::Connection& db, const fs::path& file, const fs::path& dir,
                  std::size_t places) {
  std::vector<std::string> ids;
  std::uint64_t x = 12345;
  // Cells of att only, in the form a user pastes: with the PLMN in front.
  while (ids.size() < kLookupIds) {
    const std::size_t i = static_cast<std::size_t>(xorshift(x) % (places / 3)) * 3;
    ids.push_back(cell_of(i));
  }
  std::vector<std::string> pasted;
  for (const auto& id : ids) pasted.push_back("31041000" + id);
  const auto start = Clock::now();
  auto found = csdb::lookup_cells(db, "att", pasted);
  const double ours = seconds_since(start);
  if (!found) die(found.error());

  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string script;
  for (std::size_t from = 0; from < ids.size(); from += 500)
    script += fmt::format(
        "SELECT cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, lists FROM cells "
        "WHERE carrier = 'att' AND cell IN ({});\n",
        quoted_list(ids, from, std::min<std::size_t>(500, ids.size() - from)));
  const double reference = zarvo::bench::run_sqlite3_past_start(file, script, dir);
  fmt::print(
      "lookup of {} ids ({} places found): {:.4f} s; sqlite3 shell, same statements past its start: {:.4f} s; "
      "ratio ours/reference = {:.2f}\n",
      kLookupIds, found->size(), ours, reference, ours / reference);
}

void bench_sites(zarvo::stores::sqlite::Connection& db, const fs::path& file, const fs::path& dir) {
  const csdb::MapBox box{.south = 39.5, .west = -105.5, .north = 40.5, .east = -104.5};
  const std::string select = fmt::format(
      "SELECT round(lat, 5) AS la, round(lon, 5) AS lo, max(site_name), max(address), count(*) FROM cells "
      "WHERE carrier = 'att' AND lat BETWEEN {} AND {} AND lon BETWEEN {} AND {} GROUP BY la, lo LIMIT 15001;\n",
      box.south, box.north, box.west, box.east);
  auto timed_query = [&] {
    const auto start = Clock::now();
    auto view = csdb::sites_in_view_query(db, "att", std::nullopt, box, 15000);
    const double took = seconds_since(start);
    if (!view) die(view.error());
    return std::pair{took, view->sites.size()};
  };

  const auto [first, dots] = timed_query();
  must(db.execute("DROP INDEX cells_place; PRAGMA wal_checkpoint(TRUNCATE)"), "drop the index");
  const double reference_first =
      run_sqlite3(file, "CREATE INDEX IF NOT EXISTS cells_place ON cells(carrier, lat, lon);\n" + select, dir);
  const auto [later, later_dots] = timed_query();
  const double reference_later = run_sqlite3(file, select, dir);
  fmt::print(
      "first sites query ({} dots, making the index): {:.3f} s; sqlite3 shell CREATE INDEX and SELECT: {:.3f} s; "
      "ratio ours/reference = {:.2f}\n",
      dots, first, reference_first, first / reference_first);
  fmt::print("later sites query ({} dots): {:.4f} s; sqlite3 shell SELECT: {:.4f} s; ratio ours/reference = {:.2f}\n",
             later_dots, later, reference_later, later / reference_later);
}

// The shell runs the same statement with the program's bit-set functions
// loaded, on a copy of the file taken before ours ran, in the connection's
// journal and cache settings, so that both clear the same bits and write the
// same pages.
void bench_update(zarvo::stores::sqlite::Connection& db, const fs::path& file, const fs::path& dir) {
  const fs::path copy = dir / "reference" / csdb::kDatabaseFileName;
  fs::create_directories(copy.parent_path());
  must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  fs::copy_file(file, copy);
  constexpr const char* kUpdate =
      "UPDATE cells SET lists = clear_bit(lists, ?2) WHERE carrier = ?1 AND has_bit(lists, ?2)";
  auto update = db.prepare(kUpdate);
  if (!update) die(update.error().message);
  must(update->bind_all({std::string_view("att"), std::int64_t{1}}), "bind");
  const auto start = Clock::now();
  must(update->run(), "update");
  const double ours = seconds_since(start);
  const std::int64_t changed = db.changes();
  const double reference = zarvo::bench::run_sqlite3_past_start(
      copy,
      fmt::format(".load {}\nPRAGMA synchronous=NORMAL; {}\n.parameter set ?1 \"'att'\"\n.parameter set ?2 1\n{};\n",
                  ZARVO_BITSET_EXTENSION, csdb::kCacheSettings, kUpdate),
      dir);
  fmt::print(
      "clear_bit where has_bit over one carrier ({} places): {:.3f} s; sqlite3 shell, the same UPDATE past its "
      "start: {:.3f} s; ratio ours/reference = {:.2f}\n",
      changed, ours, reference, ours / reference);
}

// Rows in the layouts lists come in: a hexadecimal ECGI, a decimal cell, a
// node and cell number, or a node alone.
void write_list_file(const fs::path& path, std::size_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << "Latitude,Longitude,ECGI,Cell ID,eNB,Cell Number,Technology,Azimuth,Beamwidth,Site Name,Address,City,State,"
         "Zip\n";
  std::uint64_t x = 777;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint64_t r = xorshift(x);
    const double lat = 25.0 + static_cast<double>(r % 2400000) / 100000.0;
    const double lon = -124.0 + static_cast<double>((r >> 24) % 5700000) / 100000.0;
    std::string cells;
    switch (i % 4) {
      case 0: cells = fmt::format("310410-{:X},,,,LTE", (r >> 20) % 0xFFFFFFF); break;
      case 1: cells = fmt::format(",{},,,5G NR", 268435456 + (r >> 30) % 100000000); break;
      case 2: cells = fmt::format(",,{},{},LTE", (r >> 12) % 1000000, r % 4); break;
      default: cells = fmt::format(",,{}.0,,", 1 + (r >> 12) % 1000000); break;
    }
    out << fmt::format("{:.6f},{:.6f},{},{},65,Site {},{} Main St,Reno,NV,{:05}\n", lat, lon, cells, (r >> 40) % 360,
                       i % 5000, i % 9000, r % 100000);
  }
}

// The rows as the list add reads them: the program's list reader, each row
// through the header's map to its cell.
class CellCountingSink final : public csdb::ListRowSink {
 public:
  std::size_t cells = 0;
  bool accept_header(const csdb::ListCells& cells) override {
    map_ = csdb::recognise_list_header(cells);
    return true;
  }
  std::expected<void, std::string> accept_row(const csdb::ListCells& row) override {
    if (csdb::cell_from_list_row(map_, row, "att")) ++cells;
    return {};
  }
  void note_position(std::string_view, std::uint64_t) override {}
  void restart_file() override { cells = 0; }

 private:
  csdb::ColumnMap map_;
};

void bench_rows(const fs::path& dir, std::size_t rows) {
  const fs::path file = dir / "list.csv";
  write_list_file(file, rows);
  CellCountingSink sink;
  const auto start = Clock::now();
  const csdb::ListFileRef list{.path = file.string(), .members = {}, .size = fs::file_size(file)};
  if (auto read = csdb::read_list_file(list, sink); !read) die(read.error());
  const double ours = seconds_since(start);
  if (sink.cells != rows) die(fmt::format("only {} of {} rows gave a cell", sink.cells, rows));
  auto reference = zarvo::bench::time_program(
      {"python3", "-c", "import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')): pass", file.string()});
  if (!reference) die(reference.error());
  fmt::print(
      "the list reader and cell_from_list_row over {} list rows: {:.3f} s; Python csv reading the file: "
      "{:.3f} s; ratio ours/reference = {:.2f}\n",
      rows, ours, *reference, ours / *reference);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t places = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const std::size_t list_rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  if (places < 3 || list_rows == 0) die("usage: bench_cell_site_db [PLACES] [LIST_ROWS]");
  const fs::path dir = zarvo::bench::temp_folder("bench-cell-site-db");
  {
    auto db = csdb::open_cell_site_db(dir.string());
    if (!db) die(db.error());
    const auto start = Clock::now();
    fill_places(*db, places);
    fmt::print("database of {} places built in {:.1f} s\n", places, seconds_since(start));
    const fs::path file = dir / csdb::kDatabaseFileName;
    bench_lookup(*db, file, dir, places);
    bench_sites(*db, file, dir);
    bench_update(*db, file, dir);
  }
  bench_rows(dir, list_rows);
  zarvo::bench::print_peak_memory();
  fs::remove_all(dir);
  return 0;
}
