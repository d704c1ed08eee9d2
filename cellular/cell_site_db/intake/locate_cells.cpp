/*
 * Answers which file, sheet and row each asked cell of one list was read from. The entry point
 * first prepares the helper table and the stored paths, checks that the list exists and drops
 * repeated cells. It then takes one of two ways: joining the provenance stored with the rows, or
 * using the answers kept in cell_sources and reading the list's files for the rest. Both ways fill
 * the same result by reference, and a failure returns the error in its place. Statements are
 * prepared once and run again for each cell through first_row.
 */
#include "cellular/cell_site_db/intake/locate_cells.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/row_blocks.hpp"
#include "cellular/cell_site_db/stored_paths.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

// The folder of the connection's main file; empty for a database without
// one, so that only absolute stored paths can be found again.
std::string database_folder(const sql::Connection& db) {
  // SQLite gives null or an empty name for an in-memory or temporary database, so both mean that
  // there is no folder.
  const char* name = sqlite3_db_filename(db.handle(), "main");
  if (name == nullptr || *name == '\0' || !text::is_valid_utf8(name)) return {};
  const std::filesystem::path file(name);
  // "/data/sites.db" gives "/data"; a bare "sites.db" has no parent and gives the empty text.
  if (!file.has_parent_path()) return {};
  return file.parent_path().string();
}

// Runs a prepared statement with new values and hands its first row, if there is one, to `read`.
// The answer is true when a row came and false when none did, so "no row" stays apart from an SQL
// failure. `read` runs before the return and must copy what it needs, since the next call resets
// the statement.
template <class Read>
Outcome<bool> first_row(sql::Statement& statement, std::initializer_list<sql::Value> values, Read&& read) {
  // The call before may have left the statement standing on a row, and SQLite refuses to bind
  // values until it is reset.
  statement.reset();
  if (auto bound = statement.bind_all(values); !bound) return sql_failure(bound.error());
  auto row = statement.step();
  if (!row) return sql_failure(row.error());
  if (*row) read(statement);
  return *row;
}

// SQLite's column text lasts only until the statement steps or is reset, so it is copied out.
std::string text_of(const sql::Statement& row, int column) { return std::string(row.column_text(column)); }

// Answered from the rows' provenance alone: nothing is read or kept.
Outcome<> locate_from_provenance(sql::Connection& db, std::int64_t list_id, const std::set<std::string>& sought,
                                 CellSourcesResult& answer) {
  // Looks among the rows not yet packed into blocks. Only detail 0 is asked for, here and in the
  // blocks below, so a cell gets one answer at most from its entries. The joins are inner: a row
  // whose source or file is gone gives nothing, and the cell falls through to the blocks.
  auto by_row = db.prepare(
      "SELECT f.path, f.member, f.sha256, s.sheet, r.row FROM cell_rows r\n"
      "JOIN row_sources s ON s.id = r.source JOIN list_files f ON f.rowid = s.file\n"
      "WHERE r.list_id = ?1 AND r.cell = ?2 AND r.detail = 0");
  if (!by_row) return sql_failure(by_row.error());
  auto blocks = find_row_block(db);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  auto by_source = db.prepare(
      "SELECT f.path, f.member, f.sha256, s.sheet FROM row_sources s JOIN list_files f ON f.rowid = s.file WHERE s.id = "
      "?1");
  if (!by_source) return sql_failure(by_source.error());
  // The set runs in byte order, so `found` and `missing` both come out sorted without a sort at
  // the end.
  for (const std::string& cell : sought) {
    auto stored = first_row(*by_row, {list_id, std::string_view(cell)}, [&](const sql::Statement& r) {
      answer.found.push_back({.cell = cell,
                              .path = text_of(r, 0),
                              .member = text_of(r, 1),
                              .sha256 = text_of(r, 2),
                              .sheet = text_of(r, 3),
                              .row = static_cast<std::uint64_t>(r.column_int64(4))});
    });
    if (!stored) return std::unexpected(std::move(stored.error()));
    // An unpacked row settles the cell; going on to the blocks could add it to `found` a second
    // time.
    if (*stored) continue;
    auto entries = row_block_rows_of_cell(*blocks, list_id, cell);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // A cell may have entries of other details in the blocks; without one of detail 0 it counts as
    // missing.
    const auto entry = std::find_if(entries->begin(), entries->end(), [](const RowEntry& e) { return e.detail == 0; });
    bool placed = false;
    if (entry != entries->end()) {
      auto source = first_row(*by_source, {entry->source}, [&](const sql::Statement& r) {
        answer.found.push_back({.cell = cell,
                                .path = text_of(r, 0),
                                .member = text_of(r, 1),
                                .sha256 = text_of(r, 2),
                                .sheet = text_of(r, 3),
                                .row = static_cast<std::uint64_t>(entry->row)});
      });
      if (!source) return std::unexpected(std::move(source.error()));
      // The entry holds only the id of its source. When that id leads to no file, the cell is
      // reported missing rather than found with empty names.
      placed = *source;
    }
    if (!placed) answer.missing.push_back(cell);
  }
  return {};
}

// Stores new finds in one transaction, so that the next call for these cells need not read files.
// Each find's `entry` is an index into `entries`, which must therefore be the same vector, in the
// same order, that the search was given.
Outcome<> keep_found_cells(sql::Connection& db, std::int64_t list_id, const std::vector<ListFileEntry>& entries,
                           const FoundInFiles& found) {
  // With nothing to keep, no write transaction is begun.
  if (found.empty()) return {};
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  auto insert = db.prepare(
      "INSERT OR REPLACE INTO cell_sources(list_id, cell, path, member, sheet, row) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return sql_failure(insert.error());
  for (const auto& [cell, at] : found) {
    const ListFileEntry& entry = entries[at.entry];
    insert->reset();
    if (auto bound = insert->bind_all({list_id, std::string_view(cell), std::string_view(entry.path),
                                       std::string_view(entry.member), std::string_view(at.sheet),
                                       static_cast<std::int64_t>(at.row)});
        !bound)
      return sql_failure(bound.error());
    if (auto ran = insert->run(); !ran) return sql_failure(ran.error());
  }
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected(
        fmt::format("Where the cells were found could not be kept: {}", sql_error_text(committed.error())));
  return {};
}

// From what earlier calls kept, then by reading the list's files again.
Outcome<> locate_by_reading(sql::Connection& db, const std::string& folder, std::int64_t list_id,
                            const std::string& carrier, const std::string& label,
                            const std::vector<ListFileEntry>& entries, const std::set<std::string>& sought,
                            const std::atomic<bool>& cancel, const StageReporter& report,
                            const CloudPlaceholders& cloud, CellSourcesResult& answer) {
  // Cells leave this method by three doors: answered from cell_sources, missing at once because
  // the list does not hold them, or put in `to_find` for the reading. For 5100 kept, 4242 not held
  // and 5101 held but not kept, only 5101 is looked for in the files.
  auto kept = db.prepare("SELECT path, member, sheet, row FROM cell_sources WHERE list_id = ?1 AND cell = ?2");
  if (!kept) return sql_failure(kept.error());
  auto held = db.prepare("SELECT h FROM cells WHERE carrier = ?1 AND cell = ?2 AND has_bit(lists, ?3)");
  if (!held) return sql_failure(held.error());
  CellsToFind to_find;
  for (const std::string& cell : sought) {
    auto stored = first_row(*kept, {list_id, std::string_view(cell)}, [&](const sql::Statement& r) {
      const std::string path = text_of(r, 0);
      const std::string member = text_of(r, 1);
      // The digest is not kept with the answer but looked up among the list's present entries, and
      // stays empty when none matches.
      answer.found.push_back({.cell = cell,
                              .path = path,
                              .member = member,
                              .sha256 = sha256_of_list_file(entries, path, member),
                              .sheet = text_of(r, 2),
                              .row = static_cast<std::uint64_t>(r.column_int64(3))});
    });
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored) continue;
    // Only the placement the list holds the cell at is sought.
    auto holds = first_row(*held, {std::string_view(carrier), std::string_view(cell), list_id},
                           [&](const sql::Statement& r) { to_find.emplace(cell, r.column_int64(0)); });
    if (!holds) return std::unexpected(std::move(holds.error()));
    // No file is read for a cell the list does not hold; this is settled even if the reading is
    // cancelled later.
    if (!*holds) answer.missing.push_back(cell);
  }
  auto read = find_cells_in_list_files(db, folder, carrier, label, entries, to_find, cancel, report, cloud);
  if (!read) return std::unexpected(std::move(read.error()));
  std::ranges::move(read->problems, std::back_inserter(answer.problems));
  answer.cancelled = read->cancelled;
  // Finds are kept even after a cancel, so a later call need not look for them again. If keeping
  // them fails, the whole call fails.
  if (auto stored = keep_found_cells(db, list_id, entries, read->found); !stored) return stored;
  for (const auto& [cell, at] : read->found) {
    const ListFileEntry& entry = entries[at.entry];
    answer.found.push_back({.cell = cell,
                            .path = entry.path,
                            .member = entry.member,
                            .sha256 = entry.sha256,
                            .sheet = at.sheet,
                            .row = at.row});
  }
  // A cancelled reading never looked for the cells it did not reach.
  if (!answer.cancelled) {
    // Whatever was sought and not found is missing only once the reading ran to its end. These
    // cells come after the ones the list does not hold, hence the sort; after a cancel only the
    // latter are there, already in order.
    for (const auto& [cell, hash] : to_find)
      if (!read->found.contains(cell)) answer.missing.push_back(cell);
    std::ranges::sort(answer.missing);
  }
  // Kept answers were added first and read ones after them, each in its own order, so the two runs
  // must be merged.
  std::ranges::sort(answer.found, {}, &CellSource::cell);
  return {};
}

}  // namespace

json to_json(const CellSource& source) {
  return {{"cell", source.cell},     {"path", source.path},   {"member", source.member},
          {"sha256", source.sha256}, {"sheet", source.sheet}, {"row", source.row}};
}

json to_json(const CellSourcesResult& result) {
  return {{"list_id", result.list_id},
          {"found", to_json(result.found)},
          {"missing", result.missing},
          {"problems", result.problems},
          {"cancelled", result.cancelled}};
}

std::string sha256_of_list_file(const std::vector<ListFileEntry>& entries, std::string_view path,
                                std::string_view member) {
  // Members of one zip share its path, so the path alone would not tell them apart.
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const ListFileEntry& e) { return e.path == path && e.member == member; });
  return entry == entries.end() ? std::string() : entry->sha256;
}

Outcome<CellSourcesResult> locate_list_cells(sql::Connection& db, std::int64_t list_id,
                                             const std::vector<std::string>& cells, const std::atomic<bool>& cancel,
                                             const StageReporter& report, const CloudPlaceholders& cloud) {
  // The table must exist before the clean-up below and before kept answers are read; a database
  // may not have it yet.
  if (auto made = db.execute(kCellSourcesTable); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
  // Comes before any stored path is read below, so that those reads see the paths as this step
  // leaves them.
  if (auto relocated = relocate_stored_paths(db); !relocated) return std::unexpected(std::move(relocated.error()));
  const std::string folder = database_folder(db);
  // What was found for lists removed since is of no use to anyone.
  if (auto dropped = db.execute("DELETE FROM cell_sources WHERE list_id NOT IN (SELECT id FROM lists)"); !dropped)
    return sql_failure(dropped.error());
  auto list = db.prepare("SELECT carrier, label FROM lists WHERE id = ?1");
  if (!list) return sql_failure(list.error());
  std::string carrier;
  std::string label;
  auto known = first_row(*list, {list_id}, [&](const sql::Statement& r) {
    carrier = text_of(r, 0);
    label = text_of(r, 1);
  });
  if (!known) return std::unexpected(std::move(known.error()));
  // An unknown id is an error, not an answer with every cell missing. It is found out before any
  // file is read.
  if (!*known) return std::unexpected(fmt::format("List {} is not in the cell site database.", list_id));
  auto entries = read_list_file_entries(db, list_id);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Drops repeats and puts the cells in byte order, which the order of the answer rests on.
  const std::set<std::string> sought(cells.begin(), cells.end());
  CellSourcesResult answer{.list_id = list_id};
  auto has_provenance = ensure_row_source_tables(db, list_id);
  if (!has_provenance) return std::unexpected(std::move(has_provenance.error()));
  // `cancel`, `report` and `cloud` matter only to the reading; the provenance way neither looks at
  // the flag nor reports progress.
  auto located = *has_provenance ? locate_from_provenance(db, list_id, sought, answer)
                                 : locate_by_reading(db, folder, list_id, carrier, label, *entries, sought, cancel,
                                                     report, cloud, answer);
  if (!located) return std::unexpected(std::move(located.error()));
  return answer;
}

}  // namespace zarvo::cell_site_db
