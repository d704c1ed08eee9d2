/*
 * Checks how compaction writes its copy: the order of cell keys, the merge of detail rows and
 * packs, the learned dictionaries and the provenance blocks. Each database test fills a source by
 * hand, runs a step into the copy, then compares the returned totals with what SQL and the
 * decoders read back. The dictionary test chains two steps, as packs can name a dictionary only
 * once it has been learned and stored.
 */
#include "cellular/cell_site_db/compaction/streams.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/compaction/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::rows;
using testing::blocks_of;
using testing::Databases;
using testing::insert_detail;
using testing::insert_pack;
using testing::open_databases;
using testing::packed_rows;

// The function returns a reference, so addresses are compared: equal values could not show which
// argument won the tie. "1" sorts before "10" as its prefix, and "A" (0x41) before "a" (0x61)
// although the cell "0" is less than "10".
TEST(CompactionPacking, CellKeysOrderByCarrierThenCellByBytes) {
  const CellKey a{"A", "10"}, a_prefix{"A", "1"}, lower{"a", "0"}, tie{"A", "10"};
  EXPECT_EQ(&lesser_cell_key(a, a_prefix), &a_prefix);
  EXPECT_EQ(&lesser_cell_key(lower, a), &a);
  EXPECT_EQ(&lesser_cell_key(a, tie), &a);
}

// In the `lists` bytes, list n is bit n % 8 of byte n / 8: 0x08 in the first byte is list 3, the
// removed one, and 0x10 is list 4.
TEST(CompactionPacking, CellsOfBothStreamsPackOnceWithRemovedListsDropped) {
  Databases d;
  open_databases(d, "compaction-pack-merge");
  exec(d.source, "INSERT INTO removed_lists(list_id) VALUES (3)");
  // One cell in both: the pack's row of h 5 keeps its layout and values and
  // gains the row's list 9, the row's h 6 joins it.
  insert_pack(d.source, "A", "100", {{.h = 5, .layout = 7, .lists = {0x10}, .vals = R"(["packed"])"}});
  // Hex 0002 is bit 1 of the second byte, so list 8 + 1 = 9. The pack's set is one byte long and
  // has to grow to {0x10, 0x02} in the merge.
  insert_detail(d.source, "A", "100", 5, 1, R"(["row"])", "0002");
  insert_detail(d.source, "A", "100", 6, 1, R"(["six"])", "02");
  // Only in a pack, and only of the removed list: no pack at all.
  insert_pack(d.source, "A", "150", {{.h = 1, .layout = 7, .lists = {0x08}, .vals = R"(["gone"])"}});
  insert_detail(d.source, "A", "200", -3, 2, R"(["two"])", "02");
  // A row of a removed and a kept list keeps its length and loses one bit.
  insert_pack(d.source, "B", "1",
              {{.h = 2, .layout = 8, .lists = {0x28, 0x00}, .vals = R"(["b"])"},
               {.h = 4, .layout = 8, .lists = {0x08}, .vals = R"(["b gone"])"}});

  CompressionDictionaries compressor = *prepare_pack_compressor({});
  const std::map<std::string, double, std::less<>> weights = {{"A", 2}, {"B", 1}};
  auto totals = pack_carriers_rows(d.source, d.copy, compressor,
                                   {.tables = {.details = true, .packs = true},
                                    .carrier_weights = &weights,
                                    .reporter = &d.reporter,
                                    .cancel = &d.cancel});
  ASSERT_TRUE(totals) << totals.error();
  // The source names four cells, but A 150 loses its only row, which leaves three packs. Their
  // rows are two for A 100 and one each for A 200 and B 1.
  EXPECT_EQ(totals->packs, 3u);
  EXPECT_EQ(totals->rows, 4u);
  // Layout 1 is here through h 6 alone, as the merged h 5 keeps the pack's layout 7.
  EXPECT_EQ(totals->layouts, (std::set<std::int64_t>{1, 2, 7, 8}));
  EXPECT_EQ(rows(d.copy, "SELECT carrier, cell, rows FROM main.cell_detail_packs ORDER BY carrier, cell"),
            "A|100|2\nA|200|1\nB|1|1");
  EXPECT_EQ(rows(d.copy, "SELECT layout FROM main.pack_layouts ORDER BY layout"), "1\n2\n7\n8");
  EXPECT_EQ(packed_rows(d.copy, "A", "100"),
            (std::vector<DetailEntry>{{.h = 5, .layout = 7, .lists = {0x10, 0x02}, .vals = R"(["packed"])"},
                                      {.h = 6, .layout = 1, .lists = {0x02}, .vals = R"(["six"])"}}));
  EXPECT_EQ(packed_rows(d.copy, "A", "200"),
            (std::vector<DetailEntry>{{.h = -3, .layout = 2, .lists = {0x02}, .vals = R"(["two"])"}}));
  // 0x28 is lists 3 and 5; clearing list 3 leaves 0x20. The zero second byte stays, so the set's
  // length is part of what is compared.
  EXPECT_EQ(packed_rows(d.copy, "B", "1"),
            (std::vector<DetailEntry>{{.h = 2, .layout = 8, .lists = {0x20, 0x00}, .vals = R"(["b"])"}}));
  // Autocommit is on again only when no transaction was left open on the copy.
  EXPECT_TRUE(d.copy.autocommit());
}

// The tables do exist in this source; the two false flags alone tell the packing to read neither.
TEST(CompactionPacking, ASourceWithoutEitherTableWritesNoPacks) {
  Databases d;
  open_databases(d, "compaction-pack-empty");
  CompressionDictionaries compressor = *prepare_pack_compressor({});
  const std::map<std::string, double, std::less<>> weights;
  auto totals =
      pack_carriers_rows(d.source, d.copy, compressor,
                         {.tables = {}, .carrier_weights = &weights, .reporter = &d.reporter, .cancel = &d.cancel});
  ASSERT_TRUE(totals) << totals.error();
  EXPECT_EQ(totals->packs, 0u);
  EXPECT_EQ(rows(d.copy, "SELECT count(*) FROM main.cell_detail_packs"), "0");
}

// Values that vary as a carrier's columns do, about 130 bytes.
std::string varied_values(std::mt19937& random) {
  return fmt::format(R"(["{}","{} Main Street, Springfield","site {}","{}","{}.{}","sector {}","{} MHz"])",
                     random() % 100000, random() % 900, random() % 5000, random() % 2 ? "macro" : "small cell",
                     random() % 90, random() % 100000, random() % 6, 700 + random() % 1900);
}

// Layout 3 is inserted before layout 1 in each cell, so ids that followed the order of insertion
// would come out the other way round.
TEST(CompactionDictionaries, LearnedPerLayoutThenCarrierWithIdsWithoutGaps) {
  Databases d;
  open_databases(d, "compaction-learn");
  // The fixed seed repeats the same sequence of numbers on every run, so a failure can be
  // reproduced.
  std::mt19937 random(11);
  // Carrier A: 100 cells with rows of layouts 3 and 1, sampled under many
  // starts. Carrier B: one cell, sampled under the starts it sorts at or
  // after (51 of them), too few to learn from; its layout 2 neither.
  exec(d.source, "BEGIN");
  // Three digits with leading zeros make byte order follow the numbers: "009" sorts before "010",
  // where "9" would sort after "10".
  for (int cell = 0; cell < 100; ++cell) {
    insert_detail(d.source, "A", fmt::format("{:03}", cell), 1, 3, varied_values(random), "02");
    insert_detail(d.source, "A", fmt::format("{:03}", cell), 2, 1, varied_values(random), "02");
  }
  insert_detail(d.source, "B", "5", 1, 2, varied_values(random), "04");
  exec(d.source, "COMMIT");

  const std::vector<std::string> carriers = {"A", "B"};
  auto learned = learn_dictionaries(d.source, d.copy, carriers, {.details = true, .packs = false}, d.cancel);
  ASSERT_TRUE(learned) << learned.error();
  // Two layout dictionaries and one for carrier A. The two tables number their rows separately,
  // each from 1.
  EXPECT_EQ(learned->stored(), 3u);
  EXPECT_EQ(rows(d.copy, "SELECT id, layout, length(dict) > 0 FROM main.detail_dicts ORDER BY id"), "1|1|1\n2|3|1");
  EXPECT_EQ(rows(d.copy, "SELECT id, carrier FROM main.pack_dicts ORDER BY id"), "1|A");
  for (const LearnedDictionary& dictionary : learned->detail) EXPECT_LE(dictionary.dictionary.size(), 32768u);

  // The carrier's packs then name its dictionary, and read back through it.
  CompressionDictionaries compressor = *prepare_pack_compressor(learned->pack);
  const std::map<std::string, double, std::less<>> weights = {{"A", 100}, {"B", 1}};
  auto totals = pack_carriers_rows(d.source, d.copy, compressor,
                                   {.tables = {.details = true, .packs = false},
                                    .carrier_weights = &weights,
                                    .reporter = &d.reporter,
                                    .cancel = &d.cancel});
  ASSERT_TRUE(totals) << totals.error();
  // One pack for each of A's 100 cells, whose two rows share it, and one for B's single cell.
  EXPECT_EQ(totals->packs, 101u);
  // SQL's substr counts from 1, so this reads the pack's bytes 6 to 9: the dictionary id, low byte
  // first. A's is 1; B has no dictionary, and its pack holds 0.
  EXPECT_EQ(rows(d.copy,
                 "SELECT carrier, hex(substr(data, 6, 4)) FROM main.cell_detail_packs "
                 "WHERE cell IN ('000', '5')"),
            "A|01000000\nB|00000000");
  EXPECT_EQ(packed_rows(d.copy, "A", "042").size(), 2u);

  // The flag stays set once raised and the packing above reads it too, so this check comes last.
  d.cancel = true;
  EXPECT_EQ(learn_dictionaries(d.source, d.copy, carriers, {.details = true, .packs = false}, d.cancel).error(),
            "Canceled.");
}

// List 1 has only new rows, list 2 has both kinds and list 3 only an old block, so each way into
// the copy is covered.
TEST(CompactionProvenance, OldBlocksAndNewRowsGiveEachPairOnce) {
  Databases d;
  open_databases(d, "compaction-provenance");
  // List 2 already has blocks; list 4 has nothing else.
  auto old_blocks =
      *d.source.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  const std::vector<RowEntry> old_entries = {{"c1", 0, 1, 1}, {"c2", 0, 1, 2}};
  ASSERT_TRUE(encode_row_block(old_blocks, 2, old_entries));
  const std::vector<RowEntry> only_old = {{"z", 1, 2, 3}};
  ASSERT_TRUE(encode_row_block(old_blocks, 3, only_old));
  // The rows are given out of cell order on purpose. The second c1 has source 7 and row 7, unlike
  // the old entry's 1 and 1, so the result shows which of the two was kept.
  exec(d.source,
       "INSERT INTO cell_rows(list_id, cell, detail, source, row) VALUES "
       "(1, 'b', 0, 1, 2), (1, 'a', 0, 1, 1), (1, 'a', 1, 1, 3), "
       "(2, 'c1', 0, 7, 7), (2, 'c0', 0, 1, 9), (2, 'c3', 4, 1, 5)");

  const std::vector<std::pair<std::int64_t, double>> weights = {{1, 3}, {2, 4}, {3, 1}};
  auto totals =
      pack_provenance(d.source, d.copy, {.list_weights = weights, .reporter = &d.reporter, .cancel = &d.cancel});
  ASSERT_TRUE(totals) << totals.error();
  // List 2 brings two old and three new entries, but both have (c1, 0), so 2 + 3 - 1 = 4 remain.
  EXPECT_EQ(totals->entries, 3u + 4u + 1u);
  EXPECT_EQ(totals->blocks, 3u);
  EXPECT_EQ(blocks_of(d.copy, 1), (std::vector<RowEntry>{{"a", 0, 1, 1}, {"a", 1, 1, 3}, {"b", 0, 1, 2}}));
  // The old block's c1 stands; the new row of the same pair goes.
  EXPECT_EQ(blocks_of(d.copy, 2),
            (std::vector<RowEntry>{{"c0", 0, 1, 9}, {"c1", 0, 1, 1}, {"c2", 0, 1, 2}, {"c3", 4, 1, 5}}));
  EXPECT_EQ(blocks_of(d.copy, 3), only_old);
  // The blocks' own row counts must add up to the same 3 + 4 + 1 as the returned total.
  EXPECT_EQ(rows(d.copy, "SELECT coalesce(sum(rows), 0) FROM main.cell_row_blocks"), "8");
  EXPECT_TRUE(d.copy.autocommit());
}

// List 5 is given no weight and is still rewritten: the weights don't choose which lists are
// packed.
TEST(CompactionProvenance, ASourceWithoutRowsOnlyRewritesItsBlocks) {
  Databases d;
  open_databases(d, "compaction-provenance-blocks-only");
  exec(d.source, "DROP TABLE cell_rows");
  auto old_blocks =
      *d.source.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  std::vector<RowEntry> entries;
  for (int i = 0; i < 600; ++i) entries.push_back({fmt::format("{:04}", i), 0, 1, i});
  // The entries must fill more than one block here, or the test would not show that a list's
  // blocks are joined and split again in order.
  ASSERT_EQ(encode_row_block(old_blocks, 5, entries), 2u);
  auto totals = pack_provenance(d.source, d.copy, {.list_weights = {}, .reporter = &d.reporter, .cancel = &d.cancel});
  ASSERT_TRUE(totals) << totals.error();
  EXPECT_EQ(totals->entries, 600u);
  EXPECT_EQ(totals->blocks, 2u);
  EXPECT_EQ(blocks_of(d.copy, 5), entries);
}

}  // namespace
}  // namespace zarvo::cell_site_db
