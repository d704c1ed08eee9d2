/*
 * Checks the steps that merges of different kinds of store share, using real SQLite files in a
 * fresh directory for each test. Path resolution and copying are judged by their results and by
 * which files lie in the directory afterwards. Attaching, table lookup and column matching go
 * through a fixture whose one connection writes the incoming store itself, so no copy is involved
 * there. Query results are compared as text, with "|" between columns and a newline between rows.
 */
#include "stores/merge_frame.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "stores/merge_testing.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::exec;
using testing::file_names;
using testing::fresh_dir;
using testing::open_store;
using testing::rows;
using testing::write_file;
namespace fs = std::filesystem;

// A link and a path through ".." must end at the same file name, because merges tell "the same
// store" from "another store" by these paths. The last case has a NUL after the name of an
// existing file: cut off at the NUL it would resolve, so it must fail as an invalid argument. The
// explicit length 2 is what keeps that NUL in the string.
TEST(ResolveStorePath, GivesTheAbsoluteFinalPathOfAnExistingFile) {
  const fs::path dir = fresh_dir("resolve");
  write_file(dir / "store.sqlite", "");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "store.sqlite", dir / "sub" / "link.sqlite");
  // Made canonical as well, since the test directory may itself be reached through a link.
  const std::string final_path = fs::canonical(dir / "store.sqlite").string();
  struct Case {
    std::string path;
    std::string resolved;  // or the error text after "error: "
  } cases[] = {
      {(dir / "store.sqlite").string(), final_path},
      {(dir / "sub" / ".." / "store.sqlite").string(), final_path},
      {(dir / "sub" / "link.sqlite").string(), final_path},
      {(dir / "missing.sqlite").string(), "error: No such file or directory (os error 2)"},
      {(dir / "store.sqlite").string() + std::string("\0x", 2), "error: Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_store_path(c.path);
    // The "error: " prefix keeps a failure text from passing for a path.
    EXPECT_EQ(resolved ? *resolved : "error: " + resolved.error(), c.resolved) << c.path;
  }
}

// Markers already at the end of the name are all dropped before a new one is added, so merging a
// merged store again does not lengthen its name:
// "calls-merged-0123456789ab-merged-ba9876543210.sqlite" gives "calls-merged-" and 12 new digits.
// Of "archive.tar.db" just the last extension goes, and ".hidden" counts as a name without one.
TEST(CopyStoreForMerge, NamesTheCopyAfterTheIncomingStoreWithOneMarker) {
  const fs::path dir = fs::canonical(fresh_dir("copy-names"));
  create_store(dir / "existing.sqlite", "records");
  struct Case {
    const char* incoming;
    const char* copy_base;  // the copy's name up to the marker
  } cases[] = {
      {"calls.sqlite", "calls"},
      {"calls-merged-0123456789ab.sqlite", "calls"},
      {"calls-merged-0123456789ab-merged-ba9876543210.sqlite", "calls"},
      {"-merged-0123456789ab.sqlite", ""},
      {"archive.tar.db", "archive.tar"},
      {"noextension", "noextension"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    create_store(dir / c.incoming, "records");
    auto copy = copy_store_for_merge((dir / "existing.sqlite").string(), (dir / c.incoming).string());
    ASSERT_TRUE(copy) << copy.error();
    const fs::path copy_path(*copy);
    EXPECT_EQ(copy_path.parent_path(), dir);
    // The match must cover the whole file name, so a marker left over from the incoming name fails
    // it.
    const std::regex shape(std::string(c.copy_base) + "-merged-[0-9a-f]{12}\\.sqlite");
    EXPECT_TRUE(std::regex_match(copy_path.filename().string(), shape)) << c.incoming << " -> " << *copy;
    EXPECT_TRUE(fs::exists(copy_path));
  }
}

// The mark goes on the value of `owner_key` alone; `other` holds the same text and stays as it is.
// A value already marked, in upper or lower case, is not marked again, and an empty one becomes
// just "merged:". A store without `store_meta` is still copied.
TEST(CopyStoreForMerge, MarksTheCopysOwnerKeyOnce) {
  struct Case {
    const char* meta;  // rows for store_meta, or nullptr for a store without the table
    const char* marked;
  } cases[] = {
      {"('owner_key', 'acct:7'), ('other', 'acct:7')", "other|acct:7\nowner_key|merged:acct:7"},
      {"('owner_key', 'merged:acct:7')", "owner_key|merged:acct:7"},
      {"('owner_key', 'MERGED:acct:7')", "owner_key|MERGED:acct:7"},
      {"('owner_key', '')", "owner_key|merged:"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    auto pair = testing::merge_pair("copy-marks", "records");
    if (c.meta)
      exec(pair.incoming_db, std::string("INSERT INTO store_meta VALUES ") + c.meta);
    else
      exec(pair.incoming_db, "DROP TABLE store_meta");
    exec(pair.incoming_db, "INSERT INTO records(bucket, identity, payload) VALUES ('b', 'i', '{}')");
    pair.close();
    // Taken once the pair is closed, so that the later dump can differ only by what the copying
    // did.
    const std::string before = testing::dump_at(pair.incoming);

    auto copy = copy_store_for_merge(fs::canonical(pair.existing).string(), fs::canonical(pair.incoming).string());
    ASSERT_TRUE(copy) << copy.error();
    sqlite::Connection db = open_store(*copy);
    EXPECT_EQ(rows(db, "SELECT bucket, identity FROM records"), "b|i");
    if (c.meta) {
      EXPECT_EQ(rows(db, "SELECT key, value FROM store_meta ORDER BY key"), c.marked) << c.meta;
    }
    EXPECT_EQ(testing::dump_at(pair.incoming), before) << "the incoming store itself is never marked";
  }
}

// Marking must be skipped along with the copying, or the store's own key would turn from "k" into
// "merged:k".
TEST(CopyStoreForMerge, TheSameStoreOnBothSidesIsNotCopied) {
  auto pair = testing::merge_pair("copy-same", "records");
  exec(pair.incoming_db, "INSERT INTO store_meta VALUES ('owner_key', 'k')");
  pair.close();
  const std::string path = fs::canonical(pair.incoming).string();
  auto copy = copy_store_for_merge(path, path);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, path);
  EXPECT_EQ(file_names(pair.dir), (std::vector<std::string>{"existing.sqlite", "incoming.sqlite"}));
  sqlite::Connection db = open_store(path);
  EXPECT_EQ(rows(db, "SELECT value FROM store_meta"), "k");
}

// Committed rows that no checkpoint has moved into the database file yet
// live only in the "-wal" file beside it.
TEST(CopyStoreForMerge, KeepsRowsThatStillSitInTheWriteAheadLog) {
  auto pair = testing::merge_pair("copy-wal", "records");
  // With automatic checkpoints off, the commit below leaves its rows in the log. The pair also
  // stays open during the copy, because closing the last connection to a store makes SQLite
  // checkpoint it.
  exec(pair.incoming_db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
  exec(pair.incoming_db, "INSERT INTO records(bucket, identity, payload) VALUES ('b', '1', '{}'), ('b', '2', '{}')");
  ASSERT_TRUE(fs::exists(pair.dir / "incoming.sqlite-wal"));

  // The fixture is worth something only when the main file alone lacks them.
  fs::copy_file(pair.incoming, pair.dir / "main-file-only.bin");
  {
    // SQLite looks for a log named after the database file, so under this other name it sees the
    // main file's pages alone: the table, but none of the rows.
    sqlite::Connection plain = open_store(pair.dir / "main-file-only.bin");
    EXPECT_EQ(rows(plain, "SELECT COUNT(*) FROM records"), "0");
  }

  auto copy = copy_store_for_merge(fs::canonical(pair.existing).string(), fs::canonical(pair.incoming).string());
  ASSERT_TRUE(copy) << copy.error();
  sqlite::Connection db = open_store(*copy);
  EXPECT_EQ(rows(db, "SELECT identity FROM records ORDER BY identity"), "1\n2");
}

TEST(CopyStoreForMerge, AStoreThatCannotBeReadLeavesNoCopy) {
  const fs::path dir = fs::canonical(fresh_dir("copy-bad"));
  create_store(dir / "existing.sqlite", "records");
  // The content must be wrong rather than missing, since SQLite accepts an empty file as an empty
  // database.
  write_file(dir / "incoming.sqlite", std::string(4096, 'x'));
  auto copy = copy_store_for_merge((dir / "existing.sqlite").string(), (dir / "incoming.sqlite").string());
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), "Failed to copy the incoming store for merging: file is not a database");
  // The unfinished copy has to be gone too, or failed merges would pile up files beside the
  // stores.
  EXPECT_EQ(file_names(dir), (std::vector<std::string>{"existing.sqlite", "incoming.sqlite"}));
}

// Starts with the incoming store open and nothing attached; a test that needs `previous_store`
// calls attach() itself, after any change it makes to the existing store.
class AttachedStores : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = testing::merge_pair("attached", "messages");
    pair_.close();
    auto db = open_merge_store(pair_.incoming_path());
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  // A failed ASSERT in here returns from this helper, not from the test that called it.
  void attach() {
    auto attached = attach_previous_store(db_, pair_.existing_path(), pair_.incoming_path(), "attach: {}");
    ASSERT_TRUE(attached) << attached.error();
    ASSERT_TRUE(*attached);
  }
  testing::MergePair pair_;
  // Declared after `pair_`, so it is destroyed before it.
  sqlite::Connection db_;
};

TEST_F(AttachedStores, AttachesOnlyAnotherStore) {
  auto same = attach_previous_store(db_, pair_.incoming_path(), pair_.incoming_path(), "attach: {}");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_FALSE(table_exists_in_schema(db_, "previous_store", "messages"));

  attach();
  EXPECT_TRUE(table_exists_in_schema(db_, "previous_store", "messages"));
  // The lookup compares names exactly, although SQLite would accept either case in a statement.
  EXPECT_FALSE(table_exists_in_schema(db_, "previous_store", "Messages"));
  EXPECT_FALSE(table_exists_in_schema(db_, "previous_store", "messages_thread_idx"));  // an index, not a table
  EXPECT_TRUE(table_exists_in_schema(db_, "main", "threads"));
  EXPECT_FALSE(table_exists_in_schema(db_, "nowhere", "messages"));

  detach_previous_store(db_);
  EXPECT_FALSE(table_exists_in_schema(db_, "previous_store", "messages"));
  detach_previous_store(db_);  // a second detach is no failure of anyone's
}

TEST_F(AttachedStores, AFailedAttachCarriesSqlitesText) {
  // A directory exists but cannot be opened as a database, so the failure comes from ATTACH
  // itself, and SQLite's text takes the place of the {}.
  fs::create_directory(pair_.dir / "folder.sqlite");
  auto attached = attach_previous_store(db_, (pair_.dir / "folder.sqlite").string(), pair_.incoming_path(),
                                        "Failed to attach previous store: {}");
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error(),
            "Failed to attach previous store: unable to open database: " + (pair_.dir / "folder.sqlite").string());
}

// `Extra` and `extra` differ in case and so are not shared, `direction` is gone from the existing
// store, and `row_id` is left out on purpose. What remains keeps the order of the store being
// written.
TEST_F(AttachedStores, SharedColumnsFollowTheMergedStoreAndMatchNamesExactly) {
  {
    sqlite::Connection existing = open_store(pair_.existing);
    exec(existing, "ALTER TABLE messages ADD COLUMN Extra TEXT; ALTER TABLE messages DROP COLUMN direction");
  }
  exec(db_, "ALTER TABLE messages ADD COLUMN extra TEXT");
  attach();
  auto shared = common_merge_columns(db_, "messages");
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(*shared,
            (std::vector<std::string>{"message_id", "thread_id", "platform", "app", "author", "sent", "sent_date",
                                      "sent_sort", "artifact_type", "source_section", "content_missing", "payload"}));

  // A missing table is an empty list, while a missing schema is an error, as the next test shows.
  auto absent = table_columns(db_, "previous_store", "no_such_table");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_TRUE(absent->empty());
  auto none = common_merge_columns(db_, "no_such_table");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

// attach() is not called here, so the schema name is unknown to SQLite. common_merge_columns
// passes on the text of the failed read unchanged.
TEST_F(AttachedStores, ReadingColumnsOfASchemaThatIsNotThereFails) {
  auto columns = table_columns(db_, "previous_store", "messages");
  ASSERT_FALSE(columns);
  EXPECT_EQ(columns.error(), "Failed to read messages schema: unknown database 'previous_store'");
  auto shared = common_merge_columns(db_, "messages");
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error(), columns.error());
}

}  // namespace
}  // namespace zarvo::stores
