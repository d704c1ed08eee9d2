// Times removing one of 20 lists from a cell-site database of 2,000,000
// places of one carrier with one other-columns row each, against the sqlite3
// shell running the same statements in one transaction on a copy of the same
// file with the program's bit-set functions loaded as an extension; prints
// the ratio (ours / reference) with each side's peak memory.
//
// Each place is held by two of the lists (twice the same one for a
// twentieth of them), so the removal clears the bit of about a tenth of the
// places and deletes the one in 400 that the list holds alone. Every table
// the removal reaches exists in the fixture, so the schema batches it runs
// change nothing; the reference leaves them out.
//
//   bench_cell_site_removal EXTENSION [PLACES]     (default 2,000,000)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/removal.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
namespace sql = zarvo::stores::sqlite;
using zarvo::bench::ChildMeasure;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;

// List ids run from 1 to this number, and bit n of a lists set stands for list n, so ids up to 23
// fit the three bytes that fill() writes per place.
constexpr int kLists = 20;
// Must lie between 1 and kLists. The last check query in main() spells this id out as 7, so change
// both together.
constexpr std::int64_t kRemoved = 7;

// Unwraps a result by moving its value out, or ends the program with its error, so the code after
// a call needs no failure path.
template <class T>
T must(csdb::Outcome<T> result) {
  if (!result) die(result.error());
  return std::move(*result);
}

void must(sql::Result<> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().message));
}

constexpr const char* kDetailTables = R"(
CREATE TABLE IF NOT EXISTS detail_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS cell_details (carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL,
  layout INTEGER NOT NULL, vals TEXT NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
)";

// Builds the database in a child process, so the memory used for filling is not held by the
// process that later starts the measurements. All rows go in under one transaction, which spares a
// commit per insert.
void fill(const fs::path& dir, std::size_t places) {
  zarvo::bench::in_child([&] {
    auto db = must(csdb::open_cell_site_db(dir.string()));
    must(db.execute(kDetailTables), "detail tables");
    must(csdb::later_tables_schema(db), "later tables");
    must(csdb::provenance_tables_schema(db), "provenance tables");
    must(db.execute("CREATE TABLE cell_sources (list_id INTEGER NOT NULL, cell TEXT NOT NULL)"), "sources");
    auto tx = sql::Transaction::begin(db);
    if (!tx) die("no transaction");
    for (int list = 1; list <= kLists; ++list) {
      must(db.execute(fmt::format("INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) "
                                  "VALUES ({0}, 'att', '2024-{0:02}', 'month', 'List {0}', 'a', 'f{0}');"
                                  "INSERT INTO list_files(list_id, path, sha256, size) "
                                  "VALUES ({0}, 'l{0}.csv', 's', 1);"
                                  "INSERT INTO detail_lists VALUES ({0}); INSERT INTO row_lists VALUES ({0});",
                                  list)),
           "lists");
    }
    // One layout per list, each with its own switch number in the text because the columns field
    // is UNIQUE. A detail row takes the layout of its first list, so after the removal layout 7 is
    // still used by places that share list 7 with another list.
    for (int layout = 1; layout <= kLists; ++layout)
      must(db.execute(fmt::format("INSERT INTO detail_layouts VALUES ({0}, '[\"Market\",\"Switch {0}\"]');"
                                  "INSERT INTO detail_dicts VALUES ({0}, {0}, x'00');",
                                  layout)),
           "layouts");
    auto cell = db.prepare(
        "INSERT INTO cells(carrier, cell, tech, lat, lon, site_name, address, h, lists) VALUES "
        "('att', ?1, 'lte', ?2, ?3, 'Site', '1 Main St', ?4, ?5)");
    auto detail = db.prepare("INSERT INTO cell_details VALUES ('att', ?1, ?2, ?3, ?4, ?5)");
    auto row = db.prepare("INSERT INTO cell_rows VALUES (?1, ?2, 0, 1, ?3)");
    if (!cell || !detail || !row) die("cannot prepare the fixture");
    // A fixed, nonzero seed gives the same h values on every run; a xorshift generator started at
    // zero would stay at zero.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < places; ++i) {
      const std::string id = std::to_string(100000000 + i);
      const auto h = static_cast<std::int64_t>(zarvo::bench::xorshift(x));
      // The first list changes with every place and the second with every 20 places, so the pairs
      // repeat every 400. Place 6 gets lists 7 and 1, place 120 gets 1 and 7, and place 126 gets 7
      // twice (126 % 20 = 6, 126 / 20 = 6), which leaves it to list 7 alone.
      const int first = static_cast<int>(i % kLists) + 1;
      const int second = static_cast<int>((i / kLists) % kLists) + 1;
      std::uint8_t bits[3] = {};
      // Byte list / 8 holds the bit list % 8, counted from the lowest: list 7 is 0x80 in byte 0,
      // list 20 is 0x10 in byte 2. Place 6, with lists 7 and 1, starts with 0x82. The bit-set
      // functions in the statements read this same layout.
      for (const int list : {first, second}) bits[list / 8] |= static_cast<std::uint8_t>(1u << (list % 8));
      const std::string vals = fmt::format("[\"M{}\",\"S{}\"]", i % 97, i % 13);
      const sql::Value place[] = {std::string_view(id), 25.0 + static_cast<double>(i % 1000) / 100, -100.0, h};
      const sql::Value other[] = {std::string_view(id), h, static_cast<std::int64_t>(first), std::string_view(vals)};
      // Both inserts take four plain values and then the lists blob as parameter 5. The two arrays
      // must keep the same length, or the pairs would differ in type and the loop would not
      // compile.
      for (auto [statement, values] : {std::pair{&*cell, &place}, std::pair{&*detail, &other}}) {
        for (int k = 0; k < 4; ++k) must(statement->bind(k + 1, (*values)[k]), "bind");
        must(statement->bind_blob(5, bits), "bind");
        must(statement->run(), "insert");
      }
      // Only places whose first list is the removed one get a source row, 100,000 of 2,000,000, so
      // that the delete from cell_rows has work to do.
      if (first == kRemoved) {
        must(row->bind_all({static_cast<std::int64_t>(first), std::string_view(id), static_cast<std::int64_t>(i)}),
             "bind");
        must(row->run(), "row");
      }
    }
    must(tx->commit(), "commit");
    // Must follow the commit. It moves the write-ahead log into the main file, the only file
    // main() copies for the reference side.
    must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  });
}

// The removal's statements, as the program runs them for this list.
std::string reference_script(const fs::path& extension) {
  const std::string id = std::to_string(kRemoved);
  std::string script = fmt::format(".load {}\n", extension.string());
  script +=
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
      "PRAGMA cache_size=-262144;\nBEGIN DEFERRED;\n";
  script += "SELECT carrier, label FROM lists WHERE id = " + id + ";\n";
  // The has_bit condition keeps rows without the list from being rewritten. Clearing has to come
  // before the next delete, which finds the places left with no list by their empty sets.
  script +=
      "UPDATE cells SET lists = clear_bit(lists, " + id + ") WHERE carrier = 'att' AND has_bit(lists, " + id + ");\n";
  script += "DELETE FROM cells WHERE carrier = 'att' AND no_bits(lists);\n";
  script += "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cell_details';\n";
  script += "UPDATE cell_details SET lists = clear_bit(lists, " + id + ") WHERE carrier = 'att' AND has_bit(lists, " +
            id + ");\n";
  script += "DELETE FROM cell_details WHERE carrier = 'att' AND no_bits(lists);\n";
  script += "SELECT 1 FROM cell_detail_packs WHERE carrier = 'att' LIMIT 1;\n";
  // Runs after the detail rows are gone, since a layout may go only once no row or pack uses it.
  // The dictionaries follow below, chosen by the layouts that remain.
  script +=
      "DELETE FROM detail_layouts WHERE id NOT IN (SELECT DISTINCT layout FROM cell_details) AND id NOT IN "
      "(SELECT layout FROM pack_layouts);\n";
  script += "DELETE FROM detail_lists WHERE list_id = " + id + ";\n";
  script += "DELETE FROM detail_dicts WHERE layout NOT IN (SELECT id FROM detail_layouts);\n";
  script += "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cell_sources';\n";
  script += "DELETE FROM cell_sources WHERE list_id = " + id + ";\n";
  for (const char* table : {"cell_rows", "cell_row_blocks", "row_sources", "row_lists", "list_files"})
    script += fmt::format("DELETE FROM {} WHERE list_id = {};\n", table, id);
  // The list's own row goes last, after the rows that carry its id, as foreign keys are enforced
  // here.
  script += "DELETE FROM lists WHERE id = " + id + ";\nCOMMIT;\n";
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: bench_cell_site_removal EXTENSION [PLACES]");
  const fs::path extension = fs::absolute(argv[1]);
  const std::size_t places = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2'000'000;
  // Text that is not a number parses as 0 and ends here too. A full cycle of 400 places guarantees
  // one held by list 7 alone, so the removal has a place to delete.
  if (places < kLists * kLists) die("too few places");
  const fs::path dir = zarvo::bench::temp_folder("bench-cell-site-removal");
  const fs::path ours_dir = dir / "ours";
  const fs::path reference_dir = dir / "reference";
  const auto start = Clock::now();
  fill(ours_dir, places);
  fs::create_directories(reference_dir);
  // Copied after the fill and before either removal, so both sides start from the same content.
  fs::copy_file(ours_dir / csdb::kDatabaseFileName, reference_dir / csdb::kDatabaseFileName);
  fmt::print("database of {} places and their other-column rows in {} lists built in {:.1f} s ({} MiB)\n", places,
             kLists, seconds_since(start), fs::file_size(ours_dir / csdb::kDatabaseFileName) >> 20);

  // The returned time covers the removal alone; opening the database comes before the clock
  // starts. The cancel flag stays false and progress reports are dropped.
  const ChildMeasure ours = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db(ours_dir.string()));
    const std::atomic<bool> never{false};
    const auto began = Clock::now();
    if (auto removed = csdb::remove_list(db, kRemoved, never, [](const csdb::StageProgress&) {}); !removed)
      die(removed.error());
    return seconds_since(began);
  });
  const ChildMeasure reference =
      zarvo::bench::measure_sqlite3_script(reference_dir / csdb::kDatabaseFileName, reference_script(extension), dir);

  // Both sides must have left the same rows, none of them with the list.
  std::vector<std::int64_t> left;
  // Appends four counts per side, ours at 0 to 3 and the reference at 4 to 7. With 2,000,000
  // places each side should keep 1,995,000 places, as many detail rows, and 19 lists.
  for (const fs::path& side : {ours_dir, reference_dir}) {
    auto db = must(csdb::open_cell_site_db(side.string()));
    for (const char* count :
         {"SELECT count(*) FROM cells", "SELECT count(*) FROM cell_details", "SELECT count(*) FROM lists",
          "SELECT (SELECT count(*) FROM cells WHERE has_bit(lists, 7)) + (SELECT count(*) FROM "
          "cell_details WHERE has_bit(lists, 7))"}) {
      auto counted = db.query_int64(count);
      if (!counted) die(counted.error().message);
      left.push_back(*counted);
    }
  }
  fmt::print("left: {} places, {} other-column rows, {} lists\n", left[0], left[1], left[2]);
  // Testing only our count of leftover bits against zero is enough, because the comparison has
  // already shown the reference's count to be equal.
  if (!std::equal(left.begin(), left.begin() + 4, left.begin() + 4) || left[3] != 0)
    die("the two sides left different rows");
  zarvo::bench::print_measured_ratio(fmt::format("removing 1 of {} lists from {} places", kLists, places), ours,
                                     "sqlite3 shell, same statements, bit-set functions loaded", reference);
  zarvo::bench::print_peak_memory();
  fs::remove_all(dir);
  return 0;
}
