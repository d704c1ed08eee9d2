/*
 * Runs the packing against a database in a fresh folder and reads the blocks back through the
 * block decoder. The tests insert plain `cell_rows` rows, call the packing and compare the decoded
 * entries or the blocks' row counts with what is expected. Between them they pin the order of
 * entries, where a block ends, what a second packing of the same list keeps, and the error for a
 * block that cannot be decoded.
 */
#include "cellular/cell_site_db/intake/pack_row_blocks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cellular/cell_site_db/row_blocks.hpp"
#include "cellular/cell_site_db/testing.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

sql::Connection packing_db(const std::string& name) {
  sql::Connection db = open_test_db(fresh_dir(name));
  EXPECT_TRUE(provenance_tables_schema(db));
  EXPECT_TRUE(later_tables_schema(db));
  return db;
}

// The cell goes into the SQL text unescaped, so the entries given here must hold no single quote.
void add_cell_rows(sql::Connection& db, std::int64_t list, const std::vector<RowEntry>& entries) {
  for (const auto& e : entries)
    exec(db,
         fmt::format("INSERT INTO cell_rows VALUES ({}, '{}', {}, {}, {})", list, e.cell, e.detail, e.source, e.row));
}

// Joins the blocks in `first_cell` order without sorting the entries, so a wrong order inside a
// block or between blocks shows up in the comparison.
std::vector<RowEntry> packed_entries(sql::Connection& db, std::int64_t list) {
  std::vector<RowEntry> all;
  auto blocks = db.prepare("SELECT data FROM cell_row_blocks WHERE list_id = ?1 ORDER BY first_cell");
  EXPECT_TRUE(blocks && blocks->bind_all({list}));
  while (*blocks->step()) {
    auto entries = decode_row_block(blocks->column_blob(0));
    EXPECT_TRUE(entries);
    all.insert(all.end(), entries->begin(), entries->end());
  }
  return all;
}

TEST(PackListRowBlocks, EntriesSortByCellBytesThenSignedDetail) {
  sql::Connection db = packing_db("pack-order");
  // Negative as a signed number but with the top bit set: compared as unsigned it would sort after
  // 7, while signed it comes before 0. The cells compare as bytes, which puts "1" before "10" and
  // "10" before "9".
  const std::int64_t top_bit = std::numeric_limits<std::int64_t>::min() + 5;
  add_cell_rows(db, 4, {{"9", 0, 1, 2}, {"10", 7, 1, 4}, {"10", top_bit, 1, 5}, {"10", 0, 1, 3}, {"1", 0, 1, 9}});
  add_cell_rows(db, 5, {{"7", 0, 2, 2}});
  EXPECT_EQ(pack_list_row_blocks(db, 4), 1u);
  EXPECT_EQ(
      packed_entries(db, 4),
      (std::vector<RowEntry>{{"1", 0, 1, 9}, {"10", top_bit, 1, 5}, {"10", 0, 1, 3}, {"10", 7, 1, 4}, {"9", 0, 1, 2}}));
  // Only the list's own rows are moved.
  EXPECT_EQ(rows(db, "SELECT list_id, cell FROM cell_rows"), "5|7");
  // Nothing to pack is no failure, writes no block and leaves the rows of a
  // list numbered below it (list 4 had one above).
  EXPECT_EQ(pack_list_row_blocks(db, 6), 0u);
  EXPECT_EQ(rows(db, "SELECT count(*) FROM cell_row_blocks WHERE list_id = 6"), "0");
  EXPECT_EQ(rows(db, "SELECT list_id, cell FROM cell_rows"), "5|7");
}

TEST(PackListRowBlocks, BlocksHold512EntriesAndNeverSplitACell) {
  struct Case {
    int cells;
    int more_of_last;
    std::string blocks;
  };
  // 513 cells fill one block of 512 and leave 1. With 512 cells and 3 more details of the last
  // one, the entries past 512 belong to the cell "00511", so the block stretches to 515. Exactly
  // 512 leaves no empty second block.
  const std::vector<Case> cases = {{513, 0, "512\n1"}, {512, 3, "515"}, {512, 0, "512"}};
  for (const auto& c : cases) {
    sql::Connection db = packing_db(fmt::format("pack-sizes-{}-{}", c.cells, c.more_of_last));
    exec(db, "BEGIN");
    std::vector<RowEntry> entries;
    // Five padded digits make byte order the same as number order, so the cell with the extra
    // details really is the last one.
    for (int i = 0; i < c.cells; ++i) entries.push_back({fmt::format("{:05}", i), 0, 1, i});
    for (int i = 1; i <= c.more_of_last; ++i) entries.push_back({fmt::format("{:05}", c.cells - 1), i, 1, i});
    add_cell_rows(db, 1, entries);
    ASSERT_TRUE(pack_list_row_blocks(db, 1));
    exec(db, "COMMIT");
    EXPECT_EQ(rows(db, "SELECT rows FROM cell_row_blocks ORDER BY first_cell"), c.blocks);
  }
}

TEST(PackListRowBlocks, AListPackedAgainKeepsItsEarlierEntries) {
  sql::Connection db = packing_db("pack-again");
  add_cell_rows(db, 2, {{"5001", 0, 1, 2}, {"5002", 0, 1, 3}});
  ASSERT_TRUE(pack_list_row_blocks(db, 2));
  // Read again from another file: the cell already packed keeps its first
  // source and row; a new detail of it joins.
  add_cell_rows(db, 2, {{"5001", 0, 9, 40}, {"5001", 11, 9, 41}});
  EXPECT_EQ(pack_list_row_blocks(db, 2), 1u);
  EXPECT_EQ(packed_entries(db, 2), (std::vector<RowEntry>{{"5001", 0, 1, 2}, {"5001", 11, 9, 41}, {"5002", 0, 1, 3}}));
  // The row that lost to the packed entry is gone too, not left waiting.
  EXPECT_EQ(rows(db, "SELECT count(*) FROM cell_rows"), "0");

  // No `cell_rows` row is left at this point, so the error shows that blocks already there are
  // decoded even when nothing new joins them.
  exec(db, "UPDATE cell_row_blocks SET data = x'0100'");
  EXPECT_EQ(
      pack_list_row_blocks(db, 2),
      std::unexpected(std::string("A block of where cells came from could not be read: the database may be damaged.")));
}

}  // namespace
}  // namespace zarvo::cell_site_db
