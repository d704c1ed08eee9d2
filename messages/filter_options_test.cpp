#include "messages/filter_options.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

std::string text_of(const std::expected<std::string, std::string>& reply) {
  return reply ? *reply : "error: " + reply.error();
}

// The back end's message table, but with ids and authors that may be NULL,
// as stores written by older parsers hold them.
stores::sqlite::Connection nullable_store(const std::string& path,
                                          const std::vector<testing::StoredMessage>& messages) {
  std::string schema = stores::testing::schema_sql("messages");
  for (const char* column : {"thread_id", "author"}) {
    const std::string strict = std::string(column) + " TEXT NOT NULL DEFAULT ''";
    schema.replace(schema.find(strict), strict.size(), std::string(column) + " TEXT");
  }
  auto db = stores::sqlite::Connection::open(path, stores::sqlite::kReadWrite | stores::sqlite::kCreate);
  EXPECT_TRUE(db) << db.error().message;
  exec(*db, schema);
  testing::insert_messages(*db, messages);
  return std::move(*db);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class FilterOptions : public ::testing::Test {
 protected:
  void SetUp() override { dir = fresh_dir("filter-options"); }
  std::string sqlite_path() const { return (dir / "m.sqlite").string(); }
  std::filesystem::path dir;
};

TEST_F(FilterOptions, SqliteThreadsTakeMembersLabelsAndParticipantsInRowOrder) {
  auto db = nullable_store(
      sqlite_path(),
      {{1, R"({"id":"m1","thread_id":"t1","author":"Ann","participants":["alice","Bob"," ",7],"thread_name":"  "})"},
       {2, R"({"id":"m2","thread_id":"t1","author":"Bob","thread_name":"Team"})"},
       {3, R"({"id":"m3","thread_id":"t1","author":"bob","thread_name":"Later"})"},
       {4, R"({"id":"m4","thread_id":" 42 ","author":"Cy","thread_name":"Answer"})"},
       {5, R"({"id":"m5","thread_id":"","author":" ","thread_name":"Blank"})"},
       {6, R"({"id":"m6","participants":["Dee"],"body":"hi ann"})"},
       {7, "broken {"}});
  exec(db, "UPDATE messages SET thread_id = NULL, author = NULL WHERE row_id = 6");
  exec(db, "UPDATE messages SET thread_id = 't2', author = 'Ann' WHERE row_id = 7");
  exec(db, R"(INSERT INTO threads(thread_id, member_count, members) VALUES
    ('t1', NULL, '[{"label":"Alice"},{"identifier":"Émile"},"x"]'),
    ('', 5, '[{"label":"Zed"}]'),
    ('ghost', 3, '[{"label":"Nobody"}]'))");

  // NULL and blank ids both key "unthreaded"; the later of the two takes
  // the members, the names and the label of that key.
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())),
            R"({"ok":true,"threads":[)"
            R"({"id":"t1","label":"Team","count":3,"participants":["Alice","Émile","Bob","Ann"],"member_count":3},)"
            R"({"id":"unthreaded","label":"","count":1,"participants":[]},)"
            R"({"id":"unthreaded","label":"Blank","count":1,"participants":["Zed","Dee"],"member_count":5},)"
            R"({"id":"42","label":" 42 ","count":1,"participants":["Cy"]},)"
            R"({"id":"t2","label":"t2","count":1,"participants":[]}],)"
            R"("authors":[{"author":"Ann","count":2},{"author":"Bob","count":2},{"author":"Cy","count":1}]})");
}

TEST_F(FilterOptions, SqliteListTakesTheGreatestThreadNameAndWrittenCounts) {
  auto db = nullable_store(
      sqlite_path(), {{1, R"({"id":"m1","thread_id":"t1","author":"Ann","thread_name":"Alpha"})"},
                      {2, R"({"id":"m2","thread_id":"t1","author":"Ann","thread_name":"beta","participants":["Zed"]})"},
                      {3, R"({"id":"m3","thread_id":"t2","author":"Bob","thread_name":7})"},
                      {4, R"({"id":"m4","thread_id":" 42 ","author":"Bob","thread_name":" Answer "})"},
                      {5, R"({"id":"m5","thread_id":"t3","author":"bob","thread_name":"  "})"},
                      {6, R"({"id":"m6","author":" "})"},
                      {7, "broken {"}});
  exec(db, "UPDATE messages SET thread_id = NULL WHERE row_id = 6");
  exec(db, "UPDATE messages SET thread_id = 't3' WHERE row_id = 7");
  EXPECT_EQ(text_of(message_filter_list_json(sqlite_path())),
            R"({"ok":true,"threads":[)"
            R"({"id":"t1","label":"beta","count":2,"participants":[]},)"
            R"({"id":"t3","label":"t3","count":2,"participants":[]},)"
            R"({"id":"unthreaded","label":"","count":1,"participants":[]},)"
            R"({"id":"42","label":"Answer","count":1,"participants":[]},)"
            R"({"id":"t2","label":"t2","count":1,"participants":[]}],)"
            R"("authors":[{"author":"Bob","count":3},{"author":"Ann","count":2}]})");
}

// Every message names both people of its thread, and one of them is written
// in several ways: the author menu still has one entry an author, and its
// counts add up to the messages that have an author, on every road.
TEST_F(FilterOptions, AuthorsAreOneEntryEachCountingWhatTheyWrote) {
  const std::vector<std::string> payloads = {
      R"({"id":"m1","thread_id":"t1","author":"Ann","participants":["Ann","Bob"],"body":"hi bob"})",
      R"({"id":"m2","thread_id":"t1","author":"Bob","participants":["Ann","Bob"],"body":"hi ann"})",
      R"({"id":"m3","thread_id":"t1","author":"Bob","participants":["Ann","Bob"],"body":"Ann, Bob and Cy"})",
      R"({"id":"m4","thread_id":"t1","author":" bob","participants":["Ann","Bob"]})",
      R"({"id":"m5","thread_id":"t2","author":"BOB\u00a0","participants":["Ann","Bob","Cy"]})",
      R"({"id":"m6","thread_id":"t2","author":"Cy","participants":["Ann","Bob","Cy"],"body":"ann? bob?"})",
      R"({"id":"m7","thread_id":"t2","participants":["Ann","Bob","Cy"],"body":"no author"})",
  };
  std::vector<testing::StoredMessage> rows;
  std::string lines;
  for (const auto& payload : payloads) {
    rows.push_back({static_cast<std::int64_t>(rows.size() + 1), payload});
    lines += payload + "\n";
  }
  testing::create_message_store(sqlite_path(), rows);
  const std::string jsonl = (dir / "m.jsonl").string();
  stores::testing::write_file(jsonl, lines);

  const std::string authors =
      R"("authors":[{"author":"Bob","count":4},{"author":"Ann","count":1},{"author":"Cy","count":1}]})";
  for (const auto& [road, reply] : {std::pair{"options", message_filter_options_json(sqlite_path())},
                                    std::pair{"list", message_filter_list_json(sqlite_path())},
                                    std::pair{"json lines", message_filter_options_json(jsonl)}}) {
    const std::string text = text_of(reply);
    ASSERT_NE(text.find(R"("authors":)"), std::string::npos) << road << ": " << text;
    EXPECT_EQ(text.substr(text.find(R"("authors":)")), authors) << road;
  }
}

TEST_F(FilterOptions, EmptyStoresAndStoresWithoutThreadsTable) {
  auto db = testing::create_message_store(sqlite_path(), {});
  const std::string empty = R"({"ok":true,"threads":[],"authors":[]})";
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())), empty);
  EXPECT_EQ(text_of(message_filter_list_json(sqlite_path())), empty);
  exec(db, "DROP TABLE threads");
  testing::insert_messages(db, {{1, R"({"id":"m1","thread_id":"t1","author":"Ann"})"}});
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())),
            R"({"ok":true,"threads":[{"id":"t1","label":"t1","count":1,"participants":["Ann"]}],)"
            R"("authors":[{"author":"Ann","count":1}]})");
}

TEST_F(FilterOptions, ValuesOfTheWrongKindFailTheSqliteRoads) {
  struct Case {
    const char* change;
    const char* options;
    const char* list;
  } cases[] = {
      {"UPDATE messages SET thread_id = x'7431'",
       "error: Failed to read SQLite thread option: column 0 (thread_id) holds a blob, not text",
       "error: Failed to read SQLite thread list row: column 0 (thread_id) holds a blob, not text"},
      {"UPDATE messages SET author = x'41'",
       "error: Failed to read SQLite author option: column 0 (author) holds a blob, not text",
       "error: Failed to read SQLite author list row: column 0 (author) holds a blob, not text"},
      {"UPDATE messages SET payload = x'7b7d'",
       "error: Failed to read SQLite thread participant row: column 1 (payload) holds a blob, not text", nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / (std::to_string(&c - cases) + ".sqlite")).string();
    auto db = testing::create_message_store(path, {{1, R"({"id":"m1","thread_id":"t1","author":"Ann"})"}});
    exec(db, c.change);
    EXPECT_EQ(text_of(message_filter_options_json(path)), c.options) << c.change;
    if (c.list) {
      EXPECT_EQ(text_of(message_filter_list_json(path)), c.list) << c.change;
    }
  }
  // A payload that is no JSON is no failure: its message still counts in the thread menu.
  auto db = testing::create_message_store(sqlite_path(),
                                          {{1, R"({"id":"m1","thread_id":"t1","author":"Ann"})"}, {2, "[ann"}});
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())),
            R"({"ok":true,"threads":[{"id":"unthreaded","label":"","count":1,"participants":[]},)"
            R"({"id":"t1","label":"t1","count":1,"participants":["Ann"]}],"authors":[{"author":"Ann","count":1}]})");
}

// The menus offer a thread, author, thread name or participant that holds
// bytes that are not UTF-8 with U+FFFD in their place, on both roads.
TEST_F(FilterOptions, BytesThatAreNotUtf8ReadAsTheReplacementCharacter) {
  auto db =
      testing::create_message_store(sqlite_path(), {{1, R"({"id":"m1","thread_id":"t1","author":"Ann"})"}, {2, "{}"}});
  const std::string payload =
      "{\"id\":\"m2\",\"thread_name\":\"Caf\xE9\",\"participants\":[\"Ren\xE9"
      "e\",\"Zo\xEB\"]}";
  auto update = db.prepare("UPDATE messages SET thread_id = ?, author = ?, payload = ? WHERE row_id = 2");
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->bind_all({"t\xE9",
                                "Ren\xE9"
                                "e",
                                payload}));
  ASSERT_TRUE(update->step());
  auto members = db.prepare("INSERT INTO threads(thread_id, members) VALUES (?, ?)");
  ASSERT_TRUE(members);
  ASSERT_TRUE(members->bind_all({"t\xE9",
                                 "[{\"label\":\"Ren\xE9"
                                 "e\"}]"}));
  ASSERT_TRUE(members->step());

  const std::string R = "\xEF\xBF\xBD";
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())),
            R"({"ok":true,"threads":[{"id":"t1","label":"t1","count":1,"participants":["Ann"]},)"
            R"({"id":"t)" +
                R + R"(","label":"Caf)" + R + R"(","count":1,"participants":["Ren)" + R + R"(e","Zo)" + R +
                R"("],"member_count":1}],"authors":[{"author":"Ann","count":1},{"author":"Ren)" + R +
                R"(e","count":1}]})");
  EXPECT_EQ(text_of(message_filter_list_json(sqlite_path())),
            R"({"ok":true,"threads":[{"id":"t1","label":"t1","count":1,"participants":[]},)"
            R"({"id":"t)" +
                R + R"(","label":"Caf)" + R +
                R"(","count":1,"participants":[]}],)"
                R"("authors":[{"author":"Ann","count":1},{"author":"Ren)" +
                R + R"(e","count":1}]})");

  const std::string lines = (dir / "m.jsonl").string();
  stores::testing::write_file(lines,
                              "{\"thread_id\":\"t1\",\"author\":\"Ann\"}\n"
                              "{\"thread_id\":\"t\xE9\",\"author\":\"Ren\xE9"
                              "e\",\"thread_name\":\"Caf\xE9\","
                              "\"participants\":[\"Zo\xEB\"]}\n");
  EXPECT_EQ(text_of(message_filter_options_json(lines)),
            R"({"ok":true,"threads":[{"id":"t)" + R + R"(","label":"Caf)" + R + R"(","count":1,"participants":["Zo)" +
                R + R"(","Ren)" + R +
                R"(e"]},{"id":"t1","label":"t1","count":1,"participants":["Ann"]}],)"
                R"("authors":[{"author":"Ann","count":1},{"author":"Ren)" +
                R + R"(e","count":1}]})");
}

TEST_F(FilterOptions, DeeplyNestedPayloadsAreReadWithoutRecursion) {
  const std::string deep = R"({"thread_id":"t1","author":"Ann","thread_name":"Deep","x":)" + nested(300000) + "}";
  testing::create_message_store(sqlite_path(), {{1, deep}});
  stores::testing::write_file(dir / "m.jsonl", deep + "\n");
  const std::string want = R"({"ok":true,"threads":[{"id":"t1","label":"Deep","count":1,"participants":["Ann"]}],)"
                           R"("authors":[{"author":"Ann","count":1}]})";
  EXPECT_EQ(text_of(message_filter_options_json(sqlite_path())), want);
  EXPECT_EQ(text_of(message_filter_options_json((dir / "m.jsonl").string())), want);
  // SQLite's own reader gives up on such nesting, so no name comes from it.
  EXPECT_EQ(text_of(message_filter_list_json(sqlite_path())),
            R"({"ok":true,"threads":[{"id":"t1","label":"t1","count":1,"participants":[]}],)"
            R"("authors":[{"author":"Ann","count":1}]})");
}

TEST_F(FilterOptions, JsonLinesThreadsAreNamedByTheirFirstLine) {
  const std::string path = (dir / "m.jsonl").string();
  stores::testing::write_file(
      path,
      "{\"thread_id\":\"t1\",\"author\":\"Ann\",\"participants\":[\"alice\",\"Alice\",\" \"]}\r\n"
      "{\"thread_id\":\" t1 \",\"author\":\"ann\",\"thread_name\":\"Later\",\"participants\":[\"ALICE\",\"Émile\"]}\n"
      "\n"
      "not json\n"
      "[1,2]\n"
      "{\"thread_id\":\"t2\",\"thread_name\":\" Zulu \",\"author\":\"Bob\"}\n"
      "{\"thread_id\":\"t3\",\"thread_name\":\"Alpha\",\"author\":\"Bob\"}\n"
      "{\"thread_id\":5,\"author\":\" Bob \",\"participants\":[\"émile\"]}");
  EXPECT_EQ(text_of(message_filter_options_json(path)),
            R"({"ok":true,"threads":[)"
            R"({"id":"t1","label":"t1","count":2,"participants":["alice","Ann","Émile"]},)"
            R"({"id":"unthreaded","label":"unthreaded","count":2,"participants":["émile","Bob"]},)"
            R"({"id":"t3","label":"Alpha","count":1,"participants":["Bob"]},)"
            R"({"id":"t2","label":"Zulu","count":1,"participants":["Bob"]}],)"
            R"("authors":[{"author":"Bob","count":3},{"author":"Ann","count":2}]})");
  EXPECT_EQ(text_of(message_filter_list_json(path)), text_of(message_filter_options_json(path)));
}

TEST_F(FilterOptions, PathsChooseTheirRoadAndReadFailuresEndTheCall) {
  testing::create_message_store(sqlite_path(), {});
  std::filesystem::rename(sqlite_path(), dir / "m.SQLITE");
  EXPECT_EQ(text_of(message_filter_options_json((dir / "m.SQLITE").string())),
            R"({"ok":true,"threads":[],"authors":[]})");

  const std::string bak = (dir / "m.sqlite.bak").string();
  stores::testing::write_file(bak, "{\"thread_id\":\"t1\"}\n\xff\xfe\n");
  EXPECT_EQ(text_of(message_filter_options_json(bak)),
            R"({"ok":true,"threads":[{"id":"t1","label":"t1","count":1,"participants":[]}],"authors":[]})");
  EXPECT_EQ(text_of(message_filter_list_json("")),
            "error: Failed to open message store: No such file or directory (os error 2)");
  const std::string missing = (dir / "none.sqlite").string();
  EXPECT_EQ(text_of(message_filter_list_json(missing)), "error: " + stores::store_not_found_text("messages", missing));
}

TEST(PayloadParticipantNames, TakesTextsOfTheListThenTheAuthorOnce) {
  struct Case {
    const char* payload;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"participants":[" Ann ","ann",3,null,"",{"label":"x"},"Bob"],"author":"BOB"})", {"Ann", "Bob"}},
      {R"({"participants":"Ann","author":" Cy "})", {"Cy"}},
      {R"({"author":5})", {}},
      {R"(["Ann"])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_participant_names(json::parse(c.payload)), c.want) << c.payload;
}

}  // namespace
}  // namespace zarvo::messages
