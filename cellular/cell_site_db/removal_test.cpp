/*
 * Runs list removal and the cancel watcher against SQLite databases in new directories. The
 * removal tests fill a database with SQL, call Removal::remove or run_remove_job, and compare what
 * the tables then hold; Removal::stages collects the reported stages. The watcher tests call
 * run_with_cancel_watch directly and measure time, with bounds far below the delay they guard
 * against.
 */
#include "cellular/cell_site_db/removal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using namespace std::chrono_literals;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;
using testing::snapshot;

// The tables that list intake makes for the cells' other columns.
constexpr const char* kDetailTables = R"(
CREATE TABLE detail_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE cell_details (carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL, layout INTEGER NOT NULL,
  vals TEXT NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
)";

// att holds lists 1 ("June") and 2, tmobile list 3. Bit 1 is list 1's in
// every set, also in tmobile's rows, which a removal of list 1 must leave.
constexpr const char* kTwoCarriers = R"(
INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES
  (1, 'att', '2024-06', 'month', 'June', 'a', 'f1'),
  (2, 'att', '2024-07', 'month', 'July', 'a', 'f2'),
  (3, 'tmobile', '2024-06', 'month', 'T', 'a', 'f3');
INSERT INTO list_files(list_id, path, sha256, size) VALUES (1, 'june.csv', 's', 1), (2, 'july.csv', 's', 1);
INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) VALUES
  ('att', 'both', 'lte', 1, 1, 1, x'06'),
  ('att', 'june', 'lte', 1, 1, 2, x'0200'),
  ('att', 'july', 'lte', 1, 1, 3, x'04'),
  ('tmobile', 'other', 'lte', 1, 1, 4, x'0a');
INSERT INTO detail_lists VALUES (1), (2), (3);
INSERT INTO detail_layouts VALUES (1, '["A"]'), (2, '["B"]'), (3, '["C"]'), (4, '["D"]');
INSERT INTO cell_details VALUES
  ('att', 'both', 1, 1, '["x"]', x'06'),
  ('att', 'june', 2, 2, '["y"]', x'02'),
  ('tmobile', 'other', 4, 2, '["z"]', x'0a');
)";

// Goes in after the two schema calls, which make the tables it does not create itself. Rows of
// list 2 stand beside those of list 1, so a DELETE that took too much would show. Dictionary 2
// hangs on layout 4, which nothing uses; layout 3 is kept in use by pack_layouts alone.
constexpr const char* kLaterRows = R"(
INSERT INTO pack_layouts VALUES (3);
INSERT INTO detail_dicts VALUES (1, 1, x'01'), (2, 4, x'02'), (3, 3, x'03');
INSERT INTO cell_row_blocks VALUES (1, 'a', 1, x'00'), (2, 'a', 1, x'00');
CREATE TABLE cell_sources (list_id INTEGER NOT NULL, cell TEXT NOT NULL);
INSERT INTO cell_sources VALUES (1, 'june'), (2, 'july');
INSERT INTO row_lists VALUES (1), (2);
INSERT INTO row_sources VALUES (1, 1, 1, ''), (2, 2, 2, '');
INSERT INTO cell_rows VALUES (1, 'june', 1, 1, 1), (2, 'july', 1, 2, 1);
)";

struct Removal {
  sql::Connection db;
  std::vector<std::string> stages;

  // Runs remove_list with a flag fixed for the whole call. With cancelled set, either the watcher
  // interrupts a statement or the look before the commit catches it; both give the same answer.
  // Stages of later calls are added to those already there.
  Outcome<> remove(std::int64_t id, bool cancelled = false) {
    const std::atomic<bool> cancel{cancelled};
    return remove_list(
        db, id, cancel,
        [&](const StageProgress& progress) {
          EXPECT_EQ(progress.file, "");
          EXPECT_EQ(progress.rows + progress.cells + progress.bytes_done + progress.bytes_total, 0u);
          stages.push_back(progress.list + ": " + progress.stage);
        },
        10ms);
  }
};

Removal full_database(const std::string& name) {
  Removal removal{open_test_db(fresh_dir(name)), {}};
  exec(removal.db, kDetailTables);
  exec(removal.db, kTwoCarriers);
  EXPECT_TRUE(later_tables_schema(removal.db));
  EXPECT_TRUE(provenance_tables_schema(removal.db));
  exec(removal.db, kLaterRows);
  return removal;
}

TEST(ListRemoval, ClearsTheBitAndDeletesWhatNoOtherListHolds) {
  Removal r = full_database("remove-one-of-two");
  ASSERT_TRUE(r.remove(1));
  EXPECT_EQ(r.stages, (std::vector<std::string>{
                          "June: Taking the list off its cells", "June: Removing the places no other list holds",
                          "June: Taking the list off the cells' other columns",
                          "June: Removing the other columns no other list holds", "June: Removing the list"}));
  // List 1 is bit 1, value 02. For "both", x'06' without it leaves 04. The set of "june", x'0200',
  // has no bit left, its zero second byte counting for nothing, so the place goes. tmobile's x'0a'
  // has bit 1 too but belongs to another carrier.
  EXPECT_EQ(rows(r.db, "SELECT carrier, cell, hex(lists) FROM cells ORDER BY id"),
            "att|both|04\natt|july|04\ntmobile|other|0A");
  EXPECT_EQ(rows(r.db, "SELECT carrier, cell, layout, hex(lists) FROM cell_details ORDER BY carrier, cell"),
            "att|both|1|04\ntmobile|other|2|0A");
  // Layout 2 is still used by tmobile, 3 by a pack; 4 is used by nothing
  // and goes with its dictionary.
  EXPECT_EQ(rows(r.db, "SELECT id FROM detail_layouts ORDER BY id"), "1\n2\n3");
  // Dictionary 2 named layout 4, so it goes only if the layouts are pruned first.
  EXPECT_EQ(rows(r.db, "SELECT id, layout FROM detail_dicts ORDER BY id"), "1|1\n3|3");
  EXPECT_EQ(rows(r.db, "SELECT list_id FROM detail_lists ORDER BY list_id"), "2\n3");
  EXPECT_EQ(rows(r.db, "SELECT count(*) FROM removed_lists"), "0");
  // A single "2" says both that list 1's rows are gone and that list 2's are still there.
  for (const char* table : {"cell_sources", "cell_rows", "cell_row_blocks", "row_sources", "row_lists", "list_files"})
    EXPECT_EQ(rows(r.db, fmt::format("SELECT DISTINCT list_id FROM {}", table)), "2") << table;
  EXPECT_EQ(rows(r.db, "SELECT id FROM lists ORDER BY id"), "2\n3");
}

TEST(ListRemoval, PackedRowsStayAsTheyAreAndTheIdIsRecorded) {
  Removal r = full_database("remove-packed");
  // The removal asks only whether a carrier has a pack row, so the data is compared here but not
  // read by it.
  exec(r.db, "INSERT INTO cell_detail_packs VALUES ('att', 'both', 1, x'0301020304'), ('tmobile', 'other', 1, x'09')");
  const std::string packs = rows(r.db, "SELECT carrier, cell, rows, hex(data) FROM cell_detail_packs ORDER BY 1");
  ASSERT_TRUE(r.remove(1));
  EXPECT_EQ(rows(r.db, "SELECT list_id FROM removed_lists"), "1");
  EXPECT_EQ(rows(r.db, "SELECT carrier, cell, rows, hex(data) FROM cell_detail_packs ORDER BY 1"), packs);
  EXPECT_EQ(rows(r.db, "SELECT carrier, cell FROM cell_details ORDER BY 1, 2"), "att|both\ntmobile|other");

  // A carrier without packs records nothing, even beside one with packs.
  exec(r.db, "DELETE FROM cell_detail_packs WHERE carrier = 'tmobile'");
  ASSERT_TRUE(r.remove(3));
  EXPECT_EQ(rows(r.db, "SELECT list_id FROM removed_lists"), "1");
  // x'0a' is bits 1 and 3. Taking off 3 leaves 02, so the place stays, although list 1 was att's
  // and is gone: a set is judged by its bits alone.
  EXPECT_EQ(rows(r.db, "SELECT hex(lists) FROM cells WHERE carrier = 'tmobile'"), "02");
}

TEST(ListRemoval, ADatabaseWithoutOtherColumnsGetsTheLaterTables) {
  Removal r{open_test_db(fresh_dir("remove-plain")), {}};
  // The verizon row has bit 1 set as well, so it shows whether the removal keeps to the list's
  // carrier.
  exec(r.db,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
       "(1, 'att', '2024-06', 'month', 'Only', 'a', 'f1');"
       "INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) VALUES ('att', 'c', 'lte', 1, 1, 1, x'02'),"
       "('verizon', 'c', 'lte', 1, 1, 1, x'02')");
  ASSERT_TRUE(r.remove(1));
  EXPECT_EQ(r.stages,
            (std::vector<std::string>{"Only: Taking the list off its cells",
                                      "Only: Removing the places no other list holds", "Only: Removing the list"}));
  EXPECT_EQ(rows(r.db, "SELECT carrier, hex(lists) FROM cells"), "verizon|02");
  // Five names are asked for and four expected: the removal makes the later and provenance tables
  // but not cell_details.
  EXPECT_EQ(rows(r.db,
                 "SELECT count(*) FROM sqlite_master WHERE name IN ('removed_lists', 'cell_row_blocks', "
                 "'cell_rows', 'row_lists', 'cell_details')"),
            "4");
  EXPECT_EQ(rows(r.db, "SELECT count(*) FROM lists"), "0");
}

TEST(ListRemoval, AnythingButACommitLeavesTheDatabaseAsItWas) {
  // No such list; the cancel seen after the last statement; a statement that
  // fails half way (intake's list table of the other columns is missing).
  struct Case {
    const char* name;
    std::int64_t id;
    bool cancelled;
    const char* drop;
    Outcome<> want;
  } cases[] = {
      {"remove-missing", 9, false, "", {}},
      {"remove-cancelled", 1, true, "", std::unexpected(std::string("Canceled."))},
      {"remove-failing", 1, false, "DROP TABLE detail_lists",
       std::unexpected(std::string("no such table: detail_lists"))},
  };
  for (const auto& c : cases) {
    Removal r{open_test_db(fresh_dir(c.name)), {}};
    exec(r.db, kDetailTables);
    exec(r.db, kTwoCarriers);
    if (*c.drop) exec(r.db, c.drop);
    // Taken after the drop, so that the drop itself does not count as a change.
    const std::string before = snapshot(r.db);
    // In the last case cells and cell_details are already changed when the DELETE on detail_lists
    // fails, so the rollback has real work to undo.
    EXPECT_EQ(r.remove(c.id, c.cancelled), c.want) << c.name;
    // Autocommit is off inside an open transaction, so this shows that none was left behind.
    EXPECT_TRUE(r.db.autocommit()) << c.name;
    EXPECT_EQ(snapshot(r.db), before) << c.name;
  }
}

TEST(ListRemoval, TheRemoveJobSaysWhetherItWasCancelled) {
  Removal r = full_database("remove-job");
  const std::atomic<bool> cancel{true};
  const StageReporter quiet = [](const StageProgress&) {};
  // The flag is set before the job starts, and the cancel comes back as a value, not as an error.
  // The three lists still there show the rollback.
  EXPECT_EQ(run_remove_job(r.db, 1, cancel, quiet), json({{"cancelled", true}}));
  EXPECT_EQ(rows(r.db, "SELECT count(*) FROM lists"), "3");
  const std::atomic<bool> go_on{false};
  EXPECT_EQ(run_remove_job(r.db, 1, go_on, quiet), json({{"cancelled", false}}));
  // The second run finds no list 1 and still succeeds, so repeating a finished job is no error.
  EXPECT_EQ(run_remove_job(r.db, 1, go_on, quiet), json({{"cancelled", false}}));
  exec(r.db, "DROP TABLE detail_lists");
  // A failure without a cancel keeps its own text and stays an error.
  EXPECT_EQ(run_remove_job(r.db, 2, go_on, quiet), std::unexpected(std::string("no such table: detail_lists")));
}

// A statement that runs for minutes unless it is interrupted.
constexpr const char* kSlowCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) SELECT count(*) FROM n";

TEST(CancelWatch, InterruptsTheRunningStatementOnceCancelled) {
  sql::Connection db = open_test_db(fresh_dir("cancel-watch"));
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    // The pause lets the count get under way, since the watcher interrupts once and an interrupt
    // with no statement running stops nothing.
    std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto counted = run_with_cancel_watch(
      db, cancel,
      [&]() -> Outcome<std::int64_t> {
        auto count = db.query_int64(kSlowCount);
        if (!count) return sql_failure(count.error());
        return *count;
      },
      10ms);
  canceller.join();
  // run_with_cancel_watch hands back the operation's own error; it is remove_list that turns it
  // into "Canceled.".
  EXPECT_EQ(counted, std::unexpected(std::string("interrupted")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The interruption ended with that statement.
  EXPECT_EQ(db.query_int64("SELECT 7"), 7);
}

TEST(CancelWatch, AnOperationThatEndsDoesNotWaitOutThePoll) {
  sql::Connection db = open_test_db(fresh_dir("cancel-watch-done"));
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  // With a poll of one hour, the join inside the call would last that long unless set() wakes the
  // watcher.
  EXPECT_EQ(run_with_cancel_watch(db, cancel, [&]() -> Outcome<int> { return 3; }, 1h), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10min);
}

}  // namespace
}  // namespace zarvo::cell_site_db
