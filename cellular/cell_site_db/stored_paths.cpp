/*
 * Shortens the paths held in list_files, lists and cell_sources within one transaction and records
 * that in meta, so a later call stops after reading the marker. The three table steps share one
 * shape: read the rows into memory, work out the stored form, and update only where the text would
 * change. Errors travel back as values, and the first one leaves relocate_stored_paths before its
 * commit, so the new paths and the marker take effect together or not at all.
 */
#include "cellular/cell_site_db/stored_paths.hpp"

#include <utility>
#include <vector>

#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

// Every row of a statement without parameters, read whole before anything is
// written, so that no read cursor is open during the updates.
template <class Row, class Read>
Outcome<std::vector<Row>> read_all(sql::Connection& db, std::string_view query, Read read) {
  auto statement = db.prepare(query);
  if (!statement) return sql_failure(statement.error());
  std::vector<Row> rows;
  while (true) {
    auto more = statement->step();
    if (!more) return sql_failure(more.error());
    if (!*more) return rows;
    // `read` has to return owned data, because SQLite's column text is only good until the next
    // step; the callers below copy it into std::string.
    rows.push_back(read(*statement));
  }
}

// Values bind by position: the first is ?1, the row's key in the WHERE clause, although the SQL
// text names it last.
Outcome<> run_update(sql::Statement& update, std::initializer_list<sql::Value> values) {
  if (auto done = update.bind_all(values); !done) return sql_failure(done.error());
  if (auto done = update.run(); !done) return sql_failure(done.error());
  return {};
}

Outcome<bool> already_relocated(sql::Connection& db) {
  auto marker = db.prepare("SELECT value FROM meta WHERE key = 'paths'");
  if (!marker) return sql_failure(marker.error());
  auto row = marker->step();
  if (!row) return sql_failure(row.error());
  // The marker's value is not compared, only required to be non-null. Testing *row first keeps the
  // column from being read when there is no row.
  return *row && !marker->column_is_null(0);
}

struct ListFileRow {
  std::int64_t rowid = 0;
  std::string path;
  std::string copy;
};

struct SourceRow {
  std::int64_t id = 0;
  std::string source;
};

Outcome<> relocate_list_files(sql::Connection& db) {
  auto rows = read_all<ListFileRow>(db, "SELECT rowid, path, copy FROM list_files", [](const sql::Statement& r) {
    return ListFileRow{r.column_int64(0), std::string(r.column_text(1)), std::string(r.column_text(2))};
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto update = db.prepare("UPDATE list_files SET path = ?2, copy = ?3 WHERE rowid = ?1");
  if (!update) return sql_failure(update.error());
  for (const auto& row : *rows) {
    const std::string path = path_file_name(row.path);
    const std::string copy = stored_copy_path(row.copy);
    // Both columns are written if either differs. A row such as 'list.csv' with
    // 'originals/2/list.csv' is already in stored form and causes no write.
    if (path == row.path && copy == row.copy) continue;
    if (auto done = run_update(*update, {row.rowid, std::string_view(path), std::string_view(copy)}); !done)
      return done;
  }
  return {};
}

Outcome<> relocate_sources(sql::Connection& db) {
  auto rows = read_all<SourceRow>(db, "SELECT id, source FROM lists WHERE source <> ''", [](const sql::Statement& r) {
    return SourceRow{r.column_int64(0), std::string(r.column_text(1))};
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto update = db.prepare("UPDATE lists SET source = ?2 WHERE id = ?1");
  if (!update) return sql_failure(update.error());
  for (const auto& row : *rows) {
    // Text without a separator, such as 'Imported from share.zarvocells', comes back unchanged and
    // is skipped.
    const std::string source = path_file_name(row.source);
    if (source == row.source) continue;
    if (auto done = run_update(*update, {row.id, std::string_view(source)}); !done) return done;
  }
  return {};
}

Outcome<> relocate_cell_sources(sql::Connection& db) {
  auto present = cell_sources_table_exists(db);
  if (!present) return sql_failure(present.error());
  // The table is optional, and its absence counts as success with nothing to rewrite.
  if (*present <= 0) return {};
  // One update per distinct path is enough, since the WHERE clause matches every row that holds
  // it.
  auto paths = read_all<std::string>(db, "SELECT DISTINCT path FROM cell_sources",
                                     [](const sql::Statement& r) { return std::string(r.column_text(0)); });
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto update = db.prepare("UPDATE OR REPLACE cell_sources SET path = ?2 WHERE path = ?1");
  if (!update) return sql_failure(update.error());
  for (const auto& path : *paths) {
    const std::string name = path_file_name(path);
    if (name == path) continue;
    if (auto done = run_update(*update, {std::string_view(path), std::string_view(name)}); !done) return done;
  }
  return {};
}

}  // namespace

std::string stored_copy_path(std::string_view copy) {
  // The folded text serves only the search. Folding swaps one byte for one byte, so an offset
  // found in it also fits `copy`, whose letter case and separators are kept.
  std::string folded(copy);
  for (char& c : folded) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Tested before the search, so that "originals/x/originals/1" is not cut at its second folder.
  if (folded.starts_with("originals/")) return std::string(copy);
  // The leading slash keeps "unoriginals/" from matching, and the first match wins.
  // "D:\CellDB\Originals\12\list.csv" matches at 9, so the result starts at 10:
  // "Originals\12\list.csv".
  const std::size_t at = folded.find("/originals/");
  if (at == std::string::npos) return std::string(copy);
  return std::string(copy.substr(at + 1));
}

Outcome<> relocate_stored_paths(sql::Connection& db) {
  auto done = already_relocated(db);
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done) return {};
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  // An early return here destroys the transaction uncommitted, which also takes back the steps
  // that had already succeeded.
  for (auto step : {relocate_list_files, relocate_sources, relocate_cell_sources})
    if (auto relocated = step(db); !relocated) return relocated;
  if (auto marked = db.execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('paths', 'names')"); !marked)
    return sql_failure(marked.error());
  if (auto committed = transaction->commit(); !committed) return sql_failure(committed.error());
  return {};
}

}  // namespace zarvo::cell_site_db
