#pragma once
// The connections that open_cell_site_db has handed out and that are still
// open, counted per database folder. On Linux a file another connection
// holds open can be renamed or deleted all the same, and that connection
// goes on writing into it; compaction asks here before it moves the
// database's files.
#include <cstddef>
#include <filesystem>

#include "cellular/cell_site_db/database.hpp"

namespace zarvo::cell_site_db {

// Counts the connection for the folder until SQLite closes it, whoever owns
// it by then.
sql::Result<> count_cell_site_connection(sql::Connection& db, const std::filesystem::path& folder);

std::size_t open_cell_site_connections(const std::filesystem::path& folder);

}  // namespace zarvo::cell_site_db
