#pragma once
// The cell-site database: one SQLite file, "cell-sites.sqlite", in a folder
// the investigator chooses. Every caller opens its own connection, uses it on
// its own thread and drops it; nothing here keeps state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "stores/sqlite/connection.hpp"

namespace zarvo::cell_site_db {

namespace sql = stores::sqlite;

template <class T = void>
using Outcome = std::expected<T, std::string>;

inline constexpr const char* kDatabaseFileName = "cell-sites.sqlite";
inline constexpr int kBusyTimeoutMs = 10'000;
// The temporary store and page cache every connection is set up with.
inline constexpr const char* kCacheSettings = "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-262144;";

// Makes the folder, opens (or creates) the database in it, sets the
// connection up, creates the base schema when it is missing and registers the
// bit-set SQL functions.
Outcome<sql::Connection> open_cell_site_db(const std::string& folder);

// The schema batches of the tables that later features add: dictionaries,
// packs, removed lists and row blocks; and row-by-row provenance. Each
// creates what is missing and changes nothing that exists.
sql::Result<> later_tables_schema(sql::Connection& db);
// The tables of a list's other columns: the lists that have them, the
// column layouts and the cells' sets of values.
sql::Result<> detail_tables_schema(sql::Connection& db);
sql::Result<> provenance_tables_schema(sql::Connection& db);

// Creates the later tables when missing, then answers the id a new list
// must take: one above every id ever given, removed lists included.
Outcome<std::int64_t> prepare_next_list_id(sql::Connection& db);
// Creates the tables of row-by-row provenance when missing and answers
// whether the list already has its provenance there.
Outcome<bool> ensure_row_source_tables(sql::Connection& db, std::int64_t list_id);

Outcome<bool> has_cell_details_table(sql::Connection& db);
Outcome<bool> cell_site_db_table_exists(sql::Connection& db, std::string_view table);
// 0 or 1; the caller turns a failure into text itself.
sql::Result<std::int64_t> cell_sources_table_exists(sql::Connection& db);

// The last part of a path in either separator style, trailing separators
// dropped.
std::string path_file_name(std::string_view path);

// A number to bind, NULL when there is none.
inline sql::Value number_or_null(const std::optional<double>& value) {
  if (value) return *value;
  return nullptr;
}

std::string sql_error_text(const sql::Error& error);
// A database failure as an operation's error text.
inline std::unexpected<std::string> sql_failure(const sql::Error& error) {
  return std::unexpected(sql_error_text(error));
}
// A schema batch's failure.
std::string cell_site_db_setup_error(const sql::Error& error);
// A JSON encoding or decoding failure, with its position where it has one.
std::string error_text(const nlohmann::json::exception& error);

}  // namespace zarvo::cell_site_db
