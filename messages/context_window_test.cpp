#include "messages/context_window.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "messages/test_messages.hpp"
#include "platform/json/json.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

// "target T (line L): i i i" from a reply, with each message's store index
// (a message that is no object as its JSON), or the reply itself when it
// places nothing, or the error.
std::string window_of(const std::expected<std::string, std::string>& reply) {
  if (!reply) return "error: " + reply.error();
  const auto window = parse_json(*reply);
  if (!window) return "not JSON: " + *reply;
  if (!(*window)["ok"].get<bool>()) return *reply;
  std::string out = "target " + (*window)["targetIndex"].dump();
  if (window->contains("storeIndex")) out += " (line " + (*window)["storeIndex"].dump() + ")";
  out += ":";
  for (const auto& m : (*window)["messages"])
    out += " " + (m.is_object() && m.contains("_store_index") ? m["_store_index"].dump() : std::string("text"));
  return out;
}

std::string message_json(int i, const char* thread, const char* sent = "2024-03-02T10:00:00Z") {
  return fmt::format(R"({{"id":"m{0}","author":"Ann","body":"body {0}","thread_id":"{1}","sent":"{2}"}})", i, thread,
                     sent);
}

class SqliteContext : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("context") / "m.sqlite").string();
    std::vector<testing::StoredMessage> messages;
    for (int i = 1; i <= 10; ++i) messages.push_back({i, message_json(i, i == 4 || i == 6 ? "other" : "t1")});
    db = testing::create_message_store(path, messages);
  }

  std::string window(MessageIdentity identity, std::optional<std::uint64_t> before, std::optional<std::uint64_t> after,
                     bool reverse = false) {
    return window_of(read_context_window({path, std::move(identity), before, after, reverse}));
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(SqliteContext, MessagesOfTheThreadAroundTheTarget) {
  struct Case {
    MessageIdentity identity;
    std::optional<std::uint64_t> before, after;
    bool reverse;
    const char* want;
  };
  const Case cases[] = {
      // Two of the thread each side: the other thread's rows 4 and 6 are passed over.
      {{.id = "m5"}, 2, 2, false, "target 2: 2 3 5 7 8"},
      {{.id = "m5"}, 2, 2, true, "target 2: 8 7 5 3 2"},
      {{.id = "m5", .thread_id = "other"}, 2, 2, false, "target 0: 4 6"},  // the target is not in it
      {{.id = "m5", .thread_id = "T1"}, 2, 2, false, "target 0:"},         // compared exactly
      {{.id = "m2"}, 5, 1, false, "target 1: 1 2 3"},  // the window starts at the thread's first message
      {{.id = "m5"}, 0, 0, false, "target 0: 5"},
      {{.id = "m5"}, std::nullopt, std::nullopt, false, "target 3: 1 2 3 5 7 8 9 10"},
      {{.id = "nope", .sent = "2024-03-02T10:00:00Z", .body = "body 8"}, 1, 1, false, "target 1: 7 8 9"},
      {{.id = "nope", .store_index = 9}, 1, 9, false, "target 1: 8 9 10"},
      // A blank id answers at once, whatever else would find the message.
      {{.id = "  ", .sent = "2024-03-02T10:00:00Z", .store_index = 5},
       1,
       1,
       false,
       R"({"ok":false,"messages":[],"targetIndex":null})"},
      {{.id = "nope"}, 1, 1, false, "error: Failed to find SQLite context target by content or id."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window(c.identity, c.before, c.after, c.reverse), c.want) << c.identity.id << " " << c.identity.thread_id;
}

// Rows stored out of time order (a later production's message added after
// the earlier ones) are shown as the conversation ran: by sent time, ties by
// row id, undated messages after the dated ones.
TEST(SqliteContextOrder, BySentTimeWhateverTheRowOrder) {
  const std::string path = (fresh_dir("context-order") / "m.sqlite").string();
  auto db = testing::create_message_store(path, {
                                                    {1, message_json(1, "t1", "2024-03-04T10:00:00Z")},
                                                    {2, message_json(2, "t1", "2024-03-01T10:00:00Z")},
                                                    {3, message_json(3, "t1", "")},
                                                    {4, message_json(4, "other", "2024-03-02T10:00:00Z")},
                                                    {5, message_json(5, "t1", "2024-02-28T10:00:00Z")},
                                                    {6, message_json(6, "t1", "2024-03-02T10:00:00Z")},
                                                    {7, message_json(7, "t1", "")},
                                                    {8, message_json(8, "t1", "2024-03-02T10:00:00Z")},
                                                });
  // The thread in the reader's order: 5 2 6 8 1, then the undated 3 7.
  struct Case {
    MessageIdentity identity;
    std::uint64_t before, after;
    bool reverse;
    const char* want;
  };
  const Case cases[] = {
      {{.id = "m2"}, 1, 2, false, "target 1: 5 2 6 8"},
      {{.id = "m5"}, 3, 1, false, "target 0: 5 2"},
      {{.id = "m1"}, 2, 2, false, "target 2: 6 8 1 3 7"},  // on into the undated messages
      {{.id = "m1"}, 2, 2, true, "target 2: 7 3 1 8 6"},
      {{.id = "m3"}, 2, 5, false, "target 2: 8 1 3 7"},  // back into the dated ones
      {{.id = "m7"}, 1, 1, false, "target 1: 3 7"},
      {{.id = "m8"}, 0, 0, false, "target 0: 8"},
      // Another thread around the target's place in time.
      {{.id = "m2", .thread_id = "other"}, 2, 2, false, "target 0: 4"},
      {{.id = "m1", .thread_id = "other"}, 2, 2, false, "target 0: 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_of(read_context_window({path, c.identity, c.before, c.after, c.reverse})), c.want)
        << c.identity.id << " " << c.identity.thread_id << (c.reverse ? " newest first" : "");
}

TEST_F(SqliteContext, AtMost250EachSide) {
  std::vector<testing::StoredMessage> more;
  for (int i = 11; i <= 700; ++i) more.push_back({i, message_json(i, "t1")});
  exec(db, "BEGIN");
  testing::insert_messages(db, more);
  exec(db, "COMMIT");
  const auto reply = parse_json(read_context_window({path, {.id = "m400"}, 1000, 1000, false}).value());
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["targetIndex"], 250);
  EXPECT_EQ((*reply)["messages"].size(), 501u);
  EXPECT_EQ((*reply)["messages"].front()["_store_index"], 150);
}

TEST(SqliteContextThreads, MessageWithoutThreadShowsTheRowsAroundIt) {
  std::string schema = stores::testing::schema_sql("messages");
  const std::string required = "thread_id TEXT NOT NULL DEFAULT ''";
  schema.replace(schema.find(required), required.size(), "thread_id TEXT");
  const std::string path = (fresh_dir("context-null") / "m.sqlite").string();
  auto db = stores::sqlite::Connection::open(path, stores::sqlite::kReadWrite | stores::sqlite::kCreate).value();
  exec(db, schema);
  testing::insert_messages(db, {{1, message_json(1, "t1")}, {2, message_json(2, "")}, {3, message_json(3, "t2")}});
  exec(db, "UPDATE messages SET thread_id = NULL WHERE row_id = 2");
  EXPECT_EQ(window_of(read_context_window({path, {.id = "m2"}, 1, 1, false})), "target 1: 1 2 3");
  EXPECT_EQ(window_of(read_context_window({path, {.id = "m2", .thread_id = "t2"}, 1, 1, false})), "target 0: 3");
}

class JsonLinesContext : public ::testing::Test {
 protected:
  std::string window(const std::vector<std::string>& lines, MessageIdentity identity, std::uint64_t before,
                     std::uint64_t after, bool reverse = false) {
    const auto store = testing::write_json_lines_store(fresh_dir("context-lines"), lines);
    return window_of(read_context_window({store.store, std::move(identity), before, after, reverse}));
  }
};

TEST_F(JsonLinesContext, SlidingWindowOfTheThread) {
  std::vector<std::string> lines;
  for (int i = 0; i < 14; ++i) lines.push_back(message_json(i, i % 2 ? "odd" : "even", i == 13 ? "" : "2024-03-02"));
  struct Case {
    MessageIdentity identity;
    std::uint64_t before, after;
    bool reverse;
    const char* want;
  };
  const Case cases[] = {
      {{.id = "m10"}, 2, 2, false, "target 2 (line 10): 8 9 10 11 12"},
      {{.id = "m10", .thread_id = "EVEN"}, 2, 2, false, "target 2 (line 10): 6 8 10 12"},  // A-Z folded
      {{.id = "m1"}, 1, 3, true, "target 3 (line 1): 4 3 2 1 0"},
      {{.id = "m5"}, 0, 0, false, "target 0 (line 5): 5"},
      // With a sent time only the content decides, and no line agrees.
      {{.id = "m5", .sent = "2024-03-03"}, 2, 2, false, R"({"ok":false,"messages":[],"targetIndex":null})"},
      {{.id = "nope", .sent = "2024-03-02", .body = "body 7"}, 1, 1, false, "target 1 (line 7): 6 7 8"},
      // Without one, an author alone agrees with the first of its lines.
      {{.id = "m13", .author = "Ann"}, 1, 1, false, "target 0 (line 0): 0 1"},
      {{.id = "m13"}, 2, 2, false, "target 2 (line 13): 11 12 13"},
      {{.id = "m99"}, 2, 2, false, R"({"ok":false,"messages":[],"targetIndex":null})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window(lines, c.identity, c.before, c.after, c.reverse), c.want) << c.identity.id;
}

TEST_F(JsonLinesContext, EveryLineIsNumberedButOnlyMessagesAreShown) {
  std::string deep = R"({"id":"deep","thread_id":"t","x":)";
  deep.append(300'000, '[').append(300'000, ']') += "}";
  const std::vector<std::string> lines = {"", "not json", message_json(2, "t"), deep, "[1", message_json(5, "t")};
  // The deep message is a message; its list form keeps it as stored text.
  EXPECT_EQ(window(lines, {.id = "m5"}, 5, 5), "target 2 (line 5): 2 text 5");
  EXPECT_EQ(window(lines, {.id = "deep"}, 5, 5), "target 1 (line 3): 2 text 5");
}

TEST_F(JsonLinesContext, ABadByteIsNoReadFailure) {
  const auto dir = fresh_dir("context-bad");
  stores::testing::write_file(dir / "bad.jsonl", message_json(0, "t") + "\n" + message_json(1, "t") + "\n\xff\n");
  EXPECT_EQ(window_of(read_context_window({(dir / "bad.jsonl").string(), {.id = "m0"}, 1, 1, false})),
            "target 0 (line 0): 0 1");
  EXPECT_EQ(window_of(read_context_window({(dir / "bad.jsonl").string(), {.id = "m0"}, 1, 0, false})),
            "target 0 (line 0): 0");
  const std::string missing =
      window_of(read_context_window({(dir / "none.jsonl").string(), {.id = "m0"}, 1, 1, false}));
  EXPECT_EQ(missing.substr(0, 37), "error: Failed to open message store: ");
}

}  // namespace
}  // namespace zarvo::messages
