#include "stores/merge_messages.hpp"

#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stores/merge_testing.hpp"
#include "stores/message_migrations.hpp"

namespace zarvo::stores {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct Message {
  const char* message_id;
  const char* thread_id = "t";
  const char* platform = "p";
  const char* author = "a";
  const char* sent = "2024-01-01";
  const char* payload = "{}";
  const char* app = nullptr;  // only for stores with the column
};

void insert(sqlite::Connection& db, const std::vector<Message>& messages) {
  for (const auto& m : messages) {
    auto statement = db.prepare(
        m.app
            ? "INSERT INTO messages(message_id, thread_id, platform, author, sent, payload, app) VALUES (?, ?, ?, ?, ?, ?, ?)"
            : "INSERT INTO messages(message_id, thread_id, platform, author, sent, payload) VALUES (?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(statement) << statement.error().message;
    std::vector<sqlite::Value> values = {m.message_id, m.thread_id, m.platform, m.author, m.sent, m.payload};
    if (m.app) values.emplace_back(m.app);
    ASSERT_TRUE(statement->bind_values(values));
    auto done = statement->run();
    ASSERT_TRUE(done) << done.error().message;
  }
}

// The payloads of the earlier store's messages that joined, in row order;
// each earlier payload names its message.
std::string added(const std::string& merged_path) {
  sqlite::Connection db = open_store(merged_path);
  return rows(db, "SELECT payload FROM messages WHERE payload LIKE '%\"old%' ORDER BY row_id");
}

TEST(MergeMessageStores, AddsTheEarlierMessagesTheNewerStoreDoesNotHold) {
  auto pair = merge_pair("messages", "messages");
  insert(pair.incoming_db, {
                               {.message_id = "m1"},
                               {.message_id = "", .payload = R"({"body":"hi"})"},
                           });
  insert(pair.existing_db,
         {
             {.message_id = "m1", .payload = R"({"old":"same id and platform"})"},
             {.message_id = "m1", .platform = "q", .payload = R"({"old":"same id, other platform"})"},
             {.message_id = "m2", .payload = R"({"old":"new id"})"},
             {.message_id = "", .payload = R"({"body":"hi"})"},  // equal in every part: held
             {.message_id = "", .payload = R"({"body":"hi" , "old":"another payload text"})"},
             {.message_id = "", .thread_id = "u", .payload = R"({"body":"hi","old":"another thread"})"},
             {.message_id = "m3", .payload = R"({"old":"twice"})"},
             {.message_id = "m3", .payload = R"({"old":"twice"})"},  // equal rows of the earlier store both join
         });
  pair.close();
  const std::string existing_before = dump_at(pair.existing);
  const std::string incoming_before = dump_at(pair.incoming);

  const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
  const std::string path = reply.value("path", "");
  EXPECT_NE(path.find("incoming-merged-"), std::string::npos) << path;
  EXPECT_EQ(reply, json({{"content_missing_count", 0}, {"count", 8}, {"path", path}, {"thread_member_count", 0}}));
  EXPECT_EQ(added(path),
            "{\"old\":\"same id, other platform\"}\n{\"old\":\"new id\"}\n{\"body\":\"hi\" , \"old\":\"another payload "
            "text\"}\n{\"body\":\"hi\",\"old\":\"another thread\"}\n{\"old\":\"twice\"}\n{\"old\":\"twice\"}");
  sqlite::Connection merged = open_store(path);
  EXPECT_EQ(rows(merged, "SELECT name FROM sqlite_master WHERE name LIKE 'messages_merge%' ORDER BY name"),
            "messages_merge_id_idx\nmessages_merge_thread_idx");
  // New row ids after the newer store's own.
  EXPECT_EQ(rows(merged, "SELECT MIN(row_id) FROM messages WHERE payload LIKE '%\"old%'"), "3");
  EXPECT_EQ(dump_at(pair.existing), existing_before);
  EXPECT_EQ(dump_at(pair.incoming), incoming_before);
}

TEST(MergeMessageStores, TheAppTakesPartWhenBothStoresHaveIt) {
  auto pair = merge_pair("messages-app", "messages");
  insert(pair.incoming_db, {
                               {.message_id = "m1", .app = "x"},
                               {.message_id = "g1", .payload = R"({"message_id":"gm-1"})", .app = "GroupMe"},
                           });
  insert(pair.existing_db,
         {
             {.message_id = "m1", .payload = R"({"old":"same id, same app"})", .app = "x"},
             {.message_id = "m1", .payload = R"({"old":"same id, other app"})", .app = "y"},
             {.message_id = "g2", .payload = R"({"message_id":"gm-1","old":"groupme id held"})", .app = "GroupMe"},
             {.message_id = "g3", .payload = R"({"message_id":"gm-1","old":"groupme other case"})", .app = "groupme"},
             {.message_id = "g4", .payload = R"({"message_id":"gm-2","old":"groupme id not held"})", .app = "GroupMe"},
             {.message_id = "g1", .payload = R"({"old":"groupme without payload id"})", .app = "GroupMe"},
             {.message_id = "g5",
              .platform = "q",
              .payload = R"({"message_id":"gm-1","old":"other platform"})",
              .app = "GroupMe"},
         });
  pair.close();
  const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
  // The payload id rule asks for the very same app text; another letter case
  // is left to the id rules.
  EXPECT_EQ(added(reply.value("path", "")),
            "{\"old\":\"same id, other app\"}\n{\"message_id\":\"gm-1\",\"old\":\"groupme other case\"}\n"
            "{\"message_id\":\"gm-2\",\"old\":\"groupme id not held\"}\n"
            "{\"message_id\":\"gm-1\",\"old\":\"other platform\"}");
  EXPECT_EQ(reply.at("count"), 6);
}

TEST(MergeMessageStores, WithoutASharedAppTheGroupMeRuleDoesNotApply) {
  auto pair = merge_pair("messages-no-app", "messages");
  exec(pair.existing_db, "ALTER TABLE messages DROP COLUMN app");
  insert(pair.incoming_db, {{.message_id = "g1", .payload = R"({"message_id":"gm-1"})", .app = "GroupMe"}});
  insert(pair.existing_db, {{.message_id = "g2", .payload = R"({"message_id":"gm-1","old":"1"})"}});
  pair.close();
  const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(added(reply.value("path", "")), "{\"message_id\":\"gm-1\",\"old\":\"1\"}");
}

TEST(MergeMessageStores, RefusesStoresWithTooLittleInCommon) {
  struct Case {
    const char* change;  // made to the earlier store
    const char* missing;
  } cases[] = {
      {"ALTER TABLE messages DROP COLUMN platform", "platform"},
      {"ALTER TABLE messages DROP COLUMN payload; ALTER TABLE messages DROP COLUMN author", "author"},
      {"DROP INDEX messages_thread_idx; ALTER TABLE messages DROP COLUMN platform;"
       "ALTER TABLE messages DROP COLUMN thread_id",
       "thread_id"},
      {"ALTER TABLE messages RENAME COLUMN sent TO Sent", "sent"},
      {"DROP TABLE messages", "message_id"},
  };
  for (const auto& c : cases) {
    auto pair = merge_pair("messages-refused", "messages");
    insert(pair.incoming_db, {{.message_id = "m1"}});
    exec(pair.existing_db, c.change);
    pair.close();
    auto reply = merge_message_stores(pair.existing_path(), pair.incoming_path());
    ASSERT_FALSE(reply) << c.change;
    EXPECT_EQ(reply.error(),
              std::string("The two message stores have too little in common to combine: no ") + c.missing + " column.");
  }
}

TEST(MergeMessageStores, ChatMemberListsOfTheNewerStoreWin) {
  auto pair = merge_pair("messages-threads", "messages");
  exec(pair.incoming_db, "INSERT INTO threads VALUES ('t1', 'newer', 2, '[]')");
  exec(pair.existing_db, "INSERT INTO threads VALUES ('t1', 'older', 9, '[1]'), ('t2', 'only older', 1, '[2]')");
  pair.close();
  const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(reply.at("thread_member_count"), 2);
  sqlite::Connection merged = open_store(reply.value("path", ""));
  EXPECT_EQ(rows(merged, "SELECT * FROM threads ORDER BY thread_id"), "t1|newer|2|[]\nt2|only older|1|[2]");
}

TEST(MergeMessageStores, ThreadTablesOnEitherSideOnly) {
  struct Case {
    bool earlier, newer;
    int count;
  } cases[] = {{false, true, 1}, {false, false, 0}, {true, false, 1}};
  for (const auto& c : cases) {
    auto pair = merge_pair("messages-thread-tables", "messages");
    exec(pair.existing_db, c.earlier ? "INSERT INTO threads VALUES ('t', 'l', 1, '[]')" : "DROP TABLE threads");
    exec(pair.incoming_db, c.newer ? "INSERT INTO threads VALUES ('t', 'l', 1, '[]')" : "DROP TABLE threads");
    pair.close();
    const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
    EXPECT_EQ(reply.at("thread_member_count"), c.count) << c.earlier << c.newer;
  }
}

TEST(MergeMessageStores, CountsMessagesWithoutContentByFlagOrElseByPayload) {
  const char* payloads[] = {R"({"content_missing":1})", R"({"content_missing":true})", R"({"content_missing":0})",
                            R"({"body":"content_missing"})", R"({"content_missing":1)"};
  struct Case {
    bool flag_column;
    int expected;
  } cases[] = {{true, 1}, {false, 2}};
  for (const auto& c : cases) {
    auto pair = merge_pair("messages-content", "messages");
    if (!c.flag_column)
      for (auto* db : {&pair.existing_db, &pair.incoming_db})
        exec(*db, "ALTER TABLE messages DROP COLUMN content_missing");
    for (const char* payload : payloads) insert(pair.incoming_db, {{.message_id = "", .payload = payload}});
    if (c.flag_column) exec(pair.incoming_db, "UPDATE messages SET content_missing = 1 WHERE row_id = 3");
    pair.close();
    const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
    EXPECT_EQ(reply.at("content_missing_count"), c.expected) << c.flag_column;
  }
}

// The migrations and the text index mark a store once they have run; a
// merged copy that kept those marks would never key, flag or index the
// messages it gained.
TEST(MergeMessageStores, TheMergedCopyForgetsTheNewerStoresMigrationMarks) {
  auto pair = merge_pair("messages-marks", "messages");
  for (auto* db : {&pair.existing_db, &pair.incoming_db})
    exec(*db, "ALTER TABLE messages DROP COLUMN sent_sort; ALTER TABLE messages DROP COLUMN direction");
  insert(pair.incoming_db, {{.message_id = "m1", .payload = R"({"direction":"in"})"}});
  ASSERT_TRUE(migrate_message_chronology(pair.incoming_db));
  ASSERT_TRUE(migrate_message_direction(pair.incoming_db));
  ASSERT_TRUE(migrate_message_content_missing(pair.incoming_db));
  exec(
      pair.incoming_db,
      "INSERT INTO zarvo_store_migrations(name) VALUES ('message_text_v1'), ('message_text_v2'), ('someone_elses_v1')");
  insert(pair.existing_db, {{.message_id = "m2", .sent = "2023-02-03T04:05:06Z", .payload = R"({"direction":" Out "})"},
                            {.message_id = "", .sent = "2022-12-31", .payload = R"({"old":1})"}});
  pair.close();

  const json reply = reply_json(merge_message_stores(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(reply.at("count"), 3);
  sqlite::Connection merged = open_store(reply.value("path", ""));
  EXPECT_EQ(rows(merged, "SELECT name FROM zarvo_store_migrations ORDER BY name"),
            "meta_call_labels_v1\nsomeone_elses_v1");

  // The next read completes what the added rows lack.
  ASSERT_TRUE(migrate_message_chronology(merged));
  ASSERT_TRUE(migrate_message_direction(merged));
  EXPECT_EQ(rows(merged, "SELECT message_id, sent_sort, direction FROM messages ORDER BY row_id"),
            "m1|2024-01-01T00:00:00|in\nm2|2023-02-03T04:05:06|out\n|2022-12-31T00:00:00|");
}

TEST(MergeMessageStores, AnIdentityIndexOfTheNewerStoreCanRefuseTheMerge) {
  auto pair = merge_pair("messages-unique", "messages");
  insert(pair.incoming_db, {{.message_id = "m1"}});
  ASSERT_TRUE(migrate_message_chronology(pair.incoming_db));
  insert(pair.existing_db, {{.message_id = "m1", .platform = "other"}, {.message_id = "m2"}});
  pair.close();
  auto reply = merge_message_stores(pair.existing_path(), pair.incoming_path());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to merge message stores: UNIQUE constraint failed: messages.message_id");
  auto names = file_names(pair.dir);
  ASSERT_EQ(names.size(), 3u);
  sqlite::Connection copy = open_store(pair.dir / names[1]);
  EXPECT_EQ(rows(copy, "SELECT message_id FROM messages"), "m1");
  EXPECT_EQ(rows(copy, "SELECT COUNT(*) FROM zarvo_store_migrations WHERE name = 'chronology_identity_v1'"), "1");
}

// Column names come from the store files. Written into the merge statement
// as they are, this one would close the column list (the newer store has a
// column "note" for it), give as many values as it needs, and run a
// statement of its own after it.
TEST(MergeMessageStores, ACraftedColumnNameIsOnlyEverAName) {
  testing::expect_crafted_column_is_only_a_name(merge_message_stores, "messages", "messages",
                                                "note) SELECT 1,1,1,1,1,1,1,1,1,1,1,1,1; DROP TABLE threads; --",
                                                "message_id", "m1", "threads");
}

TEST(MergeMessageStores, TheSameStoreOnBothSidesIsDescribedAsItIs) {
  auto pair = merge_pair("messages-same", "messages");
  insert(pair.incoming_db, {{.message_id = "m1"}});
  exec(pair.incoming_db, "INSERT INTO threads VALUES ('t', 'l', 1, '[]')");
  pair.close();
  testing::expect_same_store_described(pair, merge_message_stores,
                                       json({{"content_missing_count", 0},
                                             {"count", 1},
                                             {"path", fs::canonical(pair.incoming).string()},
                                             {"thread_member_count", 1}}));
}

TEST(MergeMessageStores, FailuresNameTheirStep) {
  auto pair = merge_pair("messages-fail", "messages");
  exec(pair.incoming_db, "DROP TABLE messages");
  pair.close();
  fs::create_directory(pair.dir / "folder.sqlite");
  const std::string missing = (pair.dir / "missing.sqlite").string();
  ASSERT_NO_FATAL_FAILURE(testing::expect_failures(
      merge_message_stores,
      {
          {missing, pair.incoming_path(),
           "Failed to locate existing message store: No such file or directory (os error 2)"},
          {pair.existing_path(), missing,
           "Failed to locate incoming message store: No such file or directory (os error 2)"},
          {(pair.dir / "folder.sqlite").string(), pair.existing_path(),
           "Failed to attach existing message store: unable to open database: " +
               (pair.dir / "folder.sqlite").string()},
          {pair.existing_path(), pair.incoming_path(),
           "The two message stores have too little in common to combine: no message_id column."},
          {pair.incoming_path(), pair.incoming_path(), "Failed to count merged messages: no such table: messages"},
      }));
}

}  // namespace
}  // namespace zarvo::stores
