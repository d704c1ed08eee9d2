#include "messages/text_index.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/message_migrations.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::create_message_store;

constexpr const char* kIndexRows =
    "SELECT row_id, body, share_text, present, kind FROM zarvo_message_text ORDER BY row_id";

class TextIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    db = create_message_store(fresh_dir("text-index") / "m.sqlite",
                              {
                                  {1, R"({"body":"Hello"})"},
                                  {2, R"({"share_text":"Caption","body":7})"},
                                  {3, R"({"body":"liked","artifact_type":"comment_like"})"},
                                  {4, R"({"body":"a comment","category":"Comments"})"},
                                  {5, R"({"body":"odd","category":{"x":1}})"},
                                  {6, R"({"body":"rang","artifact_type":"call"})"},
                                  {7, R"({"body":"rang","category":"Calls"})"},
                                  {8, R"({"author":"no text"})"},
                                  {9, "not json at all"},
                                  {10, R"({"body":"","share_text":"both"})"},
                              });
    ASSERT_TRUE(stores::migrate_message_chronology(db));
  }
  stores::sqlite::Connection db;
};

TEST_F(TextIndex, HoldsTheSearchableTextsOfEveryMessageButCalls) {
  ASSERT_TRUE(ensure_message_text_index(db));
  EXPECT_EQ(rows(db, kIndexRows),
            "1|Hello||1|message\n"
            "2||Caption|2|message\n"
            "3|liked||1|like\n"
            "4|a comment||1|activity\n"
            "5|odd||1|activity\n"
            "10||both|3|message");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations WHERE name LIKE 'message_text%' ORDER BY name"),
            "message_text_v1\nmessage_text_v2");
}

TEST_F(TextIndex, TriggersKeepTheTableCurrent) {
  ASSERT_TRUE(ensure_message_text_index(db));
  exec(db, R"(INSERT INTO messages(row_id, payload) VALUES (20, '{"body":"new one"}'), (21, 'broken'))");
  exec(db, R"(UPDATE messages SET payload = '{"body":"changed"}' WHERE row_id = 1)");
  exec(db, R"(UPDATE messages SET payload = '{"body":null}' WHERE row_id = 2)");
  exec(db, R"(UPDATE messages SET row_id = 30 WHERE row_id = 3)");
  exec(db, "DELETE FROM messages WHERE row_id = 4");
  EXPECT_EQ(rows(db, "SELECT row_id, body FROM zarvo_message_text ORDER BY row_id"),
            "1|changed\n5|odd\n10|\n20|new one\n30|liked");
}

TEST_F(TextIndex, IsBuiltOnceAndRebuiltFromTheEarlierForm) {
  exec(db,
       "CREATE TABLE zarvo_message_text(row_id INTEGER PRIMARY KEY, body TEXT); "
       "INSERT INTO zarvo_message_text VALUES (99, 'stale'); "
       "INSERT INTO zarvo_store_migrations(name) VALUES ('message_text_v1')");
  ASSERT_TRUE(ensure_message_text_index(db));
  EXPECT_EQ(rows(db, "SELECT count(*), max(row_id) FROM zarvo_message_text"), "6|10");
  // With the marker in place nothing is rebuilt: a row put in by hand stays.
  exec(db, "INSERT INTO zarvo_message_text VALUES (98, 'kept', '', 1, 'message')");
  ASSERT_TRUE(ensure_message_text_index(db));
  EXPECT_EQ(rows(db, "SELECT body FROM zarvo_message_text WHERE row_id = 98"), "kept");
}

TEST_F(TextIndex, AFailedBuildLeavesNothingAndIsTriedAgain) {
  exec(db, "CREATE VIEW zarvo_message_text AS SELECT 1");
  auto built = ensure_message_text_index(db);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Failed to build message text index: use DROP VIEW to delete view zarvo_message_text");
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(rows(db, "SELECT count(*) FROM zarvo_store_migrations WHERE name LIKE 'message_text%'"), "0");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "0");
  exec(db, "DROP VIEW zarvo_message_text");
  ASSERT_TRUE(ensure_message_text_index(db));
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "3");
}

TEST_F(TextIndex, WithoutTheMarkerTableTheLookupFails) {
  exec(db, "DROP TABLE zarvo_store_migrations");
  auto built = ensure_message_text_index(db);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no such table: zarvo_store_migrations");
}

// The rows a bound query finds through the SQL function.
std::string found(stores::sqlite::Connection& db, std::string_view query) {
  auto statement = db.prepare(
      "SELECT group_concat(row_id, ' ') FROM (SELECT row_id FROM zarvo_message_text "
      "WHERE zarvo_message_text_matches(body, share_text, kind, present, ?) ORDER BY row_id)");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind_all({query}));
  auto row = statement->step();
  EXPECT_TRUE(row && *row);
  return std::string(statement->column_text(0));
}

TEST_F(TextIndex, TheMatchFunctionHonoursScopesAndPresence) {
  ASSERT_TRUE(ensure_message_text_index(db));
  ASSERT_TRUE(register_message_text_functions(db));
  EXPECT_EQ(found(db, "*"), "1 2 3 4 5 10");  // every searched field that is present, also an empty one
  EXPECT_EQ(found(db, "m\x1f*"), "1 10");
  EXPECT_EQ(found(db, "l\x1f*"), "3");
  EXPECT_EQ(found(db, "a\x1f*"), "4 5");
  EXPECT_EQ(found(db, "s\x1f*"), "2 10");
  EXPECT_EQ(found(db, "\x1f*"), "");
  EXPECT_EQ(found(db, "CAPTION"), "2");
  EXPECT_EQ(found(db, "rang"), "");  // calls have no index row
  EXPECT_EQ(rows(db, R"(SELECT message_content_matches('{"body":"Hello"}', 'hell'),
                        message_content_matches('{"body":"Hello"}', 's)"
                     "\x1f"
                     R"(hell'))"),
            "1|0");
}

// Bytes that are not UTF-8 read as U+FFFD, one for each ill-formed
// sequence, so the replaced text that a page shows finds its message.
TEST_F(TextIndex, TheMatchFunctionsReadBytesThatAreNotUtf8AsTheReplacementCharacter) {
  ASSERT_TRUE(register_message_text_functions(db));
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string call;
    const char* result;
  } cases[] = {
      {"zarvo_message_text_matches(CAST(x'636166E9' AS TEXT), '', 'message', 1, 'CAF" + R + "')", "1"},
      {"zarvo_message_text_matches(CAST(x'636166E9' AS TEXT), '', 'message', 1, 'caf?')", "1"},
      {"zarvo_message_text_matches(CAST(x'E2' AS TEXT), CAST(x'FFFE' AS TEXT), 'message', 3, '" + R + R + "')", "1"},
      {"zarvo_message_text_matches(CAST(x'636166E9' AS TEXT), '', 'message', 1, 'caf\xC3\xA9')", "0"},
      {"message_content_matches(CAST(x'7B22626F6479223A22E9227D' AS TEXT), '" + R + "')", "1"},
      {"message_content_matches(CAST(x'7B22626F6479223A22E9227D' AS TEXT), 'x')", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(db, "SELECT " + c.call), c.result) << c.call;
}

TEST_F(TextIndex, TheMatchFunctionRefusesValuesThatAreNoText) {
  ASSERT_TRUE(register_message_text_functions(db));
  for (const char* call :
       {"zarvo_message_text_matches(NULL, '', 'message', 1, 'x')",
        "zarvo_message_text_matches('a', 'b', 'message', '1', 'x')",
        "zarvo_message_text_matches('a', 'b', 'message', 1, NULL)", "message_content_matches(5, 'x')"}) {
    auto statement = db.prepare(std::string("SELECT ") + call);
    ASSERT_TRUE(statement);
    EXPECT_FALSE(statement->step()) << call;
  }
}

}  // namespace
}  // namespace zarvo::messages
