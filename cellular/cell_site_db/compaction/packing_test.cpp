/*
 * Tests the compaction's building blocks one at a time, without running a whole rebuild. Progress
 * reports are driven by a clock the test moves by hand, and the estimates and table filters get
 * literal input. The readers and counts run on small databases in fresh folders, with the source
 * attached to the copy as "src", as in the rebuild. The row entry tests pass entries through a
 * buffer the way the provenance stream does, and check both when blocks are written and what stays
 * behind. Many expected numbers sit exactly on a limit or one step short of it.
 */
#include "cellular/cell_site_db/compaction/packing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using namespace std::chrono_literals;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

// Stands in for the steady clock, so the waits are exact and no test sleeps. It starts an hour in,
// which keeps "a second ago" later than the clock's zero point.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST(CompactionReports, UnforcedReportsWaitHalfASecondAndFractionsAreClamped) {
  ManualClock clock;
  std::vector<StageProgress> sent;
  CompactionReporter reporter =
      make_compaction_reporter([&](const StageProgress& p) { sent.push_back(p); }, [&] { return clock.now; });

  // The first report goes out unforced: the last one counts as a second ago.
  report_compaction_stage(reporter, "Packing", 0.4567, 12, false);
  // 499 ms after the first report the next one is dropped, and the 1 ms that follows completes the
  // half second. The wait therefore runs from the last report sent, not from the last one
  // attempted.
  clock.now += 499ms;
  report_compaction_stage(reporter, "Packing", 0.5, 13, false);
  clock.now += 1ms;
  report_compaction_stage(reporter, "Packing", 1.2, 14, false);
  // A forced report goes out at once and starts the wait again.
  report_compaction_stage(reporter, "Checking", -0.3, 0, true);
  // Only 100 ms have passed since the forced report, so this one is dropped. Three of the five
  // calls get through.
  clock.now += 100ms;
  report_compaction_stage(reporter, "Checking", 0.9, 0, false);

  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].stage, "Packing: 45%");
  EXPECT_EQ(sent[0].rows, 12u);
  // Progress is given in thousandths and cut off, not rounded: 0.4567 becomes 456 of 1,000 and
  // shows as 45%.
  EXPECT_EQ(sent[0].bytes_done, 456u);
  EXPECT_EQ(sent[1].stage, "Packing: 100%");
  EXPECT_EQ(sent[1].bytes_done, 1000u);
  EXPECT_EQ(sent[2].stage, "Checking: 0%");
  EXPECT_EQ(sent[2].bytes_done, 0u);
  for (const StageProgress& p : sent) {
    EXPECT_EQ(p.bytes_total, 1000u);
    EXPECT_EQ(p.cells, 0u);
    EXPECT_TRUE(p.list.empty() && p.file.empty());
  }
}

TEST(CompactionReports, CancellationReadsTheFlag) {
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(check_compaction_cancelled(cancel));
  cancel = true;
  // The rebuild's steps hand this error on unchanged, so its text is what a cancelled rebuild
  // answers.
  EXPECT_EQ(check_compaction_cancelled(cancel).error(), "Canceled.");
}

TEST(CompactionEstimates, CellIdPositionReadsTheFirstThreeBytes) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"", 0}, {"4", 0.4}, {"9", 0.9}, {"310", 0.31}, {"3105", 0.31}, {"7z", 0.79}, {"999", 0.999}, {"ABC", 0.999}};
  for (const auto& [cell, position] : cases) EXPECT_NEAR(cell_id_position(cell), position, 1e-12) << cell;
}

TEST(CompactionEstimates, CarrierWeightsBeforeSortByBytes) {
  const std::map<std::string, double, std::less<>> weights = {{"Alpha", 3}, {"Beta", 5}, {"alpha", 7}};
  // Only carriers that sort strictly before the name are added up, and the name need not be in the
  // map. Capitals sort before small letters, so "alpha" has Alpha and Beta before it, 3 + 5 = 8.
  EXPECT_EQ(carrier_weight_before(weights, "Alpha"), 0);
  EXPECT_EQ(carrier_weight_before(weights, "Alphab"), 3);
  EXPECT_EQ(carrier_weight_before(weights, "alpha"), 8);
  EXPECT_EQ(carrier_weight_before(weights, "zulu"), 15);
  // A total below 1 is raised to 1, and a larger one is left as it is.
  EXPECT_EQ(total_weight(0.5), 1);
  EXPECT_EQ(total_weight(15), 15);
}

TEST(CompactionTables, SkippedTablesAreNeitherCopiedNorCountedExceptPlaces) {
  std::vector<SchemaDefinition> tables;
  for (const char* name :
       {"meta", "cell_details", "cell_rows", "lists", "cell_row_blocks", "detail_dicts", "pack_dicts",
        "cell_detail_packs", "pack_layouts", "removed_lists", "cells", "Cells", "list_files"})
    tables.push_back({name, fmt::format("CREATE TABLE {}(x)", name)});
  auto names = [](const std::vector<SchemaDefinition>& kept) {
    std::string all;
    for (const SchemaDefinition& table : kept) all += table.name + " ";
    return all;
  };
  // "cells" is left out here because its rows are copied by id range, yet it is counted below like
  // a table copied whole. Names are compared with their letter case, so "Cells" passes as an
  // unrelated table.
  EXPECT_EQ(names(tables_to_copy(tables)), "meta lists Cells list_files ");
  EXPECT_EQ(names(tables_to_count(tables)), "meta lists cells Cells list_files ");
}

TEST(CompactionTables, ReadersAndCountsOfTheSourceAndTheCopy) {
  const auto folder = fresh_dir("compaction-readers");
  sql::Connection source = open_test_db(folder / "source");
  sql::Connection copy = open_test_db(folder / "copy");
  ASSERT_TRUE(prepare_next_list_id(copy));
  // A table name that would end the statement if it were written in bare.
  exec(
      source,
      R"(CREATE TABLE "odd"" name; DROP TABLE lists; --"(x); INSERT INTO "odd"" name; DROP TABLE lists; --" VALUES (1), (2))");
  exec(source,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, rows, cells, fingerprint) VALUES "
       "(1, 'B', '2024-01-01', 'day', '', '', 0, 0, 'f1'), (2, 'A', '2024-01-01', 'day', '', '', 9, 4, 'f2'), "
       "(3, 'A', '2024-02-01', 'day', '', '', 2, 6, 'f3')");
  ASSERT_TRUE(copy.attach((folder / "source" / kDatabaseFileName).string(), "src"));

  auto tables = read_table_definitions(source);
  ASSERT_TRUE(tables) << tables.error();
  const auto odd =
      std::find_if(tables->begin(), tables->end(), [](const SchemaDefinition& t) { return t.name.starts_with("odd"); });
  ASSERT_NE(odd, tables->end());
  EXPECT_EQ(count_table_rows(copy, CountedSchema::Source, odd->name), 2);
  EXPECT_EQ(count_table_rows(copy, CountedSchema::Source, "lists"), 3);
  EXPECT_EQ(count_table_rows(copy, CountedSchema::Copy, "lists"), 0);
  // A table missing from the chosen schema gives a failure, not a count of 0.
  EXPECT_FALSE(count_table_rows(copy, CountedSchema::Copy, odd->name));
  // The three lists are still there, so the DROP TABLE inside the odd name was read as part of the
  // name.
  EXPECT_EQ(rows(source, "SELECT count(*) FROM lists"), "3");

  // A carrier weighs its lists' cells, 4 + 6 = 10 for A, while a list weighs its rows, 9 and 2.
  // Zero counts as 1 in both, as B and list 1 show.
  EXPECT_EQ(*read_carrier_weights(source), (std::map<std::string, double, std::less<>>{{"A", 10}, {"B", 1}}));
  EXPECT_EQ(*read_list_weights(source), (std::vector<std::pair<std::int64_t, double>>{{1, 1}, {2, 9}, {3, 2}}));
  EXPECT_EQ(*query_text_column(source, "SELECT DISTINCT carrier FROM lists ORDER BY carrier"),
            (std::vector<std::string>{"A", "B"}));
  // With no places in the table both bounds are 0, which copy_cells takes as nothing to copy.
  EXPECT_EQ(*cell_id_bounds(source), (std::pair<std::int64_t, std::int64_t>{0, 0}));

  exec(copy,
       "INSERT INTO main.cell_detail_packs(carrier, cell, rows, data) VALUES ('A', '1', 2, x''), "
       "('A', '2', 3, x'')");
  exec(copy, "INSERT INTO main.cell_row_blocks(list_id, first_cell, rows, data) VALUES (1, '1', 7, x'')");
  // The blobs are empty, so these totals can only come from the rows columns: 2 + 3 = 5 here, and
  // 7 for the provenance.
  const PackedDetailTotals totals = *packed_detail_totals(copy);
  EXPECT_EQ(totals.packs, 2);
  EXPECT_EQ(totals.rows, 5);
  EXPECT_EQ(packed_provenance_total(copy), 7);
}

TEST(CompactionDictionaries, SampleStartsRunFromEmptyThroughDigitsToLetters) {
  const std::vector<std::string>& starts = dictionary_sample_starts();
  // One empty start, a hundred pairs of digits and four letters make 105.
  ASSERT_EQ(starts.size(), 105u);
  EXPECT_EQ(starts[0], "");
  EXPECT_EQ(starts[1], "00");
  EXPECT_EQ(starts[100], "99");
  EXPECT_EQ(std::vector<std::string>(starts.begin() + 101, starts.end()),
            (std::vector<std::string>{"a", "g", "n", "z"}));
}

// Rows that look like a carrier's other columns, `bytes` long each.
std::vector<std::string> value_samples(std::size_t count, std::size_t bytes) {
  // The fixed seed gives the same samples on each run.
  std::mt19937 random(7);
  std::vector<std::string> samples;
  for (std::size_t i = 0; i < count; ++i) {
    std::string sample = fmt::format(R"(["{}","Main St {}","LTE","{}")", random() % 90000, random() % 500,
                                     random() % 3 ? "macro" : "small");
    while (sample.size() < bytes) sample += fmt::format(",\"{}\"", random() % 1000);
    // Cuts off what the loop added beyond the size, so that count times bytes is the exact total
    // the limits below are tested with.
    sample.resize(bytes);
    samples.push_back(sample);
  }
  return samples;
}

TEST(CompactionDictionaries, TrainingNeedsEnoughSamplesAndBytes) {
  // 63,000 bytes are plenty, so it is the number of samples, one short of 64, that fails.
  EXPECT_FALSE(train_dictionary(value_samples(63, 1000), kPackDictionaryLimit));
  // Here the number is enough and the bytes are not: 91 × 82 + 9 × 81 = 8,191.
  std::vector<std::string> short_by_one = value_samples(100, 82);
  for (int i = 0; i < 9; ++i) short_by_one[i].resize(81);  // 8,191 bytes in all
  EXPECT_FALSE(train_dictionary(short_by_one, kPackDictionaryLimit));

  // 64 × 128 = 8,192 bytes meets both minimums exactly.
  const auto dictionary = train_dictionary(value_samples(64, 128), kDetailDictionaryLimit);
  ASSERT_TRUE(dictionary);
  EXPECT_GT(dictionary->size(), 0u);
  EXPECT_LE(dictionary->size(), 2048u);  // a quarter of the 8,192 bytes
  const auto capped = train_dictionary(value_samples(4000, 200), kDetailDictionaryLimit);
  ASSERT_TRUE(capped);
  EXPECT_LE(capped->size(), kDetailDictionaryLimit);
}

// The statement belongs to the connection. Declared after it, it is destroyed first.
struct BlocksFixture {
  sql::Connection db;
  sql::Statement insert;
};

BlocksFixture blocks_db(const std::string& name) {
  BlocksFixture f{open_test_db(fresh_dir(name)), {}};
  // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing.
  EXPECT_TRUE(prepare_next_list_id(f.db));
  f.insert = *f.db.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  return f;
}

// Feeds the entries one by one as the provenance stream does, flushing
// after each; answers the buffer sizes at which something was written.
std::vector<std::size_t> feed(BlocksFixture& f, RowEntryBuffer& buffer, const std::vector<RowEntry>& entries) {
  std::vector<std::size_t> flushed_at;
  for (const RowEntry& entry : entries) {
    buffer.entries.push_back(entry);
    buffer.list_id = 4;
    buffer.used = true;
    // Taken before the flush, which removes the written entries from the buffer.
    const std::size_t before = buffer.entries.size();
    auto written = flush_row_entries(4, buffer, f.insert, false);
    EXPECT_TRUE(written) << written.error();
    if (written && *written > 0) flushed_at.push_back(before);
  }
  return flushed_at;
}

TEST(CompactionRowEntries, FlushesAt2048KeepingTheLastCellBack) {
  BlocksFixture f = blocks_db("compaction-flush-distinct");
  RowEntryBuffer buffer;
  std::vector<RowEntry> entries;
  // The padded numbers make the cells sort by bytes in the order they are fed.
  for (int i = 0; i < 5000; ++i) entries.push_back({fmt::format("c{:05}", i), 0, 1, i});
  // Each flush writes 2,047 entries and keeps the newest cell's one back.
  EXPECT_EQ(feed(f, buffer, entries), (std::vector<std::size_t>{2048, 2048}));
  ASSERT_EQ(buffer.entries.size(), 906u);
  EXPECT_EQ(buffer.entries.front().cell, "c04094");
  // The final flush keeps nothing back: the 906 entries left become blocks of 512 and 394.
  EXPECT_EQ(flush_row_entries(4, buffer, f.insert, true), 2u);
  EXPECT_TRUE(buffer.entries.empty());
  // Each earlier flush cut its 2,047 entries into three blocks of 512 and one of 511, so 4 + 4 + 2
  // = 10.
  EXPECT_EQ(rows(f.db, "SELECT count(*), sum(rows) FROM cell_row_blocks WHERE list_id = 4"), "10|5000");
  EXPECT_EQ(rows(f.db, "SELECT first_cell, rows FROM cell_row_blocks WHERE first_cell IN ('c02047', 'c04094')"),
            "c02047|512\nc04094|512");
}

TEST(CompactionRowEntries, OneCellsEntriesWaitForTheNextCellAndLandInOneBlock) {
  BlocksFixture f = blocks_db("compaction-flush-one-cell");
  RowEntryBuffer buffer;
  std::vector<RowEntry> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back({"310", i, 1, i});
  // The newest cell is held back whole, and here it is the only one, so even 3,000 entries write
  // nothing. A cell's entries stay together although the block then grows far past 512 rows.
  EXPECT_TRUE(feed(f, buffer, entries).empty());
  // The next cell lets the whole run go, in one block.
  EXPECT_EQ(feed(f, buffer, {{"311", 0, 1, 1}}), (std::vector<std::size_t>{3001}));
  EXPECT_EQ(rows(f.db, "SELECT first_cell, rows FROM cell_row_blocks"), "310|3000");
  EXPECT_EQ(buffer.entries, (std::vector<RowEntry>{{"311", 0, 1, 1}}));
}

}  // namespace
}  // namespace zarvo::cell_site_db
