#include "messages/thread_members.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class ThreadMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("threads") / "m.sqlite").string();
    db = testing::create_message_store(path, {});
  }

  // One stored thread: its member_count and members as SQL literals.
  void add_thread(const std::string& id, const std::string& count, const std::string& members) {
    auto insert = db.prepare("INSERT INTO threads(thread_id, member_count, members) VALUES (?, " + count + ", ?)");
    ASSERT_TRUE(insert) << insert.error().message;
    auto done = insert->bind_all({std::string_view(id), std::string_view(members)});
    if (done) done = insert->run();
    ASSERT_TRUE(done) << done.error().message;
  }

  std::string reply(std::string_view thread_id) {
    auto got = read_thread_members(path, thread_id);
    return got ? *got : "error: " + got.error();
  }

  // Each thread as "key: names / count", in key order.
  std::string summaries() {
    auto got = read_all_thread_members(db);
    if (!got) return "error: " + got.error();
    std::string out;
    for (const auto& [key, summary] : *got) {
      out += key + ":";
      for (const auto& name : summary.names) out += " " + name;
      out += " / " + std::to_string(summary.member_count) + "\n";
    }
    return out;
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(ThreadMembers, CountIsTheStoredOneElseTheListLength) {
  const std::string three = R"([{"label":"Ann"},"plain text",{"identifier":"+1 555"}])";
  struct Case {
    const char* count;
    std::string members;
    const char* want;
  } cases[] = {
      {"0", three, R"({"member_count":0,"members":[{"label":"Ann"},"plain text",{"identifier":"+1 555"}],"ok":true})"},
      {"NULL", three,
       R"({"member_count":3,"members":[{"label":"Ann"},"plain text",{"identifier":"+1 555"}],"ok":true})"},
      {"-4", three, R"({"member_count":0,"members":[{"label":"Ann"},"plain text",{"identifier":"+1 555"}],"ok":true})"},
      {"7", R"({"label":"Ann"})", R"({"member_count":7,"members":[],"ok":true})"},
      {"NULL", R"({"label":"Ann"})", R"({"member_count":0,"members":[],"ok":true})"},
      {"NULL", "not json [", R"({"member_count":0,"members":[],"ok":true})"},
      {"2", R"([{"label":null,"x":[1,{"y":true}]}])",
       R"({"member_count":2,"members":[{"label":null,"x":[1,{"y":true}]}],"ok":true})"},
      // Written back element by element, so a list nested without end
      // counts as no list rather than running the writer off the stack.
      {"NULL", nested_array(200000), R"({"member_count":0,"members":[],"ok":true})"},
  };
  for (const auto& c : cases) {
    exec(db, "DELETE FROM threads");
    add_thread("t1", c.count, c.members);
    EXPECT_EQ(reply("t1"), c.want) << c.count << " " << c.members.substr(0, 60);
  }
  exec(db, "UPDATE threads SET members = NULL");
  EXPECT_EQ(reply("t1"), R"({"member_count":0,"members":[],"ok":true})");
}

TEST_F(ThreadMembers, FindsTheThreadByItsTrimmedIdOrAnswersAnEmptyList) {
  add_thread("t1", "2", R"(["a","b"])");
  const char* empty = R"({"member_count":0,"members":[],"ok":true})";
  EXPECT_EQ(reply(" \u00a0t1\t"), R"({"member_count":2,"members":["a","b"],"ok":true})");
  EXPECT_EQ(reply("T1"), empty);
  EXPECT_EQ(reply("t2"), empty);
  exec(db, "DROP TABLE threads");
  EXPECT_EQ(reply("t1"), empty);
}

TEST_F(ThreadMembers, OnlySqliteStoresAreOpened) {
  const std::string empty = R"({"member_count":0,"members":[],"ok":true})";
  for (const std::string other : {"/no/such/store.jsonl", "", "/no/such/store.sqlite.bak"}) {
    auto got = read_thread_members(other, "t1");
    EXPECT_EQ(got.value_or("error: " + got.error()), empty) << other;
  }
  auto missing = read_thread_members("/no/such/store.SQLite", "t1");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to open SQLite message store: ")) << missing.error();

  const std::string junk = (fresh_dir("threads-junk") / "junk.sqlite").string();
  stores::testing::write_file(junk, std::string(4096, 'x'));
  auto broken = read_thread_members(junk, "t1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to inspect message store threads: ")) << broken.error();
}

TEST_F(ThreadMembers, ARowOfTheWrongKindIsAReadFailure) {
  exec(db, "INSERT INTO threads(thread_id, member_count, members) VALUES ('t1', 2.5, '[]'), ('t2', 1, x'5b5d')");
  EXPECT_EQ(reply("t1"), "error: Failed to read thread members: column 0 (member_count) holds a real, not an integer");
  EXPECT_EQ(reply("t2"), "error: Failed to read thread members: column 1 (members) holds a blob, not text");
  EXPECT_EQ(summaries(), "error: Failed to read thread members: column 1 (member_count) holds a real, not an integer");
}

TEST_F(ThreadMembers, SummariesKeyBlankAndMissingIdsAsUnthreaded) {
  // The table's text key lets SQLite keep NULL ids; such rows read as blank ones.
  exec(db, R"(INSERT INTO threads(rowid, thread_id, member_count, members) VALUES
    (1, NULL, NULL, '[{"label":"first"}]'),
    (2, ' t1 ', NULL, '[{"label":"  ","identifier":" +1 555 "},{"label":" Ann "},{"x":1},"text",{"label":5}]'),
    (3, '', 4, '[{"label":"second"}]'),
    (4, '  ', NULL, '[{"identifier":"last"},{"identifier":""}]'),
    (5, 't2', -1, NULL),
    (6, 't3', NULL, '{"label":"no list"}'))");
  EXPECT_EQ(summaries(),
            "t1: +1 555 Ann / 5\n"
            "t2: / 0\n"
            "t3: / 0\n"
            "unthreaded: last / 2\n");
}

TEST_F(ThreadMembers, SummariesOfAStoreWithoutThreadsAreEmpty) {
  exec(db, "DROP TABLE threads");
  EXPECT_EQ(summaries(), "");
}

TEST_F(ThreadMembers, SummariesSurviveDeeplyNestedLists) {
  add_thread("t1", "NULL", "[" + nested_array(200000) + "]");
  add_thread("t2", "NULL", R"([{"label":"Ann","more":)" + nested_array(100000) + "}]");
  EXPECT_EQ(summaries(), "t1: / 0\nt2: / 0\n");
}

}  // namespace
}  // namespace zarvo::messages
