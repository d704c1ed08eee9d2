/*
 * Opens a folder's cell site database and makes its tables, with small helpers for table checks,
 * file names and error texts. Opening sets up the connection, makes the base tables if one is
 * missing, then registers the bit set functions and counts the connection. The detail, provenance
 * and later tables are left out of opening; callers make them through their own functions when
 * needed. Those batches can be run again, as each statement skips what exists. Most failures are
 * turned into text here, while the schema functions hand back the SQL error.
 */
#include "cellular/cell_site_db/database.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/open_connections.hpp"
#include "platform/desktop/user_dirs.hpp"

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

// The journal mode is stored in the file, but the other two hold for one connection and must be
// set at each opening. SQLite leaves foreign keys off by default; without them, deleting a list
// would leave its `list_files` rows behind. With WAL, NORMAL can lose the latest commits in a
// power cut but keeps the file consistent.
constexpr const char* kConnectionSettings =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";

// The unique indexes carry rules of their own: a carrier can't have two lists with the same
// `as_of` and fingerprint, and a cell may have several rows as long as their `h` differs.
constexpr const char* kBaseSchema = R"(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS lists (
  id INTEGER PRIMARY KEY,
  carrier TEXT NOT NULL,
  as_of TEXT NOT NULL,
  precision TEXT NOT NULL,
  label TEXT NOT NULL,
  list_date TEXT NOT NULL DEFAULT '',
  date_differs INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT '',
  added_at TEXT NOT NULL,
  rows INTEGER NOT NULL DEFAULT 0,
  cells INTEGER NOT NULL DEFAULT 0,
  skipped INTEGER NOT NULL DEFAULT 0,
  techs TEXT NOT NULL DEFAULT '{}',
  note TEXT NOT NULL DEFAULT '',
  fingerprint TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS lists_fingerprint ON lists(carrier, as_of, fingerprint);
CREATE TABLE IF NOT EXISTS list_files (
  list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  member TEXT NOT NULL DEFAULT '',
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  rows INTEGER NOT NULL DEFAULT 0,
  cells INTEGER NOT NULL DEFAULT 0,
  copy TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS list_files_list ON list_files(list_id);
CREATE TABLE IF NOT EXISTS cells (
  id INTEGER PRIMARY KEY,
  carrier TEXT NOT NULL,
  cell TEXT NOT NULL,
  tech TEXT NOT NULL,
  lat REAL NOT NULL,
  lon REAL NOT NULL,
  azimuth REAL,
  beamwidth REAL,
  site_id TEXT NOT NULL DEFAULT '',
  site_name TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  sector TEXT NOT NULL DEFAULT '',
  h INTEGER NOT NULL,
  lists BLOB NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS cells_key ON cells(carrier, cell, h);
)";

// Compaction runs the same batch on the compacted copy.
constexpr const char* kLaterTablesSchema = R"(
CREATE TABLE IF NOT EXISTS detail_dicts (id INTEGER PRIMARY KEY, layout INTEGER NOT NULL, dict BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS detail_dicts_layout ON detail_dicts(layout);
CREATE TABLE IF NOT EXISTS pack_dicts (id INTEGER PRIMARY KEY, carrier TEXT NOT NULL, dict BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS cell_detail_packs (
  carrier TEXT NOT NULL, cell TEXT NOT NULL, rows INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(carrier, cell)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS pack_layouts (layout INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS removed_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS cell_row_blocks (
  list_id INTEGER NOT NULL, first_cell TEXT NOT NULL, rows INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(list_id, first_cell)
) WITHOUT ROWID;
)";

// Each distinct set of columns is stored once in `detail_layouts`, and the rows name it by id.
// Without a rowid, `cell_details` is itself kept in key order, so reading it by carrier and cell
// needs no further index.
constexpr const char* kDetailTablesSchema = R"(
CREATE TABLE IF NOT EXISTS detail_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS cell_details (
  carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL, layout INTEGER NOT NULL, vals TEXT NOT NULL,
  lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)
) WITHOUT ROWID;
)";

// A file and sheet pair has one id. `cell_rows` holds one row per list, cell and detail, so a
// second one for the same key conflicts. No column here refers to `lists`, so deleting a list
// doesn't cascade to these tables.
constexpr const char* kRowSourceTablesSchema = R"(
CREATE TABLE IF NOT EXISTS row_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS row_sources (
  id INTEGER PRIMARY KEY, list_id INTEGER NOT NULL, file INTEGER NOT NULL, sheet TEXT NOT NULL,
  UNIQUE(file, sheet)
);
CREATE TABLE IF NOT EXISTS cell_rows (
  list_id INTEGER NOT NULL, cell TEXT NOT NULL, detail INTEGER NOT NULL, source INTEGER NOT NULL, row INTEGER NOT NULL,
  PRIMARY KEY(list_id, cell, detail)
) WITHOUT ROWID;
)";

// For fixed queries without parameters that give one integer.
Outcome<std::int64_t> count_of(sql::Connection& db, const char* query) {
  auto count = db.query_int64(query);
  if (!count) return std::unexpected(sql_error_text(count.error()));
  return *count;
}

// Leaving a present key alone is up to the statement passed in, which must say INSERT OR IGNORE
// and take the value as its one parameter.
Outcome<> insert_meta_if_missing(sql::Connection& db, const char* insert, std::string_view value) {
  auto statement = db.prepare(insert);
  if (!statement) return std::unexpected(sql_error_text(statement.error()));
  if (auto bound = statement->bind_all({value}); !bound) return std::unexpected(sql_error_text(bound.error()));
  if (auto ran = statement->run(); !ran) return std::unexpected(sql_error_text(ran.error()));
  return {};
}

}  // namespace

// The order matters: the settings come before any table is made, and the connection is counted
// last, so one that fails on the way is not counted.
Outcome<sql::Connection> open_cell_site_db(const std::string& folder) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        fmt::format("The cell site database folder could not be made: {}", desktop::os_error_text(ec)));

  // The connection takes URI file names, so a relative folder such as
  // "file:x" would be read as a URI with parameters: an absolute path never is.
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec)
    return std::unexpected(fmt::format("The cell site database could not be opened: {}", desktop::os_error_text(ec)));
  // With kNoMutex SQLite doesn't lock the connection itself, so two threads must not use it at the
  // same time.
  auto opened = sql::Connection::open((absolute / kDatabaseFileName).string(),
                                      sql::kReadWrite | sql::kCreate | sql::kUri | sql::kNoMutex);
  if (!opened)
    return std::unexpected(
        fmt::format("The cell site database could not be opened: {}", sql_error_text(opened.error())));
  sql::Connection db = std::move(*opened);

  // Set first, because the statements below may already have to wait for a lock that another
  // connection holds.
  if (auto set = db.set_busy_timeout(kBusyTimeoutMs); !set) return std::unexpected(sql_error_text(set.error()));
  if (auto set = db.execute(kConnectionSettings); !set) return std::unexpected(sql_error_text(set.error()));
  if (auto set = db.execute(kCacheSettings); !set) return std::unexpected(sql_error_text(set.error()));

  auto base_tables = count_of(db,
                              "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('meta', 'lists', "
                              "'list_files', 'cells')");
  if (!base_tables) return std::unexpected(std::move(base_tables.error()));
  // A complete database skips the batch, so opening it makes no tables. With only `meta` and
  // `lists` present the count is 2, and the batch adds what is lacking. It also means that a
  // column or index added to the base schema doesn't reach a database that has all four tables;
  // that needs a step of its own.
  if (*base_tables < 4) {
    if (auto made = db.execute(kBaseSchema); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
    // `meta` may have been there already while another table was missing; its stored values then
    // stay as they are.
    if (auto added = insert_meta_if_missing(db, "INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', ?1)", "1");
        !added)
      return std::unexpected(std::move(added.error()));
    if (auto added = insert_meta_if_missing(db, "INSERT OR IGNORE INTO meta(key, value) VALUES ('hash', ?1)", "2");
        !added)
      return std::unexpected(std::move(added.error()));
  }

  // SQLite keeps such functions per connection, not in the file, so every opening has to register
  // them again.
  if (auto registered = register_bitset_functions(db); !registered)
    return std::unexpected(std::move(registered.error()));
  if (auto counted = count_cell_site_connection(db, absolute); !counted)
    return std::unexpected(sql_error_text(counted.error()));
  return db;
}

// These three return the plain SQL error, so the caller chooses the words around it.
sql::Result<> later_tables_schema(sql::Connection& db) { return db.execute(kLaterTablesSchema); }

sql::Result<> detail_tables_schema(sql::Connection& db) { return db.execute(kDetailTablesSchema); }

sql::Result<> provenance_tables_schema(sql::Connection& db) { return db.execute(kRowSourceTablesSchema); }

// Removed lists count too: compaction clears the bits of the ids in `removed_lists`, so a new list
// with such an id would lose its rows. With 7 the highest in `lists` and 9 in `removed_lists`, the
// result is 10; with both empty it is 1. The tables are made first because the query reads
// `removed_lists`. The id is computed, not reserved.
Outcome<std::int64_t> prepare_next_list_id(sql::Connection& db) {
  if (auto made = later_tables_schema(db); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
  // The outer max takes two arguments and would be NULL if either were, so each empty table is
  // turned into 0 first.
  return count_of(db,
                  "SELECT max(coalesce((SELECT max(id) FROM lists), 0), coalesce((SELECT max(list_id) FROM "
                  "removed_lists), 0)) + 1");
}

// The result says whether the list is recorded in `row_lists`, not whether the tables had to be
// made; right after they are first made it is false.
Outcome<bool> ensure_row_source_tables(sql::Connection& db, std::int64_t list_id) {
  if (auto made = provenance_tables_schema(db); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
  auto statement = db.prepare("SELECT count(*) FROM row_lists WHERE list_id = ?1");
  if (!statement) return std::unexpected(sql_error_text(statement.error()));
  if (auto bound = statement->bind_all({list_id}); !bound) return std::unexpected(sql_error_text(bound.error()));
  auto count = statement->single_int64();
  if (!count) return std::unexpected(sql_error_text(count.error()));
  return *count > 0;
}

Outcome<bool> has_cell_details_table(sql::Connection& db) { return cell_site_db_table_exists(db, "cell_details"); }

// Looks in the main database only, so a table of an attached one isn't found. The name must match
// in case, and a view doesn't count.
Outcome<bool> cell_site_db_table_exists(sql::Connection& db, std::string_view table) {
  auto statement = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return std::unexpected(sql_error_text(statement.error()));
  if (auto bound = statement->bind_all({table}); !bound) return std::unexpected(sql_error_text(bound.error()));
  auto count = statement->single_int64();
  if (!count) return std::unexpected(sql_error_text(count.error()));
  return *count > 0;
}

// Gives 0 or 1 rather than a bool, and the plain SQL error.
sql::Result<std::int64_t> cell_sources_table_exists(sql::Connection& db) {
  return db.query_int64("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cell_sources'");
}

// Takes both separators on every platform and ignores those at the end: "lists\june.csv/" gives
// "june.csv". A path of separators alone, or an empty one, gives an empty name.
std::string path_file_name(std::string_view path) {
  const std::size_t last_kept = path.find_last_not_of("/\\");
  if (last_kept == std::string_view::npos) return {};
  path = path.substr(0, last_kept + 1);
  // The end was trimmed above, so at least one character follows the last separator.
  const std::size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string sql_error_text(const sql::Error& error) { return error.message; }

std::string cell_site_db_setup_error(const sql::Error& error) {
  return fmt::format("The cell site database could not be set up: {}", sql_error_text(error));
}

std::string error_text(const nlohmann::json::exception& error) {
  // nlohmann's texts begin with "[json.exception.<kind>.<id>] " and already
  // carry the line and column of a parse failure.
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    // Without a closing "] " the text is kept whole.
    if (const std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  // The view points into the exception's own text, so a copy is returned that can outlive it.
  return std::string(text);
}

}  // namespace zarvo::cell_site_db
