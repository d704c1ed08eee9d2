#pragma once
// What the tests of compaction share: a source and its copy with the
// source attached, and hand-made detail rows, packs and row blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/compaction/packing.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db::testing {

using stores::testing::exec;
using stores::testing::fresh_dir;

// A source and its copy as the rebuild holds them: two files, the source
// also attached to the copy as "src".
struct Databases {
  std::filesystem::path folder;  // source/ and copy/ inside
  sql::Connection source;
  sql::Connection copy;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;
  CompactionReporter reporter;
};

// `source_tables` makes the source's detail, packed and provenance tables
// at once; without it, adding lists makes what they need.
inline void open_databases(Databases& d, const std::string& name, bool source_tables = true) {
  const auto folder = d.folder = fresh_dir(name);
  d.source = open_test_db(folder / "source");
  d.copy = open_test_db(folder / "copy");
  for (sql::Connection* db : {&d.source, &d.copy}) {
    if (db == &d.source && !source_tables) continue;
    ASSERT_TRUE(detail_tables_schema(*db));
    ASSERT_TRUE(later_tables_schema(*db));
    ASSERT_TRUE(provenance_tables_schema(*db));
  }
  ASSERT_TRUE(d.copy.attach((folder / "source" / kDatabaseFileName).string(), "src"));
  d.reporter = make_compaction_reporter([&d](const StageProgress& p) { d.reports.push_back(p); });
}

// A list of `cells` cells from 5000 on, each with its market column; the
// first cell twice, at two places.
inline std::string market_list_text(int cells, std::string_view market) {
  std::string text = "Latitude,Longitude,CellID,Tech,Market\n";
  for (int i = 0; i < cells; ++i) text += fmt::format("40.{},-75.{},{},LTE,{} {}\n", i, i, 5000 + i, market, i);
  text += fmt::format("41.5,-76.5,5000,LTE,{} again\n", market);
  return text;
}

// Adds that list as the program adds one, its file written in `files`.
inline void add_market_list(sql::Connection& db, const std::filesystem::path& db_folder,
                            const std::filesystem::path& files, std::string carrier, std::string_view market,
                            int cells = 120) {
  const auto file = files / fmt::format("{}-{}.csv", carrier, market);
  std::filesystem::create_directories(files);
  stores::testing::write_file(file, market_list_text(cells, market));
  const ListSpec spec{.carrier = std::move(carrier),
                      .as_of = "2026-06",
                      .label = std::string(market),
                      .source = "",
                      .files = {file.string()},
                      .copy_originals = false};
  std::atomic<bool> cancel{false};
  auto added = add_cell_site_list(db, db_folder.string(), spec, cancel, [](const StageProgress&) {});
  ASSERT_TRUE(added) << added.error();
}

inline void insert_detail(sql::Connection& db, std::string_view carrier, std::string_view cell, std::int64_t h,
                          std::int64_t layout, std::string_view vals, std::string_view lists_hex) {
  exec(db, fmt::format("INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) "
                       "VALUES ('{}', '{}', {}, {}, '{}', x'{}')",
                       carrier, cell, h, layout, vals, lists_hex));
}

inline void insert_pack(sql::Connection& db, std::string_view carrier, std::string_view cell,
                        const std::vector<DetailEntry>& entries) {
  CompressionDictionaries plain;
  const Bytes data = *pack_detail_values(plain, carrier, entries);
  auto insert = *db.prepare("INSERT INTO cell_detail_packs(carrier, cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert.bind(1, carrier));
  ASSERT_TRUE(insert.bind(2, cell));
  ASSERT_TRUE(insert.bind(3, static_cast<std::int64_t>(entries.size())));
  ASSERT_TRUE(insert.bind_blob(4, data));
  ASSERT_TRUE(insert.run());
}

inline std::vector<DetailEntry> packed_rows(sql::Connection& copy, std::string_view carrier, std::string_view cell) {
  DecompressionDictionaries dictionaries = *load_dictionaries(copy);
  auto select = *copy.prepare("SELECT data FROM main.cell_detail_packs WHERE carrier = ?1 AND cell = ?2");
  EXPECT_TRUE(select.bind_all({carrier, cell}));
  if (!*select.step()) return {};
  auto entries = unpack_cell_pack(dictionaries, select.column_blob(0));
  EXPECT_TRUE(entries) << entries.error();
  return entries ? *entries : std::vector<DetailEntry>{};
}

// The list's blocks in the copy, decoded in order.
inline std::vector<RowEntry> blocks_of(sql::Connection& copy, std::int64_t list_id) {
  std::vector<RowEntry> all;
  auto select = *copy.prepare("SELECT data FROM main.cell_row_blocks WHERE list_id = ?1 ORDER BY first_cell");
  EXPECT_TRUE(select.bind(1, list_id));
  while (*select.step()) {
    auto entries = decode_row_block(select.column_blob(0));
    EXPECT_TRUE(entries) << entries.error();
    if (entries) all.insert(all.end(), entries->begin(), entries->end());
  }
  return all;
}

}  // namespace zarvo::cell_site_db::testing
