#include "messages/message_positions.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

using testing::shown;

// Row ids out of time order, one time shared by two rows, two undated rows.
const std::vector<testing::StoredMessage> kPositionMessages = {
    {1, R"({"id":"a","author":"Ann","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {2, R"({"id":"b","author":"Bob","thread_id":"t1","sent":""})"},
    {3, R"({"id":"c","author":"Ann","thread_id":"t2","sent":"2024-03-01T09:00:00Z"})"},
    {4, R"({"id":"d","author":"Bob","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {5, R"({"id":"e","author":"Ann","thread_id":"t2","sent":"whenever"})"},
    {6, R"({"id":"f","author":"Cy","thread_id":"t1","sent":"2024-03-05T00:00:00Z"})"},
};

class Positions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fresh_dir("positions");
    path = (dir / "m.sqlite").string();
    db = testing::create_message_store(path, kPositionMessages);
    exec(db,
         "CREATE TABLE zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
         "INSERT INTO zarvo_message_aliases VALUES ('old-f', 'f')");
  }

  std::filesystem::path dir;
  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(Positions, ById) {
  struct Case {
    const char* id;
    bool reverse;
    const char* want;
  };
  const Case cases[] = {
      {"c", false, R"({"ok":true,"index":0})"},     {"a", false, R"({"ok":true,"index":1})"},
      {"d", false, R"({"ok":true,"index":2})"},     {"a", true, R"({"ok":true,"index":2})"},
      {" d ", true, R"({"ok":true,"index":1})"},    {"b", false, R"({"ok":true,"index":4})"},
      {"b", true, R"({"ok":true,"index":5})"},      {"e", true, R"({"ok":true,"index":4})"},
      {"old-f", false, R"({"ok":true,"index":3})"}, {"zz", false, R"({"ok":false,"index":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(read_position_by_id(path, c.id, c.reverse)), c.want) << c.id << c.reverse;
  // A blank id is answered before anything is opened.
  EXPECT_EQ(shown(read_position_by_id((dir / "none.sqlite").string(), " \t", false)), R"({"ok":false,"index":null})");
}

TEST_F(Positions, ByIdInJsonLinesIsTheLineNumber) {
  const auto store = testing::write_json_lines_store(
      fresh_dir("lines"), {"", R"({"id":"m1"})", "not json", R"({"id":"m\u0032","x":[[[]]]})", R"({"id":"old-f"})"});
  for (bool reverse : {false, true}) {
    EXPECT_EQ(shown(read_position_by_id(store.store, "m1", reverse)), R"({"ok":true,"index":1})");
    EXPECT_EQ(shown(read_position_by_id(store.store, "m2", reverse)), R"({"ok":true,"index":3})");
  }
  EXPECT_EQ(shown(read_position_by_id(store.store, "m3", false)), R"({"ok":false,"index":null})");
  // An id with a byte that is not UTF-8 is found by its replaced text, and
  // the lines after it read as ever.
  stores::testing::write_file(dir / "bad.jsonl", "{\"id\":\"x\xff\"}\n{\"id\":\"m1\"}\n");
  EXPECT_EQ(shown(read_position_by_id((dir / "bad.jsonl").string(), "m1", false)), R"({"ok":true,"index":1})");
  EXPECT_EQ(shown(read_position_by_id((dir / "bad.jsonl").string(), "x\xEF\xBF\xBD", false)),
            R"({"ok":true,"index":0})");
  EXPECT_EQ(shown(read_position_by_id(dir.string(), "m1", false)).substr(0, 37),
            "error: Failed to open message store: ");
}

TEST_F(Positions, ByTimestamp) {
  struct Case {
    const char* sent;
    bool reverse;
    const char* want;
  };
  const Case cases[] = {
      {"2024-03-02T10:00:00Z", false, R"({"ok":true,"index":1})"},  // the first of that time
      {"2024-03-02T10:00:00Z", true, R"({"ok":true,"index":1})"},
      {"2024-03-02 10:00:01", false, R"({"ok":true,"index":3})"},
      {"2020-01-01", false, R"({"ok":true,"index":0})"},
      {"2020-01-01", true, R"({"ok":true,"index":4})"},  // before every message: the first undated one
      {"2030-01-01", false, R"({"ok":true,"index":4})"},
      {"whenever", false, R"({"ok":false,"index":null})"},
      {"  ", true, R"({"ok":false,"index":null})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(read_position_by_timestamp(path, c.sent, c.reverse)), c.want) << c.sent << c.reverse;
  // An unreadable time is answered without opening the store, but the store
  // kind is checked first.
  EXPECT_EQ(shown(read_position_by_timestamp((dir / "none.SQLITE").string(), "", false)),
            R"({"ok":false,"index":null})");
  EXPECT_EQ(shown(read_position_by_timestamp((dir / "m.jsonl").string(), "", false)),
            "error: Timestamp positioning requires a SQLite message store");
}

// The store's connection is kept between answers: each answer must still
// read the store as it stands then.
TEST_F(Positions, EachAnswerReadsTheStoreAsItStands) {
  const char* at = "2024-03-02T10:00:00Z";
  EXPECT_EQ(shown(read_position_by_timestamp(path, at, false)), R"({"ok":true,"index":1})");
  exec(db,
       "INSERT INTO messages(row_id, message_id, sent, sent_sort, payload) VALUES "
       "(7, 'g', '2023-01-01T00:00:00Z', '2023-01-01T00:00:00', '{}'), "
       "(8, 'h', '2023-01-02T00:00:00Z', '2023-01-02T00:00:00', '{}')");
  EXPECT_EQ(shown(read_position_by_timestamp(path, at, false)), R"({"ok":true,"index":3})");
  // Another store put in its place, holding only message c.
  db.close();
  testing::create_message_store(dir / "other.sqlite", {kPositionMessages[2]});
  std::filesystem::rename(dir / "other.sqlite", path);
  EXPECT_EQ(shown(read_position_by_timestamp(path, at, false)), R"({"ok":true,"index":1})");
  EXPECT_EQ(shown(read_position_by_timestamp(path, at, true)), R"({"ok":true,"index":0})");
  std::filesystem::remove(path);
  EXPECT_EQ(shown(read_position_by_timestamp(path, at, false)).substr(0, 7), "error: ");
}

TEST_F(Positions, ByIdentity) {
  struct Case {
    MessageIdentity identity;
    bool reverse;
    std::string want;
  };
  const Case cases[] = {
      {{.id = "d", .sent = "1999-01-01"}, false, R"({"ok":true,"index":2})"},
      {{.id = "x", .sent = "2024-03-02T10:00:00Z", .author = "Bob"}, true, R"({"ok":true,"index":1})"},
      {{.id = "x", .sent = "", .store_index = 5}, false, R"({"ok":true,"index":5})"},
      {{.id = "x", .sent = "", .store_index = 50},
       false,
       "error: Failed to find SQLite context target by content, id, or row: no message has row id 50"},
      {{.id = " ", .sent = " ", .thread_id = "t1"},
       false,
       "error: Failed to find SQLite context target by content or id."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(read_position_by_identity(path, c.identity, c.reverse)), c.want) << c.identity.id;
  EXPECT_EQ(shown(read_position_by_identity((dir / "m.jsonl").string(), {.id = "a"}, false)),
            "error: Identity positioning requires a SQLite message store");
}

TEST_F(Positions, MessagesWithoutAThreadArePlaced) {
  // Older stores leave the thread NULL; such a message is still found.
  std::string schema = stores::testing::schema_sql("messages");
  const std::string required = "thread_id TEXT NOT NULL DEFAULT ''";
  schema.replace(schema.find(required), required.size(), "thread_id TEXT");
  const std::string old = (dir / "old.sqlite").string();
  auto made = stores::sqlite::Connection::open(old, stores::sqlite::kReadWrite | stores::sqlite::kCreate).value();
  exec(made, schema);
  testing::insert_messages(made, kPositionMessages);
  exec(made, "UPDATE messages SET thread_id = NULL");
  EXPECT_EQ(shown(read_position_by_identity(old, {.id = "x", .sent = "2024-03-02T10:00:00Z", .author = "Bob"}, false)),
            R"({"ok":true,"index":2})");
  EXPECT_EQ(shown(read_position_by_identity(old, {.id = "f"}, false)), R"({"ok":true,"index":3})");
}

}  // namespace
}  // namespace zarvo::messages
