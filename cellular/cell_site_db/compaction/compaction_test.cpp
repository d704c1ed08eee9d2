/*
 * Runs whole compactions on small databases in fresh folders and compares what a reader sees
 * before and after. The fixture holds the folder, the cancel flag and the stage texts of the last
 * run; a test steers a run through the stage hook, which fires inside the compaction, and tells a
 * rebuild from a reuse by the recorded texts. Connections left open on purpose make the swap-in
 * fail and leave a checked new file behind, which the next run then takes or rebuilds. The last
 * test covers the connection count on its own.
 */
#include "cellular/cell_site_db/compaction/compaction.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_details.hpp"
#include "cellular/cell_site_db/compaction/record.hpp"
#include "cellular/cell_site_db/compaction/testing.hpp"
#include "cellular/cell_site_db/folder_status.hpp"
#include "cellular/cell_site_db/open_connections.hpp"
#include "cellular/cell_site_db/queries.hpp"
#include "platform/desktop/disk_space.hpp"
#include "shell/logs/logs.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::rows;

constexpr const char* kNoDatabase = "There is no cell site database in this folder to compact.";
// Expected whenever a run reaches the swap-in while a connection from open_test_db is still open
// on the folder. The new file then stays behind, checked and marked.
constexpr const char* kStillOpenLog =
    "The database's log file could not be cleared (the database is still open in the program). Close the cellular "
    "map, then choose Compact Database again: the copy already made is used.";

// Sorted because a directory is listed in no set order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The logs in a data folder of their own, and file operations that give up
// after a few quick tries.
class Compaction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shell::prepare_logs_dir(stores::testing::fresh_dir("compaction-data")); }
  // With the defaults, 120 tries a second apart, each run that is blocked on purpose would take
  // about two minutes before it gives up.
  void SetUp() override { set_file_retries({.tries = 3, .pause = std::chrono::milliseconds(1)}); }
  // Both settings outlive the fixture object, so they are put back before the next test starts.
  void TearDown() override {
    set_file_retries({});
    desktop::set_free_disk_bytes_probe({});
  }

  // A database folder holding two carriers' lists, no connection left open.
  fs::path make_database(const std::string& name) {
    // The source lists go beside the database folder, not into it, so compactions work on a folder
    // with nothing but database files.
    const fs::path root = stores::testing::fresh_dir(name);
    folder = root / "db";
    // Closes on return. Left open, it would block the swap-in of the compaction that follows.
    sql::Connection db = testing::open_test_db(folder);
    testing::add_market_list(db, folder, root / "lists", "att", "North");
    testing::add_market_list(db, folder, root / "lists", "tmo", "East", 40);
    return folder;
  }
  // Clears the stages first, so that rebuilt() speaks of this run alone. The cancel flag is not
  // reset here: a test that set it must clear it before the next run.
  Outcome<CompactResult> compact() {
    stages.clear();
    return compact_cell_site_db(folder.string(), cancel, [this](const StageProgress& p) {
      stages.push_back(p.stage);
      if (on_stage) on_stage(p);
    });
  }
  // Only a run that copies tables reports a stage beginning with "Copying"; putting a checked file
  // in place does not. Ask before the next compact(), which clears the texts.
  bool rebuilt() const {
    return std::any_of(stages.begin(), stages.end(), [](const std::string& s) { return s.starts_with("Copying"); });
  }
  fs::path file(const char* name) const { return folder / name; }
  // The new file must exist, as the result of the open is used without a test. The mark has the
  // form "{stamp}|checked", with the stamp that source_stamp gives for the database.
  std::string checked_mark() {
    auto copy = *sql::Connection::open(file(kCompactingFileName).string(), sql::kReadOnly);
    return rows(copy, "SELECT value FROM meta WHERE key = 'compacted_from'");
  }

  fs::path folder;
  std::atomic<bool> cancel{false};
  std::vector<std::string> stages;
  // Called after the stage is recorded, while the compaction waits for it, so a flag set here is
  // seen by the same run. It stays set for later runs until a test replaces it.
  std::function<void(const StageProgress&)> on_stage;
};

// What a reader of the database sees: the lists and some cells' columns.
std::string readable(const fs::path& folder) {
  // Closes its connection on return, so it can be called right before a compaction. The texts are
  // joined without separators, which is enough for comparing two results for equality.
  sql::Connection db = testing::open_test_db(folder);
  std::string all = to_json(*list_cell_site_lists(db)).dump();
  for (const auto& [carrier, cell] : {std::pair{"att", "5000"}, {"att", "5119"}, {"tmo", "5039"}, {"tmo", "5040"}})
    all += to_json(*cell_details_query(db, carrier, cell)).dump();
  return all;
}

TEST_F(Compaction, PacksTheDatabaseAndKeepsTheOriginalAsTheOldCopy) {
  make_database("compact-whole");
  const std::string before = readable(folder);
  // Taken in a lambda so that its connection is gone before the compaction begins.
  const std::string original = [&] {
    sql::Connection db = testing::open_test_db(folder);
    return testing::snapshot(db);
  }();
  // Measured after the connections are closed: SQLite writes a remaining log into the database's
  // file when the last one closes, which can change the length.
  const std::uint64_t size = fs::file_size(file(kDatabaseFileName));

  auto result = compact();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->cancelled);
  EXPECT_EQ(result->before_bytes, size);
  EXPECT_EQ(result->after_bytes, fs::file_size(file(kDatabaseFileName)));
  EXPECT_EQ(result->old_copy, fs::absolute(file(kOldCopyFileName)).string());
  EXPECT_EQ(result->packs, 160u);
  EXPECT_GT(result->details, 160u);
  EXPECT_EQ(result->rows, result->details);
  // Row blocks belong to one list each, so the two lists need at least one block apiece.
  EXPECT_EQ(result->blocks, 2u);
  EXPECT_EQ(stages.back(), "Putting the compacted database in place");
  EXPECT_FALSE(fs::exists(file(kCompactingFileName)));

  EXPECT_EQ(readable(folder), before);
  sql::Connection db = testing::open_test_db(folder);
  EXPECT_EQ(rows(db, "PRAGMA journal_mode"), "wal");
  // The two tables still exist but hold nothing, as their content now lies in the packs and row
  // blocks. The helper joins columns with a bar, hence "0|0".
  EXPECT_EQ(rows(db, "SELECT (SELECT count(*) FROM cell_details), (SELECT count(*) FROM cell_rows)"), "0|0");
  // Still open, this connection would keep the second compaction below from putting its file in
  // place.
  db.close();
  {
    auto old_copy = *sql::Connection::open(file(kOldCopyFileName).string(), sql::kReadOnly);
    EXPECT_EQ(testing::snapshot(old_copy), original);
  }
  const json keys = to_json(*result);
  std::vector<std::string> names;
  for (const auto& [key, value] : keys.items()) names.push_back(key);
  // The whole list of names is compared, so a field added to, dropped from or renamed in the
  // record fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"after_bytes", "before_bytes", "blocks", "cancelled", "details",
                                             "dictionaries", "old_copy", "packs", "rows", "seconds"}));

  // While the old copy is there no compaction runs; removing it answers its
  // length and takes its side files along.
  EXPECT_EQ(compact().error(),
            "A copy from the last time the database was compacted is still in its folder "
            "(cell-sites.before-compact.sqlite). Delete the old copy first.");
  // Read before the removal. The byte written to "-shm" next is not part of the expected answer,
  // which is the main file's length alone.
  const std::uint64_t old_size = fs::file_size(file(kOldCopyFileName));
  stores::testing::write_file(fs::path(file(kOldCopyFileName).string() + "-shm"), "x");
  EXPECT_EQ(remove_old_copy(folder.string()), old_size);
  EXPECT_FALSE(fs::exists(file(kOldCopyFileName)));
  EXPECT_FALSE(fs::exists(fs::path(file(kOldCopyFileName).string() + "-shm")));
  EXPECT_EQ(remove_old_copy(folder.string()), 0u);

  // A compaction of a compacted database reads its packs.
  auto again = compact();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->packs, 160u);
  EXPECT_EQ(readable(folder), before);
}

// The cases go in the order of the refusals: no database, too little room, then an answer about
// room that the system cannot give.
TEST_F(Compaction, RefusesWithoutADatabaseBesideAnOldCopyOrWithoutRoom) {
  folder = stores::testing::fresh_dir("compact-refusals");
  stores::testing::write_file(file(kOldCopyFileName), "old");
  // The lone old copy holds three bytes of text and has no new file beside it. The answer is the
  // missing database, not the refusal that asks to delete an old copy.
  EXPECT_EQ(compact().error(), kNoDatabase);

  fs::remove(file(kOldCopyFileName));
  // A sparse file stands for a database of 4,000,000,000 bytes; three
  // quarters of it must be free. The room is asked before anything opens it.
  {
    std::ofstream(file(kDatabaseFileName)) << "";
  }
  fs::resize_file(file(kDatabaseFileName), 4'000'000'000);
  std::vector<fs::path> asked;
  // Three quarters of 4,000,000,000 is 3,000,000,000. With 2,500,000,000 free the run is refused
  // for room; with exactly the needed amount it passes that check, so the limit is inclusive. It
  // fails all the same, since a file of zeros is no database.
  for (const auto& [free, refused] : {std::pair{2'500'000'000ull, true}, {3'000'000'000ull, false}}) {
    desktop::set_free_disk_bytes_probe([&, free = free](const fs::path& path) -> std::optional<std::uint64_t> {
      asked.push_back(path);
      return free;
    });
    const auto result = compact();
    ASSERT_FALSE(result);
    const std::string room =
        "The database is rewritten into a new file before the old one is set aside, and the drive does not have room "
        "for it: 2.5 GB free, about 3.0 GB needed. Free some space on the drive, or move the database to a drive "
        "with more room (Settings, Storage).";
    // The text carries the figures of the first pass. The second pass only has to fail with
    // something else.
    EXPECT_EQ(result.error() == room, refused) << result.error();
    EXPECT_FALSE(fs::exists(file(kCompactingFileName)));
    EXPECT_EQ(fs::file_size(file(kDatabaseFileName)), 4'000'000'000u);
  }
  // One question per run, each with the absolute path of the folder rather than of the database
  // file.
  EXPECT_EQ(asked, (std::vector<fs::path>{fs::absolute(folder), fs::absolute(folder)}));
  // A system that cannot tell means no check.
  desktop::set_free_disk_bytes_probe([](const fs::path&) { return std::optional<std::uint64_t>(); });
  EXPECT_EQ(compact().error().find("GB free"), std::string::npos);
}

TEST_F(Compaction, ACancelLeavesNoNewFileAndSaysSo) {
  make_database("compact-cancel");
  const std::string before = readable(folder);
  // During the rebuild, and once it is done but before the swap-in.
  for (const char* stage : {"Learning how", "Checking the compacted database against the original: 100%"}) {
    // The flag is still set from the pass before and would cancel this run at once.
    cancel = false;
    on_stage = [&](const StageProgress& p) {
      if (p.stage.starts_with(stage)) cancel = true;
    };
    auto result = compact();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->cancelled) << stage;
    EXPECT_EQ(result->before_bytes, fs::file_size(file(kDatabaseFileName)));
    // A single sum checks seven figures at once. Of the sizes only before_bytes is filled in for a
    // cancelled run.
    EXPECT_EQ(result->after_bytes + result->seconds + result->details + result->packs + result->rows + result->blocks +
                  result->dictionaries,
              0u);
    EXPECT_EQ(result->old_copy, "");
    EXPECT_EQ(fs::exists(file(kCompactingFileName)), false) << stage;
    EXPECT_EQ(fs::exists(file(kOldCopyFileName)), false) << stage;
  }
  cancel = false;
  EXPECT_EQ(readable(folder), before);
}

TEST_F(Compaction, ALeftoverNewFileIsRebuiltUnlessItWasCheckedForTheDatabaseAsItIs) {
  make_database("compact-leftovers");
  // One from a build that stopped: deleted with its journal and made again.
  stores::testing::write_file(file(kCompactingFileName), "half a database");
  stores::testing::write_file(fs::path(file(kCompactingFileName).string() + "-journal"), "x");
  {
    // A connection still open keeps the checked file from being put in place.
    sql::Connection reader = testing::open_test_db(folder);
    // The rebuild replaces the half-written file and passes its check, and only then does the open
    // reader stop the swap-in.
    EXPECT_EQ(compact().error(), kStillOpenLog);
    EXPECT_TRUE(rebuilt());
    EXPECT_FALSE(fs::exists(fs::path(file(kCompactingFileName).string() + "-journal")));
    ASSERT_TRUE(fs::exists(file(kCompactingFileName)));
    EXPECT_TRUE(checked_mark().ends_with("|checked"));
    // Written meanwhile, the database's file unchanged but its log not
    // empty: the checked file is stale and made again.
    exec(reader, "UPDATE lists SET label = 'changed' WHERE carrier = 'tmo'");
    // The update lies in the log while the stamp of the database's file still matches the mark.
    // The stamp alone would let the stale copy through, so a log with content must also count as a
    // change.
    EXPECT_EQ(compact().error(), kStillOpenLog);
    EXPECT_TRUE(rebuilt());
    auto kept = *sql::Connection::open(file(kCompactingFileName).string(), sql::kReadOnly);
    EXPECT_EQ(rows(kept, "SELECT label FROM lists WHERE carrier = 'tmo'"), "changed");
  }
  // The file changed since (the log was written into it): rebuilt once more.
  auto result = compact();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(rebuilt());
  EXPECT_EQ(result->packs, 160u);
  EXPECT_NE(readable(folder).find("changed"), std::string::npos);
}

TEST_F(Compaction, ACheckedNewFileIsPutInPlaceWithoutARebuildWhileTheStampHolds) {
  for (const bool touched : {false, true}) {
    make_database(fmt::format("compact-reuse-{}", touched));
    {
      sql::Connection reader = testing::open_test_db(folder);
      EXPECT_EQ(compact().error(), kStillOpenLog);
    }
    // Read before the file is touched, so it holds the stamp of the database as it was copied.
    const std::string mark = checked_mark();
    if (touched) {
      // The same second, another nanosecond.
      struct stat st{};
      ASSERT_EQ(::stat(file(kDatabaseFileName).c_str(), &st), 0);
      // utimensat takes the access time first and the modification time second; the access time is
      // passed back as it was.
      timespec times[2] = {st.st_atim, st.st_mtim};
      // The remainder keeps the value in range: 999,999,999 becomes 0 within the same second,
      // which still differs from the value before.
      times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
      ASSERT_EQ(::utimensat(AT_FDCWD, file(kDatabaseFileName).c_str(), times, 0), 0);
    }
    EXPECT_EQ(mark == source_stamp(file(kDatabaseFileName)) + "|checked", !touched);
    auto result = compact();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(rebuilt(), touched);
    // A reused file is not packed again, so its record shows 0 for the work done, against 160
    // packs after a rebuild.
    EXPECT_EQ(result->packs, touched ? 160u : 0u);
    EXPECT_EQ(result->details + result->rows + result->blocks + result->dictionaries == 0, !touched);
    EXPECT_TRUE(fs::exists(file(kOldCopyFileName)));
  }
}

TEST_F(Compaction, ALogStillHeldByAReaderKeepsTheCheckedFileForTheNextRun) {
  make_database("compact-held-log");
  // A reader that began after the write holds the log, though all of it is
  // in the database's file by now.
  auto writer = testing::open_test_db(folder);
  // Goes into the log first, so the reader below starts with log content to hold on to.
  exec(writer, "UPDATE lists SET label = 'later' WHERE carrier = 'att'");
  {
    auto reader = *sql::Connection::open(file(kDatabaseFileName).string(), sql::kReadOnly);
    exec(reader, "BEGIN; SELECT count(*) FROM lists;");
    // A passive checkpoint waits for nobody. The reader began after the write, so every page can
    // be copied into the database's file, but the log cannot be started afresh while the reader's
    // transaction lasts.
    exec(writer, "PRAGMA wal_checkpoint(PASSIVE)");
    // The writer is open too, yet the answer is about the held log and not kStillOpenLog.
    EXPECT_EQ(compact().error(),
              "The database is still being written to, so the compacted copy was not put in place. Close the "
              "cellular map and anything adding lists, then choose Compact Database again: the copy already made "
              "is used.");
    EXPECT_TRUE(fs::exists(file(kCompactingFileName)));
  }
  // The reader is gone by now and the log was already copied, so this close has nothing to add to
  // the database's file. The stamp holds and the checked file is used.
  writer.close();
  auto result = compact();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(rebuilt());
  EXPECT_EQ(result->packs, 0u);
  EXPECT_NE(readable(folder).find("later"), std::string::npos);
}

TEST_F(Compaction, TheSwapInWaitsForTheProgramsOwnConnectionsToClose) {
  make_database("compact-wait");
  // 400 tries 5 ms apart give about two seconds, well beyond the 100 ms after which the connection
  // is closed.
  set_file_retries({.tries = 400, .pause = std::chrono::milliseconds(5)});
  // Optional, so that the other thread can close the connection by resetting it.
  std::optional<sql::Connection> map = testing::open_test_db(folder);
  std::thread closer;
  on_stage = [&](const StageProgress& p) {
    if (p.stage == "Putting the compacted database in place")
      closer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        map.reset();
      });
  };
  auto result = compact();
  // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the program.
  closer.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::exists(file(kOldCopyFileName)));
}

TEST_F(Compaction, AnOriginalLeftOnlyAsTheOldCopyIsPutBackFirst) {
  make_database("compact-stranded");
  const std::string before = readable(folder);
  {
    sql::Connection reader = testing::open_test_db(folder);
    EXPECT_EQ(compact().error(), kStillOpenLog);
  }
  // As a swap-in leaves it when neither file could take the name.
  fs::rename(file(kDatabaseFileName), file(kOldCopyFileName));
  auto result = compact();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(rebuilt());
  EXPECT_EQ(readable(folder), before);
  // The old copy seen here comes from the new swap-in, which set the restored original aside
  // again.
  EXPECT_TRUE(fs::exists(file(kOldCopyFileName)));
}

TEST_F(Compaction, FailedSwapInsLeaveTheOriginalInPlace) {
  folder = stores::testing::fresh_dir("compact-swap-fails");
  {
    sql::Connection db = testing::open_test_db(folder);
  }
  // The new file is not there to be renamed: the original goes back.
  auto swapped = swap_in_compacted_db(file(kDatabaseFileName), file(kCompactingFileName), file(kOldCopyFileName));
  ASSERT_FALSE(swapped);
  EXPECT_EQ(
      swapped.error(),
      "The compacted database could not be put in place (No such file or directory (os error 2)); the original is "
      "back as it was.");
  EXPECT_TRUE(fs::exists(file(kDatabaseFileName)));
  // The original had been renamed to this name and was renamed back, so nothing may be left under
  // it.
  EXPECT_FALSE(fs::exists(file(kOldCopyFileName)));

  // Something takes the name once the original is set aside: neither file
  // can have it, and nothing is deleted.
  set_file_retries({.tries = 100, .pause = std::chrono::milliseconds(5)});
  std::thread taker([&] {
    while (fs::exists(file(kDatabaseFileName))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A regular file cannot be renamed onto a directory, so this blocks the way back for the
    // original as well.
    fs::create_directory(file(kDatabaseFileName));
  });
  swapped = swap_in_compacted_db(file(kDatabaseFileName), file(kCompactingFileName), file(kOldCopyFileName));
  taker.join();
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(),
            "The compacted database could not be put in place and the original could not be restored: it is in "
            "cell-sites.before-compact.sqlite.");
  EXPECT_TRUE(fs::is_regular_file(file(kOldCopyFileName)));
}

TEST_F(Compaction, DeletingADatabaseStopsAtTheFirstFileThatStays) {
  folder = stores::testing::fresh_dir("compact-delete");
  const fs::path db = file("some.sqlite");
  for (const char* suffix : {"", "-journal", "-shm"}) stores::testing::write_file(fs::path(db.string() + suffix), "x");
  // A directory with something in it cannot be removed like a file, so deletion gets stuck at the
  // third of the four names.
  fs::create_directories(fs::path(db.string() + "-wal") / "inside");
  auto deleted = delete_database_files(db);
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with(db.string() + "-wal could not be deleted: ")) << deleted.error();
  // The database and its journal are gone, while "-shm" comes after the stuck name and was not
  // reached.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"some.sqlite-shm", "some.sqlite-wal"}));
  fs::remove_all(fs::path(db.string() + "-wal"));
  // Two of the names no longer exist at this point: a missing file counts as deleted.
  EXPECT_TRUE(delete_database_files(db));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(CellSiteConnections, AreCountedPerFolderUntilClosed) {
  const fs::path folder = stores::testing::fresh_dir("counted-connections");
  EXPECT_EQ(open_cell_site_connections(folder), 0u);
  std::optional<sql::Connection> first = testing::open_test_db(folder / "db");
  // The added "." names the same folder, so both connections must land in one count.
  sql::Connection second = testing::open_test_db(folder / "db" / ".");
  EXPECT_EQ(open_cell_site_connections(folder / "db/"), 2u);
  // "other" is never created, so the path has to be reduced even where a part of it does not
  // exist.
  EXPECT_EQ(open_cell_site_connections(folder / "other" / ".." / "db"), 2u);
  fs::create_directory_symlink(folder / "db", folder / "link");
  EXPECT_EQ(open_cell_site_connections(folder / "link"), 2u);
  // Moved, the count goes with the handle.
  sql::Connection moved = std::move(*first);
  // Destroys the handle that was moved from, which must not lower the count a second time.
  first.reset();
  EXPECT_EQ(open_cell_site_connections(folder / "db"), 2u);
  moved.close();
  // Assigning an empty connection closes the held one, which must count down just as close() does.
  second = sql::Connection();
  EXPECT_EQ(open_cell_site_connections(folder / "db"), 0u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
