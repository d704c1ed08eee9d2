/*
 * Checks how one message is found from a partial identity and how many messages stand ahead of it
 * in the list. The payload comparison is tested on plain strings; the lookup and the counting run
 * against a new SQLite store that each test's fixture fills and then migrates, because both rely
 * on the `sent_sort` keys. The fixtures' `find` helpers turn a result or an error into one line of
 * text, so that tables of cases can compare either with a plain string.
 */
#include "messages/message_target.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/message_migrations.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

// Nesting far beyond what a recursive reader survives on a worker's stack.
std::string deeply_nested(std::size_t depth, bool closed = true) {
  // The members that identify the message come before the nested one, so a reader has already seen
  // them when it reaches the brackets.
  std::string out = R"({"sent":"2024-03-02T10:00:00Z","author":"Ann","deep":)";
  out.append(depth, '[');
  // Left open, the text is not one complete JSON value, although `sent` and `author` in it are
  // whole.
  if (closed) out.append(depth, ']');
  if (closed) out += '}';
  return out;
}

TEST(PayloadMatchesIdentity, ComparesOnlyWhatIsGiven) {
  struct Case {
    const char* payload;
    const char *sent, *author, *body, *thread;
    bool want;
  };
  // The payload's own `sent` is padded too, so the first case passes only if both sides are
  // trimmed before they are compared.
  const char* kPayload = R"({"sent":" 2024-03-02T10:00:00Z ","author":"Ann","body":"hi","thread_id":"T1"})";
  const Case cases[] = {
      {kPayload, "2024-03-02T10:00:00Z", "", "", "", true},
      {kPayload, "  2024-03-02T10:00:00Z", "Ann", "hi", "t1", true},  // trimmed; thread A-Z folded
      {kPayload, "2024-03-02T10:00:00+00:00", "", "", "", false},     // the same instant, other words
      {kPayload, "", "ann", "", "", false},                           // the author is exact
      {kPayload, "", "", "hi", "t2", false},
      {kPayload, "", "", "", "t1", false},   // a thread alone never matches
      {kPayload, " ", "\t", "", "", false},  // blanks are not given
      {R"(["2024-03-02T10:00:00Z"])", "2024-03-02T10:00:00Z", "", "", "", false},
      {R"({"sent":1709373600,"author":"Ann"})", "", "Ann", "", "", true},
      {R"({"sent":1709373600,"author":"Ann"})", "2024-03-02T10:00:00Z", "Ann", "", "", false},
      {R"({"author":"Bob","author":"Ann"})", "", "Ann", "", "", true},  // the last of a repeated member
      {R"({"author":"Ann","author":null})", "", "Ann", "", "", false},
      {R"({"x":{"author":"Ann"}})", "", "Ann", "", "", false},  // members of the top level only
      {R"({"author":"Ann"} trailing)", "", "Ann", "", "", false},
      {"not json", "", "Ann", "", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(payload_matches_identity(c.payload, c.sent, c.author, c.body, c.thread), c.want)
        << c.payload << " sent=" << c.sent << " author=" << c.author << " body=" << c.body << " thread=" << c.thread;
}

TEST(PayloadMatchesIdentity, DeepNestingIsReadWithoutRecursion) {
  // Both texts hold the same matching members. The closed one must match and the open one must
  // not, which shows that a match is given only after the text has been read to its end.
  const std::string deep = deeply_nested(2'000'000);
  EXPECT_TRUE(payload_matches_identity(deep, "2024-03-02T10:00:00Z", "Ann", "", ""));
  EXPECT_FALSE(payload_matches_identity(deeply_nested(2'000'000, false), "2024-03-02T10:00:00Z", "Ann", "", ""));
  ASSERT_TRUE(read_message_fields(deep));
  EXPECT_EQ(read_message_fields(deep)->author, "Ann");
}

// Row order and time order differ on purpose: row 3 is older than row 1. Rows 1 and 4 share one
// time, so only the author, body, thread or row id can choose between them. Rows 2 and 5 have no
// usable time, one empty and one unreadable.
const std::vector<testing::StoredMessage> kTargetMessages = {
    {-1, R"({"id":"neg","author":"Eve","thread_id":"t9","sent":"2024-01-01T00:00:00Z"})"},
    {1, R"({"id":"a","body":"hello","author":"Ann","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {2, R"({"id":"b","body":"undated","author":"Bob","thread_id":"t1","sent":""})"},
    {3, R"({"id":"c","body":"again","author":"Ann","thread_id":"t2","sent":"2024-03-01T09:00:00Z"})"},
    {4, R"({"id":"d","body":"same time","author":"Ann","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {5, R"({"id":"e","body":"no time","author":"Ann","thread_id":"t2","sent":"whenever"})"},
    {6, R"({"id":"f","body":"latest","author":"Cy","thread_id":"t1","sent":"2024-03-05T00:00:00Z"})"},
};

class FindMessageTarget : public ::testing::Test {
 protected:
  // The migration has to come after the rows are in place and before any lookup. A failed ASSERT
  // in SetUp keeps the test body from running.
  void SetUp() override {
    db = testing::create_message_store(fresh_dir("target") / "m.sqlite", kTargetMessages);
    ASSERT_TRUE(stores::migrate_message_chronology(db));
  }

  std::string find(MessageIdentity identity) {
    auto target = find_message_target(db, identity);
    if (!target) return "error: " + target.error();
    return std::to_string(target->row_id) + " " + target->thread_id;
  }

  stores::sqlite::Connection db;
};

TEST_F(FindMessageTarget, TriesIdThenContentThenStoreIndex) {
  // IF NOT EXISTS lets the statement work whether or not the table is already there. The alias
  // leads from 'old-d' to the id 'd', which is row 4.
  exec(db,
       "CREATE TABLE IF NOT EXISTS zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
       "INSERT INTO zarvo_message_aliases VALUES ('old-d', 'd')");
  struct Case {
    MessageIdentity identity;
    std::string want;
  };
  // This is the wording when no store index was given; with one that names no row, the error also
  // tells the row id.
  const std::string kNone = "error: Failed to find SQLite context target by content or id.";
  // The cases that give both a time and index 6 show the order of the steps. Thread "T1" folds to
  // "t1" and agrees with row 1, so the index is not used; "t3" agrees with neither row 1 nor row
  // 4, so the index decides and row 6 is returned.
  const Case cases[] = {
      {{.id = " c ", .sent = "2030-01-01T00:00:00Z", .author = "Nobody"}, "3 t2"},  // a found id decides
      {{.id = "old-d"}, "4 t1"},
      {{.id = "x", .sent = "2024-03-02T10:00:00Z"}, "1 t1"},  // the first row of that time
      {{.id = "x", .sent = "2024-03-02T10:00:00Z", .body = "same time"}, "4 t1"},
      {{.id = "x", .sent = "March 2, 2024, 10:00:00 AM UTC", .author = "Ann"}, kNone},  // same instant, other text
      {{.id = "x", .sent = "2024-03-02T10:00:00Z", .author = "ann"}, kNone},
      {{.id = "x", .sent = "2024-03-02T10:00:00Z", .thread_id = "T1", .store_index = 6}, "1 t1"},
      {{.id = "x", .sent = "2024-03-02T10:00:00Z", .thread_id = "t3", .store_index = 6}, "6 t1"},
      {{.id = "", .thread_id = "t1"}, kNone},
      {{.id = "", .store_index = 2}, "2 t1"},
      {{.id = "", .store_index = 99},
       "error: Failed to find SQLite context target by content, id, or row: no message has row id 99"},
      // Bound as a signed number this would name the row -1.
      {{.id = "", .store_index = UINT64_MAX},
       "error: Failed to find SQLite context target by content, id, or row: no message has row id "
       "18446744073709551615"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find(c.identity), c.want) << "id=" << c.identity.id << " sent=" << c.identity.sent;
}

// Stores written before the thread column was required may leave it NULL.
class NullableThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string schema = stores::testing::schema_sql("messages");
    const std::string required = "thread_id TEXT NOT NULL DEFAULT ''";
    // The schema is edited as text, so its wording must match exactly. Without this check a
    // changed schema would pass npos to `replace`, which throws instead of telling what is wrong.
    ASSERT_NE(schema.find(required), std::string::npos);
    schema.replace(schema.find(required), required.size(), "thread_id TEXT");
    db = stores::sqlite::Connection::open((fresh_dir("null-thread") / "m.sqlite").string(),
                                          stores::sqlite::kReadWrite | stores::sqlite::kCreate)
             .value();
    exec(db, schema);
    testing::insert_messages(db, {{1, R"({"id":"a","author":"Ann","sent":"2024-03-02T10:00:00Z"})"},
                                  {2, R"({"id":"b","author":"Bob","sent":"2024-03-03T10:00:00Z"})"}});
    // X'07' is a blob literal, and SQLite's TEXT affinity does not convert blobs, so row 2 really
    // holds a thread that is not text.
    exec(
        db,
        "UPDATE messages SET thread_id = NULL WHERE row_id = 1; UPDATE messages SET thread_id = X'07' WHERE row_id = 2");
    ASSERT_TRUE(stores::migrate_message_chronology(db));
  }

  // The brackets make an empty thread visible in the result.
  std::string find(MessageIdentity identity) {
    auto target = find_message_target(db, identity);
    if (!target) return "error: " + target.error();
    return std::to_string(target->row_id) + " [" + target->thread_id + "]";
  }

  stores::sqlite::Connection db;
};

TEST_F(NullableThreads, NullReadsAsNoThreadAndOtherTypesStillFail) {
  // The same row is reached by id, by content and by store index, since each way must read a NULL
  // thread alike.
  EXPECT_EQ(find({.id = "a"}), "1 []");
  EXPECT_EQ(find({.id = "x", .sent = "2024-03-02T10:00:00Z"}), "1 []");
  EXPECT_EQ(find({.id = "", .store_index = 1}), "1 []");
  // A blob thread is no text: the id way passes over it, the others fail.
  const std::string by_content = "error: Failed to read SQLite context identity: ";
  // Only the start is compared, as the rest is the detail of the read error. The id "b" gives no
  // target here, so the lookup goes on to the sent time and fails on row 2 there.
  EXPECT_EQ(find({.id = "b", .sent = "2024-03-03T10:00:00Z"}).substr(0, by_content.size()), by_content);
  const std::string by_row = "error: Failed to find SQLite context target by content, id, or row: ";
  EXPECT_EQ(find({.id = "", .store_index = 2}).substr(0, by_row.size()), by_row);
}

TEST_F(FindMessageTarget, CountsAheadInTheReadersOrder) {
  // The reader's pages list the rows in these orders.
  const std::vector<std::int64_t> forward = {-1, 3, 1, 4, 6, 2, 5};
  // This is not `forward` read backwards: the dated rows and the undated rows are each reversed,
  // but the undated ones stay last.
  const std::vector<std::int64_t> reverse = {6, 4, 1, 3, -1, 5, 2};
  for (bool newest_first : {false, true}) {
    const auto& order = newest_first ? reverse : forward;
    // A row's position in the list equals the number of rows ahead of it: going forward, row 4 is
    // at index 3, behind -1, 3 and 1.
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string key =
          stores::testing::rows(db, "SELECT sent_sort FROM messages WHERE row_id = " + std::to_string(order[i]));
      auto ahead = count_messages_ahead(db, order[i], key, newest_first);
      ASSERT_TRUE(ahead) << ahead.error().message;
      EXPECT_EQ(*ahead, static_cast<std::int64_t>(i)) << "row " << order[i] << " reverse " << newest_first;
    }
  }
}

}  // namespace
}  // namespace zarvo::messages
