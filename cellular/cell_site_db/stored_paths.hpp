#pragma once
// Stored paths never name the folders a database or its lists lie in: list
// files, sources and located cells keep the file name, and a kept copy its
// path from the database folder's "originals" on, so a database can move.
// Databases written before that rule are rewritten once.
#include <string>
#include <string_view>

#include "cellular/cell_site_db/database.hpp"

namespace zarvo::cell_site_db {

// The stored form of a kept copy's path: from the "originals" folder on (any
// letter case, either separator), or the text as it is.
std::string stored_copy_path(std::string_view copy);

// The one-time rewrite of full paths into their stored forms, marked in meta
// 'paths'; a marked database is not read again.
Outcome<> relocate_stored_paths(sql::Connection& db);

}  // namespace zarvo::cell_site_db
