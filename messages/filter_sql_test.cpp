#include "messages/filter_sql.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::create_message_store;

const std::vector<testing::StoredMessage> kSqlMessages = {
    {1, R"({"id":"m1","body":"Hello world","author":"Jane Doe","sent":"2024-01-05T10:00:00Z","thread_id":"t1",)"
        R"("app":"WhatsApp","artifact_type":"message","source_section":"Messages","direction":"incoming"})"},
    {2, R"({"id":"m2","body":"call me at 5551234567","author":"John","sent":"2024-01-31T23:59:59.500Z",)"
        R"("thread_id":"t1","app":"whatsapp","artifact_type":"message","source_section":"Messages"})"},
    {3, R"({"id":"m3","body":"You missed an audio call","platform":"Instagram","author":"John",)"
        R"("sent":"2024-01-31T12:00:00Z","thread_id":"t2","artifact_type":"message","source_section":"Messages"})"},
    {4, R"({"id":"m4","artifact_type":"call","author":"Jane Doe","sent":"2024-02-01","source_section":"Calls",)"
        R"("direction":"outgoing"})"},
    {5, R"({"id":"m5","body":"nice","artifact_type":"like","source_section":"Likes","author":"jane doe",)"
        R"("sent":"2023-12-31T08:00:00Z","direction":"unrecorded"})"},
    {6, R"({"id":"m6","body":"a comment","category":"Comments","source_section":"Comments","author":"Party: Jane",)"
        R"("sent":"","content_missing":true})"},
    {7, R"({"id":"m7","body":"Apple hi","app":"Apple Messages","author":"+1 (555) 123-4567",)"
        R"("sent":"2024-01-10T00:00:00Z","artifact_type":"reported_message","source_section":"Messages"})"},
    {8, R"({"id":"m8","body":"imessage","app":"messages","author":"Jane Doe","sent":"2024-01-10T00:00:00Z",)"
        R"("artifact_type":"disappearing_message","source_section":"Messages","direction":"sideways"})"},
};

NormalisedMessageFilter normalised(const char* filter_json) {
  auto filter = read_message_list_filter(json::parse(filter_json));
  EXPECT_TRUE(filter) << filter.error();
  return normalise_message_filter(filter.value_or(MessageListFilter{}));
}

// The row ids that pass the filter, in row order, or the error.
std::string passing(stores::sqlite::Connection& db, const NormalisedMessageFilter& filter) {
  auto where = build_message_where(db, filter);
  if (!where) return "error: " + where.error();
  auto statement = db.prepare("SELECT row_id FROM messages" + where->where + " ORDER BY row_id");
  if (!statement) return "prepare: " + statement.error().message;
  std::vector<stores::sqlite::Value> values(where->values.begin(), where->values.end());
  if (!statement->bind_values(values)) return "bind failed";
  std::string out;
  for (;;) {
    auto row = statement->step();
    if (!row) return "step: " + row.error().message;
    if (!*row) return out;
    out += (out.empty() ? "" : " ") + std::to_string(statement->column_int64(0));
  }
}

class FilterSql : public ::testing::Test {
 protected:
  void SetUp() override { db = create_message_store(fresh_dir("filter-sql") / "m.sqlite", kSqlMessages); }
  stores::sqlite::Connection db;
};

TEST_F(FilterSql, EachMemberSelectsItsMessages) {
  const struct {
    const char* filter;
    const char* rows;
  } cases[] = {
      {"{}", "1 2 3 4 5 6 7 8"},
      {R"({"search":" HELLO "})", "1"},
      {R"({"search":"h*o"})", "1"},
      {R"({"search":"hello","searchIn":["shared"]})", ""},
      {R"({"search":"nice","searchIn":["likes"]})", "5"},
      {R"({"search":"nice","searchIn":["messages","activity"]})", ""},
      {R"({"search":"audio call"})", "3"},  // a call only by its text is still searched
      {R"({"app":"WhatsApp"})", "1"},
      {R"({"app":" MESSAGES "})", "7 8"},
      {R"({"app":"apple messages"})", "7 8"},
      {R"({"threadId":"t1"})", "1 2"},
      {R"({"author":"JANE DOE"})", "1 4 5 8"},
      {R"({"author":"Party: Jane"})", "1 4 5 6 8"},
      {R"({"author":"party:"})", "1 2 3 4 5 6 7 8"},
      {R"({"author":" john "})", "2 3"},
      {R"({"author":"Jane"})", ""},  // an author is the whole name, never a part of it
      {R"({"author":"+1 (555) 123-4567"})", "7"},
      {R"({"author":"(555) 123-4567"})", ""},
      {R"({"author":"party: (555) 123-4567"})", "2 7"},
      {R"({"fromDate":"2024-01-05","toDate":"2024-01-31"})", "1 2 3 7 8"},
      {R"({"fromDate":"2024-01-05T00:00:00","toDate":"2024-01-31T23:59:59"})", "1 3 7 8"},
      {R"({"toDate":"2030-01-01"})", "1 2 3 4 5 7 8"},
      {R"({"fromDate":"2000-01-01"})", "1 2 3 4 5 7 8"},
      {R"({"includedCategories":["__none__"]})", ""},
      {R"({"includedCategories":["Calls","Likes"]})", "3 4 5"},
      {R"({"includedCategories":["Messages"]})", "1 2 7 8"},
      {R"({"includedCategories":["__messages__"]})", ""},
      {R"({"excludedSections":["Calls","Comments","__messages__","Calls"]})", "5"},
      {R"({"excludedSections":["Messages"]})", "4 5 6"},
      {R"({"hideContentMissing":true})", "1 2 3 4 5 7 8"},
      {R"({"directionFilter":"outgoing","targetTokens":["Jane Doe"]})", "4 8"},
      {R"({"directionFilter":"INCOMING","targetTokens":["Jane Doe"]})", "1 2 3 6 7"},
      {R"({"directionFilter":"outgoing"})", "4"},
      {R"({"directionFilter":"incoming"})", "1 2 3 6 7 8"},
      {R"({"directionFilter":"sideways"})", "1 2 3 4 5 6 7 8"},
      {R"({"threadId":"t1","search":"call","directionFilter":"incoming"})", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(passing(db, normalised(c.filter)), c.rows) << c.filter;
}

TEST_F(FilterSql, AnEmptyFilterPreparesTheStoreButBuildsNoTextIndex) {
  auto where = build_message_where(db, normalised("{}"));
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(where->where, "");
  EXPECT_TRUE(where->values.empty());
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_message_text'"), "0");
  EXPECT_EQ(rows(db,
                 "SELECT count(*) FROM zarvo_store_migrations WHERE name IN "
                 "('chronology_identity_v1', 'direction_v1', 'content_missing_v1')"),
            "3");
  EXPECT_EQ(rows(db, R"(SELECT zarvo_meta_call_event('{"platform":"meta","body":"video chat ended"}'))"), "1");
}

TEST_F(FilterSql, ClausesAndValuesComeInTheirFixedOrder) {
  auto where = build_message_where(
      db, normalised(R"({"search":"Hi","app":"WhatsApp","threadId":"t1","author":"Jane","fromDate":"2024-01-01",
                         "toDate":"2024-12-31T23:59:59","includedCategories":["Calls","Likes"],
                         "excludedSections":["Calls","Comments","__messages__"],"directionFilter":"outgoing",
                         "targetTokens":["Jane Doe"],"hideContentMissing":true,"searchIn":["messages"]})"));
  ASSERT_TRUE(where) << where.error();
  const std::string call = "(artifact_type = 'call' OR source_section = 'Calls' OR zarvo_meta_call_event(payload))";
  EXPECT_EQ(
      where->where,
      " WHERE row_id IN (SELECT row_id FROM zarvo_message_text WHERE zarvo_message_text_matches(body, share_text, "
      "kind, present, ?)) AND app = ? AND thread_id = ? AND lower(trim(author, char(32, 9, 10, 11, 12, 13, 160))) "
      "= ? AND "
      "sent_date >= ? AND (sent_sort NOT IN ('', '!') AND sent_sort <= ?) AND (" +
          call + " OR source_section = ?) AND NOT " + call +
          " AND source_section NOT IN (?) AND (artifact_type NOT IN ('message', 'reported_message', "
          "'disappearing_message') OR " +
          call +
          ") AND (direction = 'outgoing' OR (direction NOT IN ('incoming', 'outgoing', 'unrecorded') AND "
          "author IN (?, ?))) AND +content_missing = 0");
  EXPECT_EQ(where->values,
            (std::vector<std::string>{"m\x1fhi", "WhatsApp", "t1", "jane", "2024-01-01", "2024-12-31T23:59:59", "Likes",
                                      "Comments", "Jane Doe", "jane doe"}));
}

TEST_F(FilterSql, ClauseBuildersForOtherReaders) {
  SqlClauses sql;
  app_filter_clause("Apple Messages", sql);
  author_filter_clause("  party:  (555) 123-4567 ", sql);
  message_date_range_clauses("", "2024-01-31", sql);
  EXPECT_EQ(sql.where_text(),
            " WHERE lower(app) IN (?, ?) AND (lower(author) = ? OR lower(payload) LIKE ? OR lower(payload) LIKE ?) "
            "AND (sent_sort NOT IN ('', '!') AND sent_date <= ?)");
  EXPECT_EQ(sql.values, (std::vector<std::string>{"messages", "apple messages", "(555) 123-4567", "%(555) 123-4567%",
                                                  "%5551234567%", "2024-01-31"}));
  EXPECT_EQ(SqlClauses{}.where_text(), "");
}

TEST_F(FilterSql, IncomingWithTwoOwnAuthorsLeavesThemOut) {
  SqlClauses sql;
  ASSERT_TRUE(direction_filter_clause(db, "incoming", identity_tokens({"jane doe"}), sql));
  EXPECT_EQ(sql.where_text(),
            " WHERE (direction = 'incoming' OR (direction NOT IN ('incoming', 'outgoing', "
            "'unrecorded') AND author NOT IN (?, ?)))");
  std::vector<std::string> authors = sql.values;
  std::sort(authors.begin(), authors.end());
  EXPECT_EQ(authors, (std::vector<std::string>{"Jane Doe", "jane doe"}));
}

TEST_F(FilterSql, MoreValuesThanOneQueryTakesAreRefused) {
  sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
  auto fits = build_message_where(db, normalised(R"({"excludedSections":["a","b","c"]})"));
  EXPECT_TRUE(fits);
  auto where = build_message_where(db, normalised(R"({"excludedSections":["a","b","c","d"]})"));
  ASSERT_FALSE(where);
  EXPECT_EQ(where.error(), "The message filter needs 4 values, more than the 3 that one query of this store can take");
}

// Stored bytes that are not UTF-8 compare as U+FFFD, as the menus and pages
// show them; the byte is no character it may have meant.
TEST(FilterSqlStores, BytesThatAreNotUtf8CompareAsTheReplacementCharacter) {
  auto db = create_message_store(fresh_dir("filter-sql-bytes") / "m.sqlite",
                                 {{1, R"({"body":"plain"})"}, {2, "{}"}, {3, R"({"body":"x\ufffd"})"}});
  auto update = db.prepare(
      "UPDATE messages SET thread_id = ?, author = ?, app = ?, source_section = ?, artifact_type = 'message', "
      "payload = ? WHERE row_id = 2");
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->bind_all({"t\xE9",
                                "Ren\xE9"
                                "e",
                                "Caf\xE9", "Caf\xE9s",
                                "{\"body\":\"caf\xE9\",\"author\":\"Zo\xEB\",\"platform\":\"instagram\"}"}));
  ASSERT_TRUE(update->step());
  const struct {
    const char* filter;
    const char* rows;
  } cases[] = {
      {R"({"search":"CAF\ufffd"})", "2"},
      {R"({"search":"\ufffd"})", "2 3"},  // a stored U+FFFD matches as well
      {R"({"threadId":" t\ufffd "})", "2"},
      {R"({"author":"REN\ufffdE"})", "2"},
      {R"({"author":"party:zo\ufffd"})", "2"},  // named in the payload
      {R"({"app":"caf\ufffd"})", ""},           // the app is compared exactly
      {R"({"app":"Caf\ufffd"})", "2"},
      {R"({"includedCategories":["Caf\ufffds"]})", "2"},
      {R"({"excludedSections":["Caf\ufffds","Other"]})", "1 3"},
      {R"({"includedCategories":["Calls"]})", ""},
      {R"({"includedCategories":["Messages"]})", "2"},
      {R"({"directionFilter":"outgoing","targetTokens":["Ren\ufffde"]})", "2"},
      {R"({"threadId":"t\u00e9"})", ""},
      {R"({"author":"ren\u00e9e"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(passing(db, normalised(c.filter)), c.rows) << c.filter;
}

TEST(FilterSqlStores, ANullAuthorDoesNotFailTheDirectionFilter) {
  auto db = stores::testing::open_store(fresh_dir("null-author") / "m.sqlite");
  exec(db,
       "CREATE TABLE messages(row_id INTEGER PRIMARY KEY, message_id TEXT NOT NULL DEFAULT '', author TEXT, "
       "sent TEXT, payload TEXT);"
       "INSERT INTO messages(row_id, author, sent, payload) VALUES (1, NULL, '', '{}'), (2, 'Me', '', '{}'), "
       "(3, 'You', '', '{}')");
  EXPECT_EQ(passing(db, normalised(R"({"directionFilter":"outgoing","targetTokens":["me"]})")), "2");
  EXPECT_EQ(passing(db, normalised(R"({"directionFilter":"incoming","targetTokens":["me"]})")), "3");

  exec(db, "INSERT INTO messages(row_id, author, sent, payload) VALUES (4, x'37', '', '{}')");
  EXPECT_EQ(passing(db, normalised(R"({"directionFilter":"incoming"})")),
            "error: Failed to read store author: column 0 (author) holds a blob, not text");
}

TEST(FilterSqlStores, PreparationErrorsComeBackUnchangedAndReleaseTheLock) {
  auto db = stores::testing::open_store(fresh_dir("no-table") / "m.sqlite");
  exec(db, "CREATE TABLE messages(row_id INTEGER PRIMARY KEY, payload TEXT)");
  auto where = build_message_where(db, normalised("{}"));
  ASSERT_FALSE(where);
  EXPECT_EQ(where.error(), "Failed to repair duplicate message identities: no such column: message_id");
  auto good = create_message_store(fresh_dir("good") / "m.sqlite", kSqlMessages);
  EXPECT_TRUE(build_message_where(good, normalised(R"({"search":"x"})")));
}

}  // namespace
}  // namespace zarvo::messages
