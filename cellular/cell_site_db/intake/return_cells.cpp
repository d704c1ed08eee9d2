/*
 * Turns the cells named in a carrier's returns into one cell list per month in the SQLite
 * database. The public entry point brings the database up to date, fingerprints the source files,
 * and then stores the valid months inside one transaction that is committed only after all of them
 * succeeded. For each month it finds or creates the list, adds the usable cells, records files not
 * yet held and recounts the totals from the tables. A cell row can belong to many lists: its lists
 * column is a bit set indexed by list id, so joining a list means setting a bit.
 */
#include "cellular/cell_site_db/intake/return_cells.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/intake/list_fingerprints.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "stores/sqlite/statement_cache.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

constexpr const char* kMonthListNote =
    "Built by Zarvo from the carrier's returns: each cell their records name, where the records place it. Every "
    "return read adds the cells of its records for the month.";

// Hashed once before the transaction begins and then reused for every month.
struct HashedFile {
  std::string name;
  FileFingerprint fingerprint;
};

// Rounds to about a centimetre on the ground: 51.123456789 becomes 51.1234568. It runs before the
// placement hash is taken, so differences beyond the seventh decimal do not create a second place
// for a cell.
double seven_places(double degrees) { return std::round(degrees * 1e7) / 1e7; }

// The place a return gives a cell, or none when it names no cell or puts it
// nowhere.
std::optional<cellular::CellSite> return_place(const cellular::CellSite& given) {
  cellular::CellSite place;
  place.cell = normalise_cell_id(given.cell);
  if (place.cell.empty()) return std::nullopt;
  // The limits themselves are allowed: latitude 90 and longitude 180 pass.
  if (std::abs(given.latitude) > 90 || std::abs(given.longitude) > 180) return std::nullopt;
  // Both coordinates must be practically zero to count as no place; a cell on the equator at
  // longitude 10 is kept.
  if (std::abs(given.latitude) < 1e-9 && std::abs(given.longitude) < 1e-9) return std::nullopt;
  place.tech = canonical_tech(text::unicode_lower(given.tech));
  place.latitude = seven_places(given.latitude);
  place.longitude = seven_places(given.longitude);
  place.azimuth = given.azimuth;
  // A zero or negative beamwidth is dropped and stays unset, while the azimuth is copied as given.
  if (given.beamwidth && *given.beamwidth > 0) place.beamwidth = given.beamwidth;
  place.site_name = text::trim_unicode_whitespace(given.site_name);
  place.address = text::trim_unicode_whitespace(given.address);
  return place;
}

// Runs a cached statement with the values and answers its first row's
// integers, or nothing for a statement that gives no row.
class Statements {
 public:
  explicit Statements(sql::Connection& db) : cache_(db) {}

  // For statements whose rows do not matter. The result variable keeps the first failure, so
  // nothing is executed after a failed bind.
  Outcome<> run(std::string_view text, std::initializer_list<sql::Value> values) {
    auto statement = cache_.get(text);
    if (!statement) return sql_failure(statement.error());
    auto done = (*statement)->bind_all(values);
    if (done) done = (*statement)->run();
    if (!done) return sql_failure(done.error());
    return {};
  }

  // Keeps three outcomes apart: an error, success with an empty optional when no row matches, and
  // a pair. The second number is 0 when the statement selects a single column.
  Outcome<std::optional<std::pair<std::int64_t, std::int64_t>>> first_row(std::string_view text,
                                                                          std::initializer_list<sql::Value> values) {
    auto statement = cache_.get(text);
    if (!statement) return sql_failure(statement.error());
    if (auto bound = (*statement)->bind_all(values); !bound) return sql_failure(bound.error());
    auto found = (*statement)->step();
    if (!found) return sql_failure(found.error());
    if (!*found) return std::optional<std::pair<std::int64_t, std::int64_t>>{};
    const std::int64_t second = (*statement)->column_count() > 1 ? (*statement)->column_int64(1) : 0;
    return std::optional(std::pair((*statement)->column_int64(0), second));
  }

  Outcome<std::int64_t> count(std::string_view text, std::initializer_list<sql::Value> values) {
    auto row = first_row(text, values);
    if (!row) return std::unexpected(std::move(row.error()));
    return *row ? (*row)->first : 0;
  }

  // Lets store_return_cell prepare its insert through the same cache while wording its own error
  // for a failed cell.
  sql::StatementCache& cache() { return cache_; }

 private:
  sql::StatementCache cache_;
};

// The created flag later decides whether the month's records are added to the row total.
struct MonthList {
  std::int64_t id = 0;
  bool created = false;
};

// Looks by source first, then by fingerprint, and inserts only when both miss. A list that is
// found keeps its label and its other columns as they are.
Outcome<MonthList> find_or_make_month_list(sql::Connection& db, Statements& statements, const std::string& carrier,
                                           const std::string& label, const std::string& month) {
  auto by_source =
      statements.first_row("SELECT id FROM lists WHERE carrier = ?1 AND as_of = ?2 AND source = ?3",
                           {std::string_view(carrier), std::string_view(month), std::string_view(kReturnListsSource)});
  if (!by_source) return std::unexpected(std::move(by_source.error()));
  if (*by_source) return MonthList{(*by_source)->first, false};
  // A month list brought in from an export carries another source but the
  // same fingerprint, which the lists' unique key holds once.
  const std::string fingerprint = fmt::format("returns:{}:{}", carrier, month);
  // For a carrier stored as abc and the month 2024-06 the fingerprint is returns:abc:2024-06, so
  // it depends on nothing in the returns themselves.
  auto by_fingerprint =
      statements.first_row("SELECT id FROM lists WHERE carrier = ?1 AND as_of = ?2 AND fingerprint = ?3",
                           {std::string_view(carrier), std::string_view(month), std::string_view(fingerprint)});
  if (!by_fingerprint) return std::unexpected(std::move(by_fingerprint.error()));
  if (*by_fingerprint) return MonthList{(*by_fingerprint)->first, false};

  auto id = prepare_next_list_id(db);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string added_at = time::rfc3339_utc(std::chrono::system_clock::now());
  // The parameters are numbered, so the values follow ?1 to ?7 and not the column order: the id is
  // the first column but is bound last. The row total, cell count and note are filled in by the
  // UPDATE that closes store_month.
  auto inserted = statements.run(
      "INSERT INTO lists(id, carrier, as_of, precision, label, source, added_at, fingerprint) VALUES (?7, ?1, ?2, "
      "'month', ?3, ?4, ?5, ?6)",
      {std::string_view(carrier), std::string_view(month), std::string_view(label),
       std::string_view(kReturnListsSource), std::string_view(added_at), std::string_view(fingerprint), *id});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return MonthList{*id, true};
}

Outcome<> store_return_cell(Statements& statements, const std::string& carrier, std::int64_t list_id,
                            const cellular::CellSite& place) {
  // A row is identified by carrier, cell and placement hash. The same placement seen again only
  // gains this list's bit and keeps its stored name and address; a different placement gets a row
  // of its own. ?11 is the list id in both branches, setting a bit in an empty blob or in the
  // existing one.
  auto insert = statements.cache().get(
      "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
      "lists)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, ?9, '', ?10, set_bit(x'', ?11))\n"
      "ON CONFLICT(carrier, cell, h) DO UPDATE SET lists = set_bit(lists, ?11)");
  if (!insert) return sql_failure(insert.error());
  auto done =
      (*insert)->bind_all({std::string_view(carrier), std::string_view(place.cell), std::string_view(place.tech),
                           place.latitude, place.longitude, number_or_null(place.azimuth),
                           number_or_null(place.beamwidth), std::string_view(place.site_name),
                           std::string_view(place.address), stored_hash(placement_hash(place)), list_id});
  if (done) done = (*insert)->run();
  if (!done) return std::unexpected(fmt::format("A cell could not be stored: {}", sql_error_text(done.error())));
  return {};
}

Outcome<ReturnMonthResult> store_month(sql::Connection& db, Statements& statements, const std::string& carrier,
                                       const std::string& label, const ReturnMonth& month,
                                       const std::vector<HashedFile>& files) {
  auto list = find_or_make_month_list(db, statements, carrier, label, month.month);
  if (!list) return std::unexpected(std::move(list.error()));
  ReturnMonthResult result{.month = month.month, .list_id = list->id, .created = list->created};

  constexpr const char* kPlaces =
      "SELECT count(DISTINCT cell), count(*) FROM cells WHERE carrier = ?1 AND has_bit(lists, ?2)";
  // Has to be counted before the cells go in, because the number of new places is the difference
  // from the count taken afterwards.
  auto before = statements.count("SELECT count(*) FROM cells WHERE carrier = ?1 AND has_bit(lists, ?2)",
                                 {std::string_view(carrier), list->id});
  if (!before) return std::unexpected(std::move(before.error()));
  // Cells for which return_place gives nothing are skipped without an error, but a failed write
  // ends the month and with it the whole build.
  for (const auto& cell : month.cells)
    if (const auto place = return_place(cell))
      if (auto stored = store_return_cell(statements, carrier, list->id, *place); !stored)
        return std::unexpected(std::move(stored.error()));

  for (const auto& file : files) {
    // Looked up by content hash, so a renamed copy is not added again. Two identical files in one
    // call also count once, since the second finds the row just inserted for the first.
    auto held = statements.count("SELECT count(*) FROM list_files WHERE list_id = ?1 AND sha256 = ?2",
                                 {list->id, std::string_view(file.fingerprint.sha256)});
    if (!held) return std::unexpected(std::move(held.error()));
    if (*held > 0) continue;
    auto added = statements.run(
        "INSERT INTO list_files(list_id, path, member, sha256, size, rows, cells, copy) VALUES (?1, ?2, '', ?3, ?4, 0, "
        "0, '')",
        {list->id, std::string_view(file.name), std::string_view(file.fingerprint.sha256),
         static_cast<std::int64_t>(file.fingerprint.size)});
    if (!added) return std::unexpected(std::move(added.error()));
    ++result.new_files;
  }

  // A cell placed two ways is one distinct cell but two rows. With 10 cells, one of them placed
  // twice, this gives 10 and 11, and the note reports 1.
  auto after = statements.first_row(kPlaces, {std::string_view(carrier), list->id});
  if (!after) return std::unexpected(std::move(after.error()));
  const auto [cells, places] = after->value_or(std::pair<std::int64_t, std::int64_t>{0, 0});
  std::string note = kMonthListNote;
  if (places > cells) note += fmt::format(" {} cells are placed differently by different records.", places - cells);
  // Keeps a repeated build from inflating the total: with 500 records the first run adds 500, and
  // a second run over the same files adds 0 because the list exists and no file is new.
  const std::uint64_t rows = result.created || result.new_files > 0 ? month.records : 0;
  // The row total accumulates, whereas the cell count and the note are replaced with freshly
  // computed values.
  if (auto updated = statements.run("UPDATE lists SET rows = rows + ?2, cells = ?3, note = ?4 WHERE id = ?1",
                                    {list->id, static_cast<std::int64_t>(rows), cells, std::string_view(note)});
      !updated)
    return std::unexpected(std::move(updated.error()));
  result.cells = static_cast<std::uint64_t>(cells);
  // The comparison comes before the subtraction so that a negative difference can never be cast to
  // a huge unsigned number.
  result.new_places = places > *before ? static_cast<std::uint64_t>(places - *before) : 0;
  return result;
}

}  // namespace

json to_json(const ReturnMonthResult& result) {
  return {{"month", result.month},           {"list_id", result.list_id}, {"created", result.created},
          {"new_places", result.new_places}, {"cells", result.cells},     {"new_files", result.new_files}};
}

// Returns one result per stored month in the order given. Skipped months have no entry, so results
// must be matched by their month and not by index.
Outcome<std::vector<ReturnMonthResult>> build_return_cell_lists(sql::Connection& db, const std::string& carrier,
                                                                const std::string& label,
                                                                const std::vector<ReturnMonth>& months,
                                                                const std::vector<std::string>& files) {
  if (text::trim_unicode_whitespace(carrier).empty()) return std::unexpected(std::string("Which carrier's returns?"));
  if (auto up_to_date = bring_cell_site_db_up_to_date(db, [](std::uint64_t) {}); !up_to_date)
    return std::unexpected(std::move(up_to_date.error()));

  const std::atomic<bool> never_cancelled{false};
  std::vector<HashedFile> hashed;
  // A file that cannot be fingerprinted is left out without failing the build. The cells are still
  // stored, but such a file does not count as new when the row total is decided.
  for (const auto& path : files)
    if (auto fingerprint = fingerprint_list_files(path, never_cancelled))
      hashed.push_back({path_file_name(path), std::move(*fingerprint)});

  std::vector<ReturnMonthResult> results;
  {
    Statements statements(db);
    // Declared after the statements, so it is destroyed before them on every way out of the block.
    auto transaction = sql::Transaction::begin(db);
    if (!transaction) return sql_failure(transaction.error());
    for (const auto& month : months) {
      // Seven characters is the length of a year and month such as 2024-06; anything else is
      // skipped before the database is touched for it.
      if (month.month.size() != 7 || !is_valid_as_of(month.month)) continue;
      auto stored = store_month(db, statements, carrier, label, month, hashed);
      // Leaves before the commit below, so months already stored in this loop are not committed
      // either.
      if (!stored) return std::unexpected(std::move(stored.error()));
      results.push_back(std::move(*stored));
    }
    if (auto committed = transaction->commit(); !committed)
      return std::unexpected(fmt::format("The cells could not be saved: {}", sql_error_text(committed.error())));
  }
  return results;
}

}  // namespace zarvo::cell_site_db
