// Times moving two lists of 1,000,000 places between databases. The export
// is set against the sqlite3 shell writing the same columns as CSV through
// `gzip -5` (time and file size); the import of that export into an empty
// database against `zcat FILE | wc -l`, which only decompresses and counts its
// lines, and against the sqlite3 shell running the import's upsert from the
// source's cells table, attached, with the program's bit-set functions
// loaded as an extension. Prints each ratio (ours / reference) with each
// side's peak memory.
//
//   bench_list_share EXTENSION [PLACES]     (default 1,000,000)
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/share/export.hpp"
#include "cellular/cell_site_db/share/import.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
namespace sql = zarvo::stores::sqlite;
using zarvo::bench::ChildMeasure;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;

// The CSV reference and both halves of the upsert use this one list, so their columns stay in the
// same order. The lists column is added by each query itself, because the CSV needs it through
// hex() and the upsert copies the blob as it is.
constexpr const char* kColumns =
    "carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h";

// Takes the result by value and moves its content out, so a database handle can pass straight
// through to the caller.
template <class T>
T must(csdb::Outcome<T> result) {
  if (!result) die(result.error());
  return std::move(*result);
}

// For steps that give no value; the step's name goes before SQLite's message, which would not tell
// which call failed.
void must(sql::Result<> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message));
}

// Two lists of one carrier; a place in the first, the second or both.
void fill(const fs::path& dir, std::size_t places) {
  // Later steps reach this data by opening the database at its path; nothing is handed back in
  // memory.
  zarvo::bench::in_child([&] {
    auto db = must(csdb::open_cell_site_db(dir.string()));
    // One transaction holds all the inserts, since SQLite would otherwise commit after each row.
    auto tx = sql::Transaction::begin(db);
    if (!tx) die("no transaction");
    // The ids 1 and 2 are written out because the bit sets below and the export's {1, 2} depend on
    // them.
    must(db.execute("INSERT INTO lists(id, carrier, as_of, precision, label, added_at, techs, fingerprint) VALUES "
                    "(1, 'att', '2026-05', 'month', 'May', 'a', '{\"lte\":1}', 'f1'), "
                    "(2, 'att', '2026-06', 'month', 'June', 'a', '{\"nr\":1}', 'f2');"
                    "INSERT INTO list_files(list_id, path, sha256, size) VALUES (1, 'may.csv', 's1', 1), "
                    "(2, 'june.csv', 's2', 1);"),
         "lists");
    auto cell = db.prepare(
        "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
        "lists) VALUES ('att', ?1, 'lte', ?2, ?3, ?4, 65, ?5, 'Site', '1 Main St', '1', ?6, ?7)");
    if (!cell) die("cannot prepare the fixture");
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < places; ++i) {
      // Three places share a number and a site: i = 7 gives 310410-1002-1 at site S2. The pair i /
      // 3 and i % 3 is different for each i, so no two places collide on the key of the cells
      // table.
      const std::string id = fmt::format("310410-{}-{}", 1000 + i / 3, i % 3);
      const std::string site = fmt::format("S{}", i / 3);
      // Bit 1 stands for list 1 and bit 2 for list 2, so i = 0, 1, 2 give 0x02, 0x04 and 0x06:
      // first, second, both. One byte is enough for these ids.
      const std::uint8_t bits[1] = {static_cast<std::uint8_t>(i % 3 == 0 ? 0x02 : i % 3 == 1 ? 0x04 : 0x06)};
      // The order must follow ?1 to ?6 in the statement. The views point into id and site, which
      // therefore have to live until the row has run. Every fifth azimuth is null, so both sides
      // also carry missing values.
      const sql::Value values[] = {std::string_view(id),
                                   25.0 + static_cast<double>(i % 100000) / 10000,
                                   -100.0 + static_cast<double>(i % 77777) / 100000,
                                   i % 5 == 0 ? sql::Value(nullptr) : sql::Value(static_cast<double>(i % 360)),
                                   std::string_view(site),
                                   static_cast<std::int64_t>(zarvo::bench::xorshift(x))};
      for (int k = 0; k < 6; ++k) must(cell->bind(k + 1, values[k]), "bind");
      must(cell->bind_blob(7, bits), "bind");
      must(cell->run(), "insert");
    }
    must(tx->commit(), "commit");
    // Moves the committed pages from the write-ahead log into the main file, whose size is printed
    // later. It has to follow the commit, as a checkpoint cannot run inside the open write
    // transaction.
    must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  });
}

ChildMeasure measure_shell(const std::string& command) {
  return zarvo::bench::measure_program({"sh", "-c", command}, "/dev/null");
}

// Serves both the shell commands and the ATTACH statement, which read single quotes alike as long
// as the path holds none.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: bench_list_share EXTENSION [PLACES]");
  // Made absolute so that the .load line finds the extension whatever folder the shell runs in.
  const fs::path extension = fs::absolute(argv[1]);
  const std::size_t places = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  const fs::path dir = zarvo::bench::temp_folder("bench-list-share");
  const fs::path source = dir / "source";
  const auto start = Clock::now();
  fill(source, places);
  const fs::path source_db = source / csdb::kDatabaseFileName;
  fmt::print("database of {} places in 2 lists built in {:.1f} s ({} MiB)\n", places, seconds_since(start),
             fs::file_size(source_db) >> 20);

  const fs::path exported = dir / "lists.zarvocells";
  // The clock starts after the database is open, so the time covers the export call alone.
  const ChildMeasure ours_export = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db(source.string()));
    const std::atomic<bool> never{false};
    const auto began = Clock::now();
    auto result = must(csdb::export_cell_site_lists(db, {1, 2}, exported.string(), never, [](const auto&) {}));
    // A place in both lists must count once: of 6 places each list holds 4, yet the export must
    // report 6, not 8.
    if (result.cells != places) die("the export left places out");
    return seconds_since(began);
  });
  const fs::path csv = dir / "reference.csv.gz";
  const ChildMeasure reference_export = measure_shell(fmt::format(
      "sqlite3 -csv {} \"SELECT {}, hex(lists) FROM cells\" | gzip -5 > {}", quoted(source_db), kColumns, quoted(csv)));
  zarvo::bench::print_measured_ratio(fmt::format("exporting {} places", places), ours_export, "sqlite3 -csv | gzip -5",
                                     reference_export);
  fmt::print("file size: ours {} bytes, reference {} bytes; ratio ours/reference = {:.2f}\n", fs::file_size(exported),
             fs::file_size(csv),
             static_cast<double>(fs::file_size(exported)) / static_cast<double>(fs::file_size(csv)));

  // Both imports start from an empty database made as the program makes one.
  const fs::path ours_target = dir / "ours";
  const fs::path reference_target = dir / "reference";
  // The upsert needs the program's own cells table, with the unique key that its ON CONFLICT
  // clause names, so the program creates this database before the shell fills it.
  zarvo::bench::in_child([&] { (void)must(csdb::open_cell_site_db(reference_target.string())); });
  const ChildMeasure ours_import = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db(ours_target.string()));
    const std::atomic<bool> never{false};
    const auto began = Clock::now();
    auto result = must(csdb::import_cell_site_share(db, exported.string(), {0, 1}, never, [](const auto&) {}));
    if (result.new_places != places) die("the import left places out");
    return seconds_since(began);
  });
  const ChildMeasure lines = measure_shell(fmt::format("zcat {} | wc -l > /dev/null", quoted(exported)));
  zarvo::bench::print_measured_ratio(fmt::format("importing {} places", places), ours_import, "zcat | wc -l", lines);
  // The extension is loaded first because or_lists must be known when the INSERT is prepared, even
  // though no row conflicts in an empty target. WHERE true keeps SQLite from reading ON CONFLICT
  // as a join condition of the SELECT. The negative cache size is in KiB, so 262144 means 256 MiB.
  const std::string script = fmt::format(
      ".load {}\nPRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-262144;\n"
      "ATTACH {} AS s;\nBEGIN DEFERRED;\nINSERT INTO cells({}, lists) SELECT {}, lists FROM s.cells WHERE true "
      "ON CONFLICT(carrier, cell, h) DO UPDATE SET lists = or_lists(lists, excluded.lists);\nCOMMIT;\n",
      extension.string(), quoted(source_db), kColumns, kColumns);
  const ChildMeasure upsert =
      zarvo::bench::measure_sqlite3_script(reference_target / csdb::kDatabaseFileName, script, dir);
  zarvo::bench::print_measured_ratio(fmt::format("importing {} places", places), ours_import,
                                     "sqlite3 shell, same upsert from the attached cells", upsert);

  // The shell's upsert hands no count back to this program, so its result is checked by opening
  // the database again. The same test on our side confirms what the import reported.
  for (const fs::path& side : {ours_target, reference_target}) {
    auto db = must(csdb::open_cell_site_db(side.string()));
    auto counted = db.query_int64("SELECT count(*) FROM cells");
    if (!counted || static_cast<std::size_t>(*counted) != places) die("an import did not store every place");
  }
  zarvo::bench::print_peak_memory();
  fs::remove_all(dir);
  return 0;
}
