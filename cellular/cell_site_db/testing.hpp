#pragma once
// What the tests of the cell-site database share.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "platform/zip/test_fixtures.hpp"
#include "platform/zip/writer.hpp"
#include "stores/test_support.hpp"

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

// The schema and every row, tables without row ids included.
inline std::string snapshot(sql::Connection& db) {
  using stores::testing::rows;
  std::string all = rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  const std::string tables = rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  for (std::size_t start = 0; start < tables.size();) {
    const std::size_t end = std::min(tables.find('\n', start), tables.size());
    all += "\n" + rows(db, fmt::format("SELECT * FROM {}", sql::quote_identifier(tables.substr(start, end - start))));
    start = end + 1;
  }
  return all;
}

// A zip of the (name, content) members, stored uncompressed, its folder made.
inline void write_zip(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, std::string>>& members) {
  std::filesystem::create_directories(path.parent_path());
  auto writer = zip::Writer::create(path);
  ASSERT_TRUE(writer);
  for (const auto& [name, content] : members)
    ASSERT_TRUE(writer->add(name, zip::testing::to_bytes(content), zip::Compression::stored));
  ASSERT_TRUE(writer->finish());
}

}  // namespace zarvo::cell_site_db::testing
