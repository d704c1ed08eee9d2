#pragma once
// The other columns of a cell, gathered from its detail rows and its pack.
// A set found in both places (same key `h`) is one set: the pack gives its
// values, and the rows add their lists to it.
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/packed_values.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

struct CellDetailReader {
  DecompressionDictionaries dictionaries;
  std::set<std::int64_t> removed_lists;
  sql::Statement details;
  std::optional<sql::Statement> packs;  // none while the database has no packs table
};

Outcome<CellDetailReader> read_cell_detail_rows(sql::Connection& db);
// The cell's sets in ascending signed `h`.
Outcome<std::vector<DetailEntry>> decode_cell_detail_rows(CellDetailReader& reader, std::string_view carrier,
                                                          std::string_view cell);
// The sets as the user reads them; the cell in its stored form.
Outcome<std::vector<CellDetails>> cell_details_query(sql::Connection& db, std::string_view carrier,
                                                     std::string_view cell);

}  // namespace zarvo::cell_site_db
