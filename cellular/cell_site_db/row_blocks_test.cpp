/*
 * Checks row blocks from both ends: entries written through encode_row_block and read back by
 * cell, and blocks put together by hand and passed to decode_row_block. blocks_db gives a test its
 * own database with a prepared insert, and distinct_cells gives it entries in the sorted order
 * that the writer relies on. The tests pin down where blocks are cut, when the reader decodes
 * again, which cell ids are refused and which damaged blocks are refused.
 */
#include "cellular/cell_site_db/row_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

// Spelled out again here, so a change of the message in the code under test shows up as a failure.
const char* const kDamagedBlock = "A block of where cells came from could not be read: the database may be damaged.";

// Cells "c0000", "c0001", ... sort as their numbers do.
std::vector<RowEntry> distinct_cells(int count) {
  std::vector<RowEntry> entries;
  // Four digits hold the order up to c9999. Entry 3, for example, is cell c0003 with detail 30,
  // source 1 and row 5.
  for (int i = 0; i < count; ++i) entries.push_back({fmt::format("c{:04}", i), i * 10, 1, i + 2});
  return entries;
}

// The statement is declared after the connection it is prepared on, so it is destroyed first.
struct Fixture {
  sql::Connection db;
  sql::Statement insert;
};

Fixture blocks_db(const std::string& name) {
  Fixture f{open_test_db(fresh_dir(name)), {}};
  EXPECT_TRUE(prepare_next_list_id(f.db));
  f.insert = *f.db.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  return f;
}

// Builds a block in the layout encode_row_block writes, but with a stored length of the caller's
// choice, so that it can disagree with the text.
Bytes block_of(std::string_view text, std::uint32_t stored_length) {
  const CompressionContext context = make_compression_context();
  Bytes block{1};
  append_u32(block, stored_length);
  const Bytes frame = *compress_value(context.get(), text, nullptr, 12);
  block.insert(block.end(), frame.begin(), frame.end());
  return block;
}

TEST(RowBlocks, BlocksHold512EntriesAndNeverSplitACell) {
  Fixture f = blocks_db("row-blocks-split");
  EXPECT_EQ(encode_row_block(f.insert, 1, {}), 0u);
  const std::vector<RowEntry> distinct = distinct_cells(513);
  EXPECT_EQ(encode_row_block(f.insert, 1, distinct), 2u);
  EXPECT_EQ(rows(f.db, "SELECT first_cell, rows FROM cell_row_blocks WHERE list_id = 1 ORDER BY first_cell"),
            "c0000|512\nc0512|1");

  // Entries 512 and 513 (from 1) are one cell's: the first block takes both,
  // and the cell's third entry too.
  std::vector<RowEntry> boundary = distinct_cells(515);
  for (int i = 511; i < 514; ++i) boundary[i].cell = "c0511";
  EXPECT_EQ(encode_row_block(f.insert, 2, boundary), 2u);
  EXPECT_EQ(rows(f.db, "SELECT first_cell, rows FROM cell_row_blocks WHERE list_id = 2 ORDER BY first_cell"),
            "c0000|514\nc0514|1");

  auto reader = find_row_block(f.db);
  ASSERT_TRUE(reader) << reader.error();
  auto whole = row_block_rows_of_cell(*reader, 2, "c0511");
  ASSERT_TRUE(whole);
  // The details 5110, 5120 and 5130 differ, so the comparison also checks that the entries come
  // back in the order written.
  EXPECT_EQ(*whole, std::vector<RowEntry>(boundary.begin() + 511, boundary.begin() + 514));
  EXPECT_EQ(row_block_rows_of_cell(*reader, 1, "c0512"), std::vector<RowEntry>{distinct[512]});
}

TEST(RowBlocks, ReaderFindsACellsBlockAndDecodesItOnceForConsecutiveLookups) {
  Fixture f = blocks_db("row-blocks-reader");
  // Cell ids with tabs elsewhere than in the cell (none) and an empty cell.
  std::vector<RowEntry> entries = distinct_cells(600);
  // An empty text sorts before any other, so the input stays sorted. Of the 601 entries the first
  // block takes the empty cell and c0000 to c0510, and the second begins at c0511.
  entries.insert(entries.begin(), RowEntry{"", -1, 2, 3});
  ASSERT_EQ(encode_row_block(f.insert, 4, entries), 2u);
  ASSERT_EQ(encode_row_block(f.insert, 5, distinct_cells(3)), 1u);
  auto reader = find_row_block(f.db);
  ASSERT_TRUE(reader);

  struct Lookup {
    std::int64_t list;
    std::string cell;
    std::size_t found;
    std::size_t decodes_after;
  };
  // The order of these lines matters: all lookups share one reader, so each expected count
  // includes the decodes of the lines above it.
  const std::vector<Lookup> lookups = {
      {4, "", 1, 1},        // the empty cell id sorts first and is kept
      {4, "c0003", 1, 1},   // same block: no new decode
      {4, "c0003x", 0, 1},  // sorts inside the block, has no entries
      {4, "c0550", 1, 2},   // the second block
      {4, "c0004", 1, 3},   // back again: only the last block is kept
      {5, "c0001", 1, 4},   // another list
      {5, "b", 0, 4},       // before the list's first block: no row, nothing decoded
      {9, "c0001", 0, 4},   // a list without blocks
  };
  for (const auto& lookup : lookups) {
    auto found = row_block_rows_of_cell(*reader, lookup.list, lookup.cell);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->size(), lookup.found) << lookup.list << " " << lookup.cell;
    EXPECT_EQ(reader->decodes, lookup.decodes_after) << lookup.list << " " << lookup.cell;
  }

  sql::Connection bare = open_test_db(fresh_dir("row-blocks-no-table"));
  auto without = find_row_block(bare);
  ASSERT_TRUE(without);
  EXPECT_EQ(row_block_rows_of_cell(*without, 1, "c0001"), std::vector<RowEntry>{});
}

TEST(RowBlocks, CellIdsThatWouldBreakTheirLineAreRefused) {
  Fixture f = blocks_db("row-blocks-refused");
  // The bad id comes after two good entries, so the count of zero below shows that the good ones
  // were not written either.
  for (const std::string cell : {"12\t3", "12\n", "\r12"}) {
    std::vector<RowEntry> entries = distinct_cells(2);
    entries.push_back({cell, 1, 1, 1});
    auto written = encode_row_block(f.insert, 3, entries);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Where the cells came from could not be stored: ")) << written.error();
    EXPECT_NE(written.error().find(cell), std::string::npos) << written.error();
  }
  EXPECT_EQ(rows(f.db, "SELECT count(*) FROM cell_row_blocks"), "0");

  // A refused insert names the database's failure.
  auto duplicate = encode_row_block(f.insert, 3, distinct_cells(1));
  // Works because the refused calls above left nothing in list 3; the next call repeats the same
  // list and first cell and is turned down by the database.
  ASSERT_TRUE(duplicate);
  auto again = encode_row_block(f.insert, 3, distinct_cells(1));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Where the cells came from could not be stored: UNIQUE")) << again.error();
}

TEST(RowBlocks, DamagedBlocksAreRefusedAndAShorterTextIsTaken) {
  // The second line also covers a minus sign, a leading plus and a carriage return before the line
  // break.
  const std::string text = "12\t1\t2\t3\n12\t-4\t+5\t6\r\n";
  auto longer_stored = decode_row_block(block_of(text, 1000));
  ASSERT_TRUE(longer_stored) << longer_stored.error();
  EXPECT_EQ(*longer_stored, (std::vector<RowEntry>{{"12", 1, 2, 3}, {"12", -4, 5, 6}}));

  // Sound apart from its first byte, so the refusal can come from the kind alone.
  Bytes kind_two = block_of(text, text.size());
  kind_two[0] = 2;
  // The cases go from the head to the frame to the lines. A stored length of 100 is more than the
  // last four texts need, so those fail on their content and not on their length.
  const std::vector<std::pair<std::string, Bytes>> damaged = {
      {"too short", {1, 0, 0, 0}},
      {"kind 2", kind_two},
      {"text longer than stored", block_of(text, text.size() - 1)},
      {"claims 4 GiB but holds garbage", {1, 0xff, 0xff, 0xff, 0xff, 0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0xff}},
      {"not UTF-8", block_of("\xff\t1\t2\t3\n", 100)},
      {"fourth field holds a TAB", block_of("12\t1\t2\t3\t4\n", 100)},
      {"three fields", block_of("12\t1\t2\n", 100)},
      {"not a number", block_of("12\t1\tx\t3\n", 100)},
  };
  for (const auto& [name, block] : damaged) {
    auto entries = decode_row_block(block);
    ASSERT_FALSE(entries) << name;
    EXPECT_EQ(entries.error(), kDamagedBlock) << name;
  }
}

}  // namespace
}  // namespace zarvo::cell_site_db
