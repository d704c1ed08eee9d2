#pragma once
// Where each list places an eNodeB or gNodeB: the node's cells are numbered
// node × M + k, and a list answers for the node, at its lowest-numbered cell,
// only when all of its cells of that node stand within 50 m of that one.
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

// One record per node id ("enb:N", "gnb:N"; other ids are skipped) and list
// that places it, by node id text and then list id; `cell` is the node id.
Outcome<std::vector<CellSiteCell>> towers_query(sql::Connection& db, std::string_view carrier,
                                                const std::vector<std::string>& nodes);

}  // namespace zarvo::cell_site_db
