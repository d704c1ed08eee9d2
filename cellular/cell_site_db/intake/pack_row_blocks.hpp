#pragma once
// Packing where a list's cells came from: the list's `cell_rows` rows and
// the blocks it already has become one sorted run of blocks, and the rows
// go. It runs inside the add's transaction and opens none of its own.
#include <cstdint>

#include "cellular/cell_site_db/database.hpp"

namespace zarvo::cell_site_db {

// Answers the number of blocks written. An entry already packed wins over a
// `cell_rows` row of the same cell and detail.
Outcome<std::size_t> pack_list_row_blocks(sql::Connection& db, std::int64_t list_id);

}  // namespace zarvo::cell_site_db
