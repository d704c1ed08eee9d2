#pragma once
// What the tests of the cell-site database share.
#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/database.hpp"

namespace zarvo::cell_site_db::testing {

// A database in `folder`, made as the program makes it; a failure fails the
// test and answers a closed connection.
inline sql::Connection open_test_db(const std::filesystem::path& folder) {
  auto db = open_cell_site_db(folder.string());
  if (!db) {
    ADD_FAILURE() << db.error();
    return {};
  }
  return std::move(*db);
}

}  // namespace zarvo::cell_site_db::testing
