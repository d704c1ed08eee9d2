/*
 * Runs the message store migrations on real SQLite files and compares the rows, indexes and
 * markers they leave with expected text. A typical test takes a store without the derived columns,
 * inserts numbered rows, migrates, and reads the result back through rows(), which joins columns
 * with "|" and rows with line breaks. The chronology migration has to come first, because it
 * creates the zarvo_store_migrations table in which the direction and content-missing migrations
 * look up their markers. Store dumps compared before and after a call show that a repeated
 * migration, or asking whether the work is done, changes nothing.
 */
#include "stores/message_migrations.hpp"

#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::dump_store;
using testing::exec;
using testing::fresh_dir;
using testing::open_store;
using testing::rows;
namespace fs = std::filesystem;

// A store as the back end wrote it before the program derived any column.
sqlite::Connection old_message_store(const std::string& name) {
  auto db = create_store(fresh_dir(name) / "messages.sqlite", "messages");
  // SQLite refuses to drop a column that an index uses, so this works only while the created
  // schema has no index on these three.
  exec(db,
       "ALTER TABLE messages DROP COLUMN sent_sort; ALTER TABLE messages DROP COLUMN direction;"
       "ALTER TABLE messages DROP COLUMN content_missing");
  return db;
}

struct NumberedMessage {
  std::int64_t row_id;
  const char* message_id;
  // A Value rather than a C string, so that a test can also store NULL here.
  sqlite::Value sent;
  const char* payload;
};

// Row ids are given explicitly because the repairs choose by row_id, not by insertion order. The
// assertions leave only this helper, which is why it returns void: after a failed insert the
// calling test is marked failed but still runs on.
void insert_numbered(sqlite::Connection& db, const std::vector<NumberedMessage>& messages) {
  auto statement = db.prepare("INSERT INTO messages(row_id, message_id, sent, payload) VALUES (?, ?, ?, ?)");
  ASSERT_TRUE(statement);
  for (const auto& m : messages)
    ASSERT_TRUE(statement->bind_all({m.row_id, m.message_id, m.sent, m.payload}) && statement->run());
}

// The streamed error() is evaluated only when the expectation fails, so it is not read from a
// successful result.
void expect_ok(const MigrationResult& result) { EXPECT_TRUE(result) << result.error(); }

// Covers one row of each kind: a time with an offset is keyed in UTC (10:00:00.250 at -05:00
// becomes 15:00:00.250), a bare date gets midnight, and unreadable or empty text gets "!". That
// mark sorts before any digit, so undated rows come ahead of dated ones in ascending order.
TEST(ChronologyGate, KeysEveryRowIndexesAndMarksTheStore) {
  auto db = old_message_store("gate");
  insert_numbered(db, {{1, "a", "2023-01-05T10:00:00.250-05:00", "{}"},
                       {2, "b", "January 5, 2023", "{}"},
                       {3, "c", "yesterday", "{}"},
                       {4, "d", "", "{}"}});
  expect_ok(migrate_message_chronology(db));
  EXPECT_EQ(rows(db, "SELECT row_id, sent_sort FROM messages ORDER BY row_id"),
            "1|2023-01-05T15:00:00.250\n2|2023-01-05T00:00:00\n3|!\n4|!");
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'messages%' ORDER BY name"),
            "messages_sent_sort_idx\nmessages_stable_identity_idx\nmessages_thread_idx");
  // This one call writes two markers, the second for the call labels.
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations ORDER BY name"),
            "chronology_identity_v1\nmeta_call_labels_v1");

  // With the markers in place a second run must leave the dump identical.
  const std::string once = dump_store(db);
  expect_ok(migrate_message_chronology(db));
  EXPECT_EQ(dump_store(db), once);
}

// "First" means the lowest row_id: m1 is inserted as 7, 3, 9 and row 3 stays. Rows 5, 6 and 8
// share an empty message_id, which is no identity, so none of them is a duplicate.
TEST(ChronologyGate, KeepsTheFirstOfEachMessageIdentity) {
  auto db = old_message_store("identity");
  insert_numbered(db, {{7, "m1", "", "{}"},
                       {3, "m1", "", "{}"},
                       {9, "m1", "", "{}"},
                       {4, "m2", "", "{}"},
                       {5, "", "", "{}"},
                       {6, "", "", "{}"},
                       {8, "", "", "{}"}});
  expect_ok(migrate_message_chronology(db));
  EXPECT_EQ(rows(db, "SELECT row_id FROM messages ORDER BY row_id"), "3\n4\n5\n6\n8");
  // After the repair a unique index guards message_id, so a second m2 is refused at the insert
  // instead of waiting for another repair.
  auto again = db.execute("INSERT INTO messages(message_id, payload) VALUES ('m2', '{}')");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "UNIQUE constraint failed: messages.message_id");
}

// Two rows whose own ids differ count as copies when both are GroupMe messages and their payloads
// name the same non-empty message_id. Without the app column there is no telling which rows are
// GroupMe, so both stay.
TEST(ChronologyGate, GroupMeCopiesShareThePayloadsMessageId) {
  struct Case {
    bool app_column;
    const char* second_payload;
    const char* kept;
  } cases[] = {
      {true, R"({"message_id":"g1"})", "1"},
      {false, R"({"message_id":"g1"})", "1\n2"},
      // A malformed payload is not looked into and fails nothing.
      {true, R"({"message_id":"g1")", "1\n2"},
      {true, R"({"message_id":""})", "1\n2"},
  };
  for (const auto& c : cases) {
    auto db = old_message_store("groupme");
    if (!c.app_column) exec(db, "ALTER TABLE messages DROP COLUMN app");
    // The ids x1 and x2 differ on purpose: the plain identity repair would keep both rows, so a
    // removal can only come from the payload's id.
    insert_numbered(db, {{1, "x1", "", R"({"message_id":"g1"})"}, {2, "x2", "", c.second_payload}});
    // The two spellings show that the app name is matched without regard to case.
    if (c.app_column) exec(db, "UPDATE messages SET app = CASE row_id WHEN 1 THEN 'GroupMe' ELSE 'groupme' END");
    expect_ok(migrate_message_chronology(db));
    EXPECT_EQ(rows(db, "SELECT row_id FROM messages ORDER BY row_id"), c.kept) << c.second_payload;
  }
}

TEST(ChronologyGate, ARepairThatFailsUndoesTheRepairsBeforeIt) {
  // Without `message_id` the identity repair fails after the GroupMe copy
  // was removed: the copy comes back and no marker is written.
  auto db = open_store(fresh_dir("repair-fails") / "messages.sqlite");
  exec(db,
       "CREATE TABLE messages(row_id INTEGER PRIMARY KEY, sent TEXT, app TEXT, payload TEXT);"
       "INSERT INTO messages VALUES (1, '', 'GroupMe', '{\"message_id\":\"g1\"}'), "
       "(2, '', 'groupme', '{\"message_id\":\"g1\"}')");
  auto migrated = migrate_message_chronology(db);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error(), "Failed to repair duplicate message identities: no such column: message_id");
  EXPECT_EQ(rows(db, "SELECT row_id FROM messages ORDER BY row_id"), "1\n2");
  // The count is readable at all because the marker table outlives the rollback; only its rows are
  // missing.
  EXPECT_EQ(rows(db, "SELECT count(*) FROM zarvo_store_migrations"), "0");
  // Back in autocommit mode means that the failed migration left no transaction open on the
  // caller's connection.
  EXPECT_TRUE(db.autocommit());
}

TEST(ChronologyGate, ASentThatIsNotTextIsUndated) {
  // Older stores may lack the NOT NULL constraint; blobs pass it anyway.
  auto db = open_store(fresh_dir("null-sent") / "messages.sqlite");
  exec(db,
       "CREATE TABLE messages(row_id INTEGER PRIMARY KEY, message_id TEXT NOT NULL DEFAULT '', sent TEXT, "
       "payload TEXT)");
  insert_numbered(db, {{1, "a", nullptr, "{}"}, {2, "b", "2023-01-05", "{}"}});
  // TEXT affinity does not convert a blob, so row 3 really holds bytes when the migration reads
  // it.
  exec(db, "INSERT INTO messages(row_id, message_id, sent, payload) VALUES (3, 'c', x'00ff', '{}')");
  expect_ok(migrate_message_chronology(db));
  // quote() tells NULL, text and blob apart in the output, and shows that sent itself is left
  // unchanged while sent_sort is filled.
  EXPECT_EQ(rows(db, "SELECT row_id, quote(sent), sent_sort FROM messages ORDER BY row_id"),
            "1|NULL|!\n2|'2023-01-05'|2023-01-05T00:00:00\n3|X'00FF'|!");
}

// "!" counts as a key. Row 1 keeps it even after its sent becomes a readable date, while row 2,
// inserted without a key, gets 2023-01-06T00:00:00 on the second run.
TEST(ChronologyGate, OnlyRowsWithoutAKeyAreKeyed) {
  auto db = old_message_store("rekey");
  insert_numbered(db, {{1, "a", "yesterday", "{}"}});
  expect_ok(migrate_message_chronology(db));
  // A later run (the marker gone) keys new rows but leaves "!" alone.
  exec(db,
       "UPDATE messages SET sent = '2023-01-05'; DELETE FROM zarvo_store_migrations;"
       "INSERT INTO messages(row_id, message_id, sent, payload) VALUES (2, 'b', '2023-01-06', '{}')");
  expect_ok(migrate_message_chronology(db));
  EXPECT_EQ(rows(db, "SELECT row_id, sent_sort FROM messages ORDER BY row_id"), "1|!\n2|2023-01-06T00:00:00");
}

// The trigger refuses the key of row 2 only. RAISE(ABORT) backs out just the statement it fires
// in, so a key already written to row 1 would remain unless the migration rolled back its whole
// transaction.
TEST(ChronologyGate, AFailedKeyingLeavesTheStoreAsItWasAndIsRunAgain) {
  auto db = old_message_store("gate-rollback");
  insert_numbered(db, {{1, "a", "2023-01-05", "{}"}, {2, "b", "2023-01-06", "{}"}});
  exec(db,
       "CREATE TRIGGER refuse BEFORE UPDATE OF sent_sort ON messages WHEN NEW.row_id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'store is sealed'); END");
  auto failed = migrate_message_chronology(db);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to update chronological message value: store is sealed");
  EXPECT_TRUE(db.autocommit());
  // The added column is still there, but neither row has a key and no marker was written, so the
  // next run starts the keying afresh.
  EXPECT_EQ(rows(db, "SELECT row_id, sent_sort FROM messages ORDER BY row_id"), "1|\n2|");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations"), "");

  exec(db, "DROP TRIGGER refuse");
  expect_ok(migrate_message_chronology(db));
  EXPECT_EQ(rows(db, "SELECT row_id, sent_sort FROM messages ORDER BY row_id"),
            "1|2023-01-05T00:00:00\n2|2023-01-06T00:00:00");
}

// Direction is trimmed and lower-cased, so "  Outgoing  " becomes "outgoing" and blanks become
// empty. The flag is set by true or 1, but not by false, 0 or the text "yes". The row with both
// names inside its body text guards against finding members by searching the raw payload, and
// invalid JSON yields the defaults even where its beginning looks usable.
TEST(ColumnMigrations, DirectionAndContentFlagComeFromThePayload) {
  struct Case {
    const char* payload;
    const char* direction;
    int content_missing;
  } cases[] = {
      {R"({"direction":"  Outgoing  "})", "outgoing", 0},
      {R"({"direction":"INCOMING","content_missing":true})", "incoming", 1},
      {R"({"direction":"   ","content_missing":1})", "", 1},
      {R"({"content_missing":false})", "", 0},
      {R"({"content_missing":0})", "", 0},
      {R"({"content_missing":"yes"})", "", 0},
      {R"({"body":"\"content_missing\" and \"direction\" in a text"})", "", 0},
      {R"({"direction":"outgoing","content_missing":true)", "", 0},  // not valid JSON
      {"{}", "", 0},
  };
  auto db = old_message_store("columns");
  // Row ids are the case index plus one. The empty message_id keeps the identity repair from
  // removing rows as duplicates of each other.
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::size(cases)); ++i)
    insert_numbered(db, {{i + 1, "", "", cases[i].payload}});
  expect_ok(migrate_message_chronology(db));
  expect_ok(migrate_message_direction(db));
  expect_ok(migrate_message_content_missing(db));
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::size(cases)); ++i) {
    EXPECT_EQ(
        rows(db, "SELECT direction || '|' || content_missing FROM messages WHERE row_id = " + std::to_string(i + 1)),
        std::string(cases[i].direction) + "|" + std::to_string(cases[i].content_missing))
        << cases[i].payload;
  }
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE name = 'messages_direction_idx'"), "messages_direction_idx");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations ORDER BY name"),
            "chronology_identity_v1\ncontent_missing_v1\ndirection_v1\nmeta_call_labels_v1");

  // Every marker now exists, so running the three migrations again must change nothing.
  const std::string once = dump_store(db);
  expect_ok(migrate_message_chronology(db));
  expect_ok(migrate_message_direction(db));
  expect_ok(migrate_message_content_missing(db));
  EXPECT_EQ(dump_store(db), once);
}

TEST(ColumnMigrations, TheContentFlagIndexIsRemovedAndTheColumnsKeptWhenPresent) {
  // A store from today's back end already has both columns.
  auto db = create_store(fresh_dir("columns-present") / "messages.sqlite", "messages");
  // The row is inserted without values for the derived columns, so "outgoing" and 1 can only come
  // from the payload. The index is created by hand to give the migration something to drop.
  exec(db,
       "CREATE INDEX messages_content_missing_idx ON messages(content_missing);"
       "INSERT INTO messages(payload) VALUES ('{\"direction\":\"Outgoing\",\"content_missing\":true}')");
  expect_ok(migrate_message_chronology(db));
  expect_ok(migrate_message_direction(db));
  expect_ok(migrate_message_content_missing(db));
  EXPECT_EQ(rows(db, "SELECT direction, content_missing FROM messages"), "outgoing|1");
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE name = 'messages_content_missing_idx'"), "");
}

// The direction and content-missing migrations read the marker table but do not create it. Each
// error names its own migration, so a wrong call order can be told from the message.
TEST(ColumnMigrations, NeedTheGateFirst) {
  auto db = old_message_store("no-gate");
  auto direction = migrate_message_direction(db);
  ASSERT_FALSE(direction);
  EXPECT_EQ(direction.error(), "Failed to inspect direction migration: no such table: zarvo_store_migrations");
  auto content = migrate_message_content_missing(db);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(), "Failed to inspect content-missing migration: no such table: zarvo_store_migrations");
}

// Without markers the chronology migration has to write, which a read-only connection refuses.
// Once a writable connection has run all three, the same calls only find their markers and
// succeed. The inner blocks close each connection before the next one opens the file.
TEST(MessageMigrations, AReadOnlyConnectionWorksOnceEveryMarkerExists) {
  const fs::path path = fresh_dir("read-only") / "messages.sqlite";
  {
    auto db = create_store(path, "messages");
    exec(db, "INSERT INTO messages(payload) VALUES ('{}')");
  }
  {
    auto reader = sqlite::Connection::open(path.string(), sqlite::kReadOnly);
    ASSERT_TRUE(reader);
    auto refused = migrate_message_chronology(*reader);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to inspect message store migrations: attempt to write a readonly database");
  }
  {
    auto db = open_store(path);
    expect_ok(migrate_message_chronology(db));
    expect_ok(migrate_message_direction(db));
    expect_ok(migrate_message_content_missing(db));
  }
  auto reader = sqlite::Connection::open(path.string(), sqlite::kReadOnly);
  ASSERT_TRUE(reader);
  expect_ok(migrate_message_chronology(*reader));
  expect_ok(migrate_message_direction(*reader));
  expect_ok(migrate_message_content_missing(*reader));
}

// The call labels marker is required only while messages has an artifact_type column. The second
// and third cases have the same three markers and differ in that column alone, which turns the
// answer from false to true.
TEST(MessageMigrations, AreDoneWhenEveryMarkerIsThereAndTheCallsOnlyWhereTheyCanBe) {
  struct Case {
    const char* what;
    const char* setup;
    bool done;
  } cases[] = {
      {"no marker table", "", false},
      {"the calls left",
       "INSERT INTO zarvo_store_migrations VALUES ('chronology_identity_v1'), ('direction_v1'), "
       "('content_missing_v1')",
       false},
      {"no artifact types to reconcile calls by",
       "INSERT INTO zarvo_store_migrations VALUES ('chronology_identity_v1'), ('direction_v1'), "
       "('content_missing_v1'); ALTER TABLE messages DROP COLUMN artifact_type",
       true},
      {"every marker",
       "INSERT INTO zarvo_store_migrations VALUES ('chronology_identity_v1'), ('direction_v1'), "
       "('content_missing_v1'), ('meta_call_labels_v1')",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = old_message_store("done");
    // An empty setup leaves the marker table out altogether: that must be answered with false, not
    // with an error.
    if (*c.setup) exec(db, std::string("CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY);") + c.setup);
    // Taken after the setup, so any difference later comes from the question itself.
    const std::string before = dump_store(db);
    auto done = message_migrations_done(db);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, c.done);
    EXPECT_EQ(dump_store(db), before) << "read without a write";
  }
  // And so it is once the migrations have run.
  auto db = old_message_store("done-migrated");
  expect_ok(migrate_message_chronology(db));
  expect_ok(migrate_message_direction(db));
  expect_ok(migrate_message_content_missing(db));
  // Comparing the result itself also fails the test when it holds an error instead of a value.
  EXPECT_EQ(message_migrations_done(db), true);
}

}  // namespace
}  // namespace zarvo::stores
