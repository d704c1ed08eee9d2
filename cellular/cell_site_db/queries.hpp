#pragma once
// The read-only queries behind the cell-site tools and maps: the carrier
// lists with their files, the places of given cells, and the dots of a map
// view. Each answers the bare SQLite text of its first failure and nothing
// read before it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

// Every list by carrier, date and id, each with its files in the order added.
Outcome<std::vector<CellSiteList>> list_cell_site_lists(sql::Connection& db);

// The places of those cells (any spelling normalise_cell_id takes) that some
// list still holds.
Outcome<std::vector<CellSiteCell>> lookup_cells(sql::Connection& db, std::string_view carrier,
                                                const std::vector<std::string>& cells);

struct MapBox {
  double south = 0;
  double west = 0;
  double north = 0;
  double east = 0;
};

// The places of a carrier inside the box (edges included), merged into dots
// at 5 decimals; at most `limit` of them, `more` telling there were others.
// The first query makes the coordinate index, unless a writer holds the
// database at that moment.
Outcome<SitesInView> sites_in_view_query(sql::Connection& db, std::string_view carrier,
                                         std::optional<std::int64_t> list, const MapBox& box, std::int64_t limit);

}  // namespace zarvo::cell_site_db
