#include "messages/list_position.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using Ids = std::vector<std::string>;

using testing::filter_of;

// Forward order: 3 1 4 7 6, then the undated 2 5; thread t1 alone is 1 4 6 2.
// Row 7 has no id; row 4 also answers to a replaced call record's id.
const std::vector<testing::StoredMessage> kListMessages = {
    {1, R"({"id":"m1","thread_id":"t1","sent":"2024-03-02T10:00:00Z","body":"hello"})"},
    {2, R"({"id":"m2","thread_id":"t1","sent":""})"},
    {3, R"({"id":"m3","thread_id":"t2","sent":"2024-03-01T09:00:00Z"})"},
    {4, R"({"id":"m4","thread_id":"t1","sent":"2024-03-02T10:00:00Z"})"},
    {5, R"({"id":"m5","thread_id":"t2","sent":"whenever"})"},
    {6, R"({"id":"m6","thread_id":"t1","sent":"2024-03-04T08:00:00Z"})"},
    {7, R"({"thread_id":"t2","sent":"2024-03-03T00:00:00Z"})"},
};

class ListPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("list-position") / "m.sqlite").string();
    db = testing::create_message_store(path, kListMessages);
    exec(db,
         "CREATE TABLE zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
         "INSERT INTO zarvo_message_aliases VALUES ('rec-4', 'm4');");
  }

  std::string position(const char* filter, bool reverse, const Ids& ids) {
    auto reply = sqlite_list_position(path, filter_of(filter), reverse, ids);
    return reply ? *reply : "error: " + reply.error();
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(ListPosition, PlacesTheFirstIdInTheFilteredList) {
  const struct {
    const char* filter;
    bool reverse;
    Ids ids;
    const char* want;
  } cases[] = {
      {"{}", false, {"m4"}, R"({"id":"m4","index":2,"ok":true,"total":7})"},
      {"{}", true, {"m4"}, R"({"id":"m4","index":2,"ok":true,"total":7})"},
      {"{}", false, {"m6"}, R"({"id":"m6","index":4,"ok":true,"total":7})"},
      {"{}", true, {"m6"}, R"({"id":"m6","index":0,"ok":true,"total":7})"},
      // Undated: every dated row, then the undated ones before it.
      {"{}", false, {"m2"}, R"({"id":"m2","index":5,"ok":true,"total":7})"},
      {"{}", false, {"m5"}, R"({"id":"m5","index":6,"ok":true,"total":7})"},
      {"{}", true, {"m2"}, R"({"id":"m2","index":6,"ok":true,"total":7})"},
      {"{}", true, {"m5"}, R"({"id":"m5","index":5,"ok":true,"total":7})"},
      {R"({"threadId":"t1"})", false, {"m2"}, R"({"id":"m2","index":3,"ok":true,"total":4})"},
      {R"({"threadId":"t1"})", true, {"m4"}, R"({"id":"m4","index":1,"ok":true,"total":4})"},
      // The first id in the list wins, not the first id given.
      {R"({"threadId":"t1"})", false, {"m3", "m6", "m1"}, R"({"id":"m6","index":2,"ok":true,"total":4})"},
      // None in the list: where the first id naming a row would stand.
      {R"({"threadId":"t1"})", false, {"x9", "m5", "m3"}, R"({"id":null,"index":4,"ok":true,"total":4})"},
      {R"({"threadId":"t1"})", true, {"m3"}, R"({"id":null,"index":3,"ok":true,"total":4})"},
      {R"({"search":"HELLO"})", false, {"m4", "m1"}, R"({"id":"m1","index":0,"ok":true,"total":1})"},
      {R"({"threadId":"t1"})", false, {}, R"({"id":null,"index":null,"ok":true,"total":4})"},
      {"{}", false, {"x9", "nothing"}, R"({"id":null,"index":null,"ok":true,"total":7})"},
      // A blank id names no row, not the row that has no id.
      {"{}", false, {" ", ""}, R"({"id":null,"index":null,"ok":true,"total":7})"},
      // The reply gives the id as sent: with its spaces, or the alias.
      {"{}", false, {"x9", " m6\u00a0"}, "{\"id\":\" m6\u00a0\",\"index\":4,\"ok\":true,\"total\":7}"},
      {R"({"threadId":"t1"})", false, {"rec-4"}, R"({"id":"rec-4","index":1,"ok":true,"total":4})"},
  };
  for (const auto& c : cases) {
    std::string label = std::string(c.filter) + (c.reverse ? " reverse" : "");
    for (const auto& id : c.ids) label += " [" + id + "]";
    EXPECT_EQ(position(c.filter, c.reverse, c.ids), c.want) << label;
  }
}

TEST_F(ListPosition, LooksAtTheFirstSixtyIdsOnly) {
  Ids ids(kListPositionCandidates - 1, "x");
  ids.push_back("m1");
  EXPECT_EQ(position("{}", false, ids), R"({"id":"m1","index":1,"ok":true,"total":7})");
  ids.insert(ids.begin(), "x");
  EXPECT_EQ(position("{}", false, ids), R"({"id":null,"index":null,"ok":true,"total":7})");
}

TEST_F(ListPosition, AMissingStoreFailsWithTheOpenersText) {
  // Any name is opened as a SQLite store.
  const std::string none = path + ".jsonl";
  const auto reply = sqlite_list_position(none, {}, false, {"m1"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), stores::store_not_found_text("messages", none));
}

}  // namespace
}  // namespace zarvo::messages
