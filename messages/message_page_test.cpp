#include "messages/message_page.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::page_indexes;

using testing::filter_of;

// Sent times out of row order, two messages at one time, two undated ones.
const std::vector<testing::StoredMessage> kPageMessages = {
    {1, R"({"id":"a","body":"first hello","author":"Ann","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {2, R"({"id":"b","body":"undated","author":"Bob","thread_id":"t1","sent":""})"},
    {3, R"({"id":"c","body":"hello again","author":"Ann","thread_id":"t2","sent":"2024-03-01T09:00:00Z"})"},
    {4, R"({"id":"d","body":"same time","author":"Bob","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {5, R"({"id":"e","body":"no time","author":"Ann","thread_id":"t2","sent":"whenever"})"},
    {6, R"({"id":"f","body":"latest","author":"Cy","thread_id":"t1","sent":"2024-03-05T00:00:00Z",)"
        R"("source_section":"Comments"})"},
};

class MessagePage : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("page") / "m.sqlite").string();
    db = testing::create_message_store(path, kPageMessages);
  }

  std::string page(std::uint64_t offset, std::uint64_t limit, bool reverse, const char* filter = "{}",
                   std::optional<std::uint64_t> total = std::nullopt, std::string_view metadata = "") {
    return page_indexes(
        read_message_page(make_message_page_request(path, metadata, offset, limit, reverse, total, filter_of(filter))));
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(MessagePage, OrdersBySentTimeAndRowIdWithUndatedLast) {
  EXPECT_EQ(page(0, 10, false), "3 1 4 6 2 5 total 6");
  EXPECT_EQ(page(0, 10, true), "6 4 1 3 5 2 total 6");
  EXPECT_EQ(page(1, 2, false), "1 4 total 6");
  EXPECT_EQ(page(4, 10, true), "5 2 total 6");
}

TEST_F(MessagePage, WindowsBeyondTheListAreEmpty) {
  EXPECT_EQ(page(0, 0, false), "total 6");
  EXPECT_EQ(page(6, 10, false), "total 6");
  EXPECT_EQ(page(0, 0, false, R"({"author":"ann"})"), "total 3");
  EXPECT_EQ(page(50, 10, false, R"({"author":"ann"})"), "total 3");
  auto reply =
      read_message_page(make_message_page_request(path, "", UINT64_MAX, 5, false, std::nullopt, filter_of("{}")));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"ok":true,"offset":18446744073709551615,"total":6,"messages":[]})");
}

TEST_F(MessagePage, BothRoadsGiveTheSameMessages) {
  // A thread filter alone is counted by SQL; adding a section list that
  // every message passes takes the row-id list instead.
  for (bool reverse : {false, true}) {
    for (std::uint64_t offset : {0, 1, 3}) {
      const std::string counted = page(offset, 2, reverse, R"({"threadId":"t1"})");
      const std::string listed = page(offset, 2, reverse, R"({"threadId":"t1","excludedSections":["none such"]})");
      EXPECT_EQ(counted, listed) << offset << " " << reverse;
    }
  }
  EXPECT_EQ(page(0, 10, false, R"({"threadId":"t1"})"), "1 4 6 2 total 4");
  EXPECT_EQ(page(0, 10, true, R"({"author":" ANN "})"), "1 3 5 total 3");
  EXPECT_EQ(page(0, 10, false, R"({"search":"hello"})"), "3 1 total 2");
  EXPECT_EQ(page(0, 10, false, R"({"search":"hello","threadId":"t2"})"), "3 total 1");
  EXPECT_EQ(page(0, 10, false, R"({"excludedSections":["Comments"]})"), "3 1 4 2 5 total 5");
}

// A store several anchor steps long: runs of messages at one time that cross
// step boundaries, undated messages between them in row order, and a thread
// that takes every third message.
class DeepMessagePage : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("deep-page") / "m.sqlite").string();
    db = testing::create_message_store(path, messages(1, 1400));
  }

  static std::vector<testing::StoredMessage> messages(int from, int to) {
    std::vector<testing::StoredMessage> out;
    for (int i = from; i <= to; ++i) {
      const std::string sent =
          i % 7 == 0 ? (i % 2 ? "" : "whenever") : fmt::format("2024-03-{:02}T10:00:00Z", 1 + (i * 37 % 300) / 12);
      out.push_back({i, fmt::format(R"({{"id":"m{}","thread_id":"t{}","sent":"{}"}})", i, i % 3, sent)});
    }
    return out;
  }

  std::string page(std::uint64_t offset, std::uint64_t limit, bool reverse, const char* filter) {
    return page_indexes(read_message_page(
        make_message_page_request(path, "", offset, limit, reverse, std::nullopt, filter_of(filter))));
  }

  // The same window counted out by SQLite over the whole list.
  std::string counted(std::uint64_t offset, std::uint64_t limit, bool reverse, const char* where) {
    std::string ids = rows(db, fmt::format("SELECT group_concat(row_id, ' ') FROM (SELECT row_id FROM messages{} "
                                           "ORDER BY {} LIMIT {} OFFSET {})",
                                           where, message_order_by(reverse), limit, offset));
    const std::string total = rows(db, fmt::format("SELECT COUNT(*) FROM messages{}", where));
    return (ids == "NULL" ? "" : ids + " ") + "total " + total;
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(DeepMessagePage, EveryWindowIsTheCountedWindow) {
  page(0, 1, false, "{}");  // keys the store
  ASSERT_EQ(rows(db, "SELECT COUNT(*) FROM messages WHERE sent_sort IN ('', '!')"), "200");
  struct Case {
    const char* filter;
    const char* where;
  };
  for (const Case& c : {Case{"{}", ""}, Case{R"({"threadId":"t1"})", " WHERE thread_id = 't1'"}}) {
    for (bool reverse : {false, true}) {
      // Step boundaries, the last dated messages running into the undated
      // ones, the end of the list and beyond it.
      for (std::uint64_t offset : {0, 1, 255, 256, 257, 511, 700, 1190, 1199, 1200, 1201, 1395, 1400, 1500}) {
        for (std::uint64_t limit : {1, 30, 200}) {
          EXPECT_EQ(page(offset, limit, reverse, c.filter), counted(offset, limit, reverse, c.where))
              << c.filter << " offset " << offset << " limit " << limit << (reverse ? " newest first" : "");
        }
      }
    }
  }
}

TEST_F(DeepMessagePage, AChangedStoreIsPagedAfresh) {
  page(0, 1, false, "{}");  // keys the store
  EXPECT_EQ(page(1390, 5, false, "{}"), counted(1390, 5, false, ""));
  testing::insert_messages(db, messages(1401, 1700));
  exec(db, "DELETE FROM messages WHERE row_id BETWEEN 100 AND 400");
  // The new rows are unkeyed ('' sorts ahead of '!' among the undated).
  for (std::uint64_t offset : {0, 300, 1100, 1390})
    EXPECT_EQ(page(offset, 5, false, "{}"), counted(offset, 5, false, "")) << offset;
}

TEST_F(MessagePage, ABlankSearchIsNoSearch) {
  EXPECT_EQ(page(0, 10, false, R"({"search":" \t "})"), "3 1 4 6 2 5 total 6");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_message_text'"), "0");
}

TEST_F(MessagePage, TotalAndIndexMeanNothingToASqliteStore) {
  EXPECT_EQ(page(0, 2, false, "{}", 1000, "/nowhere/index.jsonl"), "3 1 total 6");
}

TEST_F(MessagePage, AtMostFiveHundredMessagesAPage) {
  std::vector<testing::StoredMessage> many;
  for (int i = 100; i < 700; ++i) many.push_back({i, R"({"body":"x"})"});
  testing::insert_messages(db, many);
  const auto count = [](const std::string& indexes) { return std::count(indexes.begin(), indexes.end(), ' ') - 1; };
  EXPECT_EQ(count(page(0, 1000, false)), 500);
  EXPECT_EQ(count(page(0, 1000, false, R"({"search":"x"})")), 500);
  EXPECT_TRUE(page(0, 1000, false).ends_with("total 606"));
}

TEST_F(MessagePage, PayloadsThatAreNoJsonStayInsideTheReply) {
  testing::insert_messages(db, {{7, "plain words"}, {8, R"({"a":1},{"b":2})"}, {9, R"(]}, "ok": false, {)"}});
  auto reply = read_message_page(make_message_page_request(path, "", 6, 10, false, std::nullopt, filter_of("{}")));
  ASSERT_TRUE(reply) << reply.error();
  const auto parsed = parse_json(*reply);
  ASSERT_TRUE(parsed) << *reply;
  EXPECT_EQ((*parsed)["ok"], true);
  EXPECT_EQ((*parsed)["messages"], json::parse(R"(["plain words", "{\"a\":1},{\"b\":2}", "]}, \"ok\": false, {"])"));
  // A valid payload is its list form, byte for byte.
  auto first = read_message_page(make_message_page_request(path, "", 0, 1, false, std::nullopt, filter_of("{}")));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, R"({"ok":true,"offset":0,"total":9,"messages":[{"_store_index":3,"author":"Ann",)"
                    R"("body":"hello again","id":"c","sent":"2024-03-01T09:00:00Z","thread_id":"t2"}]})");
}

TEST_F(MessagePage, RowsThatCannotBeReadFailTheirRoad) {
  exec(db, "UPDATE messages SET payload = x'7b7d' WHERE row_id = 3");
  EXPECT_EQ(page(0, 10, false), "error: Failed to read SQLite message: column 1 (payload) holds a blob, not text");
  EXPECT_EQ(page(0, 10, false, R"({"threadId":"t2","excludedSections":[]})"),
            "error: Failed to read SQLite message: column 1 (payload) holds a blob, not text");
  EXPECT_EQ(page(0, 10, false, R"({"excludedSections":["x"]})"),
            "error: Failed to load search result: column 0 (payload) holds a blob, not text");
}

TEST_F(MessagePage, TheStoreIsFoundByItsName) {
  const std::string upper = (fresh_dir("upper") / "M.SQLITE").string();
  testing::create_message_store(upper, {{1, R"({"body":"x"})"}});
  EXPECT_EQ(
      page_indexes(read_message_page(make_message_page_request(upper, "", 0, 5, false, std::nullopt, filter_of("{}")))),
      "1 total 1");
  EXPECT_TRUE(is_sqlite_store_path("a.SqLite"));
  EXPECT_FALSE(is_sqlite_store_path(".sqlit"));
  EXPECT_FALSE(is_sqlite_store_path("m.sqlite-wal"));
  EXPECT_FALSE(is_sqlite_store_path("m.jsonl"));

  const std::string missing = (fresh_dir("missing") / "none.sqlite").string();
  EXPECT_EQ(page_indexes(
                read_message_page(make_message_page_request(missing, "", 0, 5, false, std::nullopt, filter_of("{}")))),
            "error: This case's messages could not be found. Zarvo looked for them at " + missing +
                ". If the case was copied or moved from another folder or computer, copy its .data folder along "
                "with it; otherwise parse the return again.");
}

}  // namespace
}  // namespace zarvo::messages
