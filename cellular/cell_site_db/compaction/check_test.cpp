/*
 * Exercises the check of a compacted copy on databases built with the real packing steps. One
 * fixture holds both connections, the table definitions, the carriers and the packing counters, so
 * a test can damage the finished copy and run the check again against numbers taken before the
 * damage. The packing must therefore come first, then the tampering, then the check. A second,
 * smaller setup writes provenance rows straight into both databases and goes to the sample alone,
 * which shows which lists it reads as their number grows.
 */
#include "cellular/cell_site_db/compaction/check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/compaction/streams.hpp"
#include "cellular/cell_site_db/compaction/testing.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::rows;
using testing::blocks_of;
using testing::Databases;
using testing::open_databases;
using testing::packed_rows;

void add_list(Databases& d, const std::filesystem::path& folder, std::string carrier, std::string_view market) {
  testing::add_market_list(d.source, d.folder / "source", folder, std::move(carrier), market);
}

// Everything the check takes, kept together so that it can be repeated on the same pair of
// databases after a change to the copy or to the cancel flag.
struct Compacted {
  Databases d;
  std::vector<SchemaDefinition> tables;
  std::vector<std::string> carriers;
  // Set once at the end of compact(); later tampering leaves these numbers alone, which is how a
  // dropped pack or row block shows up as a shortfall.
  CompactionCounters counters;

  Outcome<> check() { return check_compacted_db(d.source, d.copy, tables, counters, carriers, d.cancel); }
};

// Lists added as the program adds them, then the copy made and packed the
// way the rebuild does it.
void compact(Compacted& c, const std::string& name) {
  // Returns nothing and fills `c` instead, because the ASSERT_ macros can only be used in a
  // function returning void.
  Databases& d = c.d;
  open_databases(d, name, false);
  const auto folder = stores::testing::fresh_dir(name + "-lists");
  add_list(d, folder, "att", "North");
  add_list(d, folder, "att", "South");
  add_list(d, folder, "tmo", "East");
  // An old list's values already packed, and a removed list's bits in them;
  // a row of where a cell came from not yet in the list's blocks.
  ASSERT_TRUE(later_tables_schema(d.source));
  ASSERT_TRUE(provenance_tables_schema(d.source));
  exec(d.source, "INSERT INTO cell_rows(list_id, cell, detail, source, row) VALUES (1, '6000', 0, 1, 99)");
  exec(d.source, "INSERT INTO removed_lists(list_id) VALUES (9)");
  // Bit n of `lists` stands for list n, lowest bit first: {0x00, 0x02} is byte 1, bit 1, so 8 + 1
  // = list 9, the removed one, and {0x08} is list 3, the tmo list. Packing drops "old", left with
  // no list, and keeps "kept".
  testing::insert_pack(d.source, "tmo", "2000",
                       {{.h = 1, .layout = 1, .lists = {0x00, 0x02}, .vals = R"(["old"])"},
                        {.h = 2, .layout = 1, .lists = {0x08}, .vals = R"(["kept"])"}});

  // Read after the schema calls above, so that tables they create are among those copied and
  // counted.
  c.tables = *read_table_definitions(d.source);
  for (const SchemaDefinition& table : tables_to_count(c.tables)) {
    if (!*cell_site_db_table_exists(d.copy, table.name)) exec(d.copy, table.sql);
    const std::string quoted = sql::quote_identifier(table.name);
    // Emptied first, so rows the copy may already hold neither clash with the source's nor add to
    // the count.
    exec(d.copy, fmt::format("DELETE FROM main.{0}; INSERT INTO main.{0} SELECT * FROM src.{0}", quoted));
  }
  c.carriers = *query_text_column(d.source, "SELECT DISTINCT carrier FROM lists ORDER BY carrier");
  // The dictionaries come before the packing, whose compressor is prepared from them.
  auto learned = learn_dictionaries(d.source, d.copy, c.carriers,
                                    {.details = *has_cell_details_table(d.source), .packs = true}, d.cancel);
  ASSERT_TRUE(learned) << learned.error();
  CompressionDictionaries compressor = *prepare_pack_compressor(learned->pack);
  const auto carrier_weights = *read_carrier_weights(d.source);
  auto packed = pack_carriers_rows(d.source, d.copy, compressor,
                                   {.tables = {.details = true, .packs = true},
                                    .carrier_weights = &carrier_weights,
                                    .reporter = &d.reporter,
                                    .cancel = &d.cancel});
  ASSERT_TRUE(packed) << packed.error();
  const auto list_weights = *read_list_weights(d.source);
  auto provenance =
      pack_provenance(d.source, d.copy, {.list_weights = list_weights, .reporter = &d.reporter, .cancel = &d.cancel});
  ASSERT_TRUE(provenance) << provenance.error();
  // Taken from what the packing steps report rather than queried from the copy, so the check
  // compares two independent counts.
  c.counters = {packed->packs, packed->rows, provenance->entries};
}

// Replaces the copy's pack of a cell by the same rows changed by `change`.
void repack(Compacted& c, std::string_view carrier, std::string_view cell,
            const std::function<void(std::vector<DetailEntry>&)>& change) {
  // Reads the rows back, changes them and packs them again with the copy's own dictionaries, so
  // the new blob still unpacks. Only `data` is updated; a change that adds or removes no row
  // leaves the totals as they were, and the difference is left for the sample to find.
  std::vector<DetailEntry> entries = packed_rows(c.d.copy, carrier, cell);
  // The changes passed in use front() and back(), which need at least one row.
  ASSERT_FALSE(entries.empty());
  change(entries);
  CompressionDictionaries dictionaries = *load_compression_dictionaries(c.d.copy);
  const Bytes data = *pack_detail_values(dictionaries, carrier, entries);
  auto update = *c.d.copy.prepare("UPDATE main.cell_detail_packs SET data = ?1 WHERE carrier = ?2 AND cell = ?3");
  ASSERT_TRUE(update.bind_blob(1, data));
  ASSERT_TRUE(update.bind(2, carrier));
  ASSERT_TRUE(update.bind(3, cell));
  ASSERT_TRUE(update.run());
}

TEST(CompactionCheck, AFaithfulCopyPasses) {
  Compacted c;
  compact(c, "compaction-check-faithful");
  // The second check() runs only if the first fails, since a streamed message is evaluated on
  // failure alone.
  EXPECT_TRUE(c.check()) << c.check().error();
  EXPECT_GT(c.counters.packs_written, 240u);
  // The old pack's row of the removed list is gone from the copy too.
  EXPECT_EQ(packed_rows(c.d.copy, "tmo", "2000").size(), 1u);
  // Dictionaries were stored in the copy itself, where repack() loads them from.
  EXPECT_EQ(rows(c.d.copy, "SELECT count(*) > 0 FROM main.pack_dicts"), "1");
  // The same copy has just passed, so the error can come only from the flag.
  c.d.cancel = true;
  EXPECT_EQ(c.check().error(), "Canceled.");
}

TEST(CompactionCheck, TamperedCopiesFailWithWhatDiffers) {
  const std::string not_read_alike =
      "Cell 5000's rows read differently in the compacted database: it was not put in place.";
  struct Case {
    const char* name;
    std::function<void(Compacted&)> tamper;
    // A function, not a text, because the numbers in most messages are known only once the
    // databases are built.
    std::function<std::string(Compacted&)> expected;
  };
  // The check ends at its first difference, so a case must disturb nothing that is compared
  // earlier than its target. The first three change a count or a total; the last three keep the
  // number of rows and so get as far as the sample. The added zero byte names no further list, yet
  // the copy must still be refused.
  const std::vector<Case> cases = {
      {"a place dropped",
       [](Compacted& c) { exec(c.d.copy, "DELETE FROM main.cells WHERE id = (SELECT max(id) FROM main.cells)"); },
       [](Compacted& c) {
         const std::string count = rows(c.d.copy, "SELECT count(*) FROM src.cells");
         return fmt::format("The compacted database's cells has {} rows, the original {}: it was not put in place.",
                            std::stoi(count) - 1, count);
       }},
      {"a pack dropped",
       [](Compacted& c) {
         // This pack holds just the "kept" row, hence the expected total of one less than was
         // packed.
         exec(c.d.copy, "DELETE FROM main.cell_detail_packs WHERE carrier = 'tmo' AND cell = '2000'");
       },
       [](Compacted& c) {
         return fmt::format("The compacted database holds {} of the {} rows packed: it was not put in place.",
                            c.counters.rows_packed - 1, c.counters.rows_packed);
       }},
      {"a row block dropped",
       [](Compacted& c) {
         exec(c.d.copy,
              "DELETE FROM main.cell_row_blocks WHERE (list_id, first_cell) = "
              "(SELECT list_id, first_cell FROM main.cell_row_blocks ORDER BY list_id DESC LIMIT 1)");
       },
       [](Compacted& c) {
         // Queried after the block is gone, so the sum is what the check itself finds in the copy.
         return fmt::format(
             "The compacted database holds {} of the {} rows of where cells came from: it was not put in place.",
             rows(c.d.copy, "SELECT sum(rows) FROM main.cell_row_blocks"), c.counters.provenance_entries);
       }},
      {"one byte of a cell's values",
       [](Compacted& c) { repack(c, "att", "5000", [](auto& rows) { rows.front().vals.back() = '}'; }); },
       [&](Compacted&) { return not_read_alike; }},
      {"a trailing zero byte on a bit set",
       [](Compacted& c) { repack(c, "att", "5000", [](auto& rows) { rows.back().lists.push_back(0); }); },
       [&](Compacted&) { return not_read_alike; }},
      {"another row for a cell's entry",
       [](Compacted& c) {
         // Row 99, inserted for cell 6000 in compact(), becomes 100 here. The entries stay equal
         // in number, so the total still agrees, but the source's entry has no match and is
         // reported as missing.
         std::vector<RowEntry> entries = blocks_of(c.d.copy, 1);
         for (RowEntry& entry : entries) {
           if (entry.cell == "6000") entry.row += 1;
         }
         // All blocks of list 1 go, as the changed entries are written back as a single block.
         exec(c.d.copy, "DELETE FROM main.cell_row_blocks WHERE list_id = 1");
         auto insert = *c.d.copy.prepare(
             "INSERT INTO main.cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
         ASSERT_TRUE(encode_row_block(insert, 1, entries));
       },
       [](Compacted&) {
         return std::string(
             "Where cell 6000 came from is missing from the compacted database: it was not put in place.");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Built afresh for each case, so no damage carries over to the next.
    Compacted c;
    compact(c, fmt::format("compaction-check-{}", test.name));
    test.tamper(c);
    const auto checked = c.check();
    // Stops here if the check passed, as there is then no error to read below.
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), test.expected(c));
  }
}

// Lists 1 to `lists`, each with one provenance row of its own cell; the
// copy has the blocks of every list but `missing`.
Outcome<> check_lists(const std::string& name, int lists, int missing) {
  Databases d;
  open_databases(d, name);
  // One transaction on each side spares a commit for every insert.
  exec(d.source, "BEGIN");
  exec(d.copy, "BEGIN");
  auto insert = *d.copy.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  for (int id = 1; id <= lists; ++id) {
    exec(d.source, fmt::format("INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) "
                               "VALUES ({0}, 'att', '2026-06', 'month', '', '', 'f{0}')",
                               id));
    exec(d.source,
         fmt::format("INSERT INTO cell_rows(list_id, cell, detail, source, row) VALUES ({0}, 'c{0}', 0, 1, 2)", id));
    // The same cell, detail, source and row as inserted into the source above; they must stay
    // equal, or a list that is not missing would fail too.
    const std::vector<RowEntry> entries = {{fmt::format("c{}", id), 0, 1, 2}};
    if (id != missing) {
      // EXPECT_ rather than ASSERT_, which cannot be used in a function that returns a value.
      EXPECT_TRUE(encode_row_block(insert, id, entries));
    }
  }
  // Committed before the check, because other connections cannot see the rows until then.
  exec(d.source, "COMMIT");
  exec(d.copy, "COMMIT");
  // Goes straight to the sample: the full check would already stop at the total of provenance
  // rows, whichever list was missing.
  return verify_compacted_db(d.source, d.copy, {});
}

// At 79 lists the gap at list 2 is found. At 80 every second list is read, 1, 3, 5 and on, so a
// gap at 2 passes and one at 3 is found. At 120 a gap at 5 passes, which a step of two would have
// caught, so the step has grown.
TEST(CompactionCheck, ProvenanceSamplesEveryListBelow80AndEveryKthFromThere) {
  const std::string missing_2 =
      "Where cell c2 came from is missing from the compacted database: it was not put in place.";
  EXPECT_EQ(check_lists("compaction-check-79", 79, 2).error(), missing_2);
  EXPECT_TRUE(check_lists("compaction-check-80-skipped", 80, 2));
  EXPECT_EQ(check_lists("compaction-check-80-sampled", 80, 3).error(),
            "Where cell c3 came from is missing from the compacted database: it was not put in place.");
  EXPECT_TRUE(check_lists("compaction-check-120", 120, 5));
  // With no lists there is nothing to sample, and that counts as a pass; ids start at 1, so a
  // `missing` of 0 names none.
  EXPECT_TRUE(check_lists("compaction-check-empty", 0, 0));
}

}  // namespace
}  // namespace zarvo::cell_site_db
