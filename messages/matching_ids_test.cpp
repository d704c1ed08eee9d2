/*
 * Runs the same messages through a SQLite store and a JSON-lines store and compares whole replies
 * as text, so totals, ids, their order and the limited flag are checked together. The shared
 * messages include ones without a usable id, which separates the total from the number of ids
 * listed. The JSON-lines tests also ask with and without an index and expect the same answer, and
 * the last tests use index and store files written by hand.
 */
#include "messages/matching_ids.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::write_file;

using testing::filter_of;

// Goes through make_matching_ids_request, so the default limit, the cap and the filter's
// normalising are part of what the tests see. The prefix keeps a failure from being taken for a
// reply.
std::string ids(const std::string& path, const std::string& index, std::optional<std::uint64_t> limit, bool reverse,
                const char* filter = "{}") {
  auto reply = read_matching_message_ids(make_matching_ids_request(path, index, limit, reverse, filter_of(filter)));
  return reply ? *reply : "error: " + reply.error();
}

// Rows 2, 3, 5 and 6 have no id that can be listed: none at all, blank, a number, and no JSON. The
// word "hello" occurs in six rows, but a search for it finds five, since row 6 is not JSON.
const std::vector<testing::StoredMessage> kMatchMessages = {
    {1, R"({"id":"p1","thread_id":"t1","sent":"2024-01-02T00:00:00Z","body":"hello"})"},
    {2, R"({"thread_id":"t1","sent":"2024-01-01T00:00:00Z","body":"hello"})"},        // no id anywhere
    {3, R"({"id":"  ","thread_id":"t2","sent":"2024-01-03T00:00:00Z","body":"x"})"},  // blank id
    {4, R"({"id":" spaced ","thread_id":"t1","sent":"2024-01-04T00:00:00Z","body":"hello"})"},
    {5, R"({"id":42,"thread_id":"t1","sent":"2024-01-05T00:00:00Z","body":"hello"})"},  // not a text
    {6, "not json, hello"},
    {7, R"({"id":"p7","thread_id":"t1","body":"undated hello"})"},
};

class SqliteMatchingIds : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("ids") / "m.sqlite").string();
    auto db = testing::create_message_store(path, kMatchMessages);
    // The id column wins over the payload's id.
    exec(db, "UPDATE messages SET message_id = 'col7' WHERE row_id = 7");
  }
  std::string path;
};

// All 7 rows are counted and 3 have an id to list. Row 7 is undated, so it stays last in both
// directions while the dated ids swap places. It shows as col7 and not as the p7 of its payload.
TEST_F(SqliteMatchingIds, ListsIdsInTheReadersOrder) {
  EXPECT_EQ(ids(path, "", std::nullopt, false),
            R"({"ok":true,"total":7,"ids":["p1"," spaced ","col7"],"limited":false})");
  EXPECT_EQ(ids(path, "", std::nullopt, true),
            R"({"ok":true,"total":7,"ids":[" spaced ","p1","col7"],"limited":false})");
  // The search takes the row-id list; the same answer again comes from it.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ids(path, "", std::nullopt, false, R"({"search":"hello"})"),
              R"({"ok":true,"total":5,"ids":["p1"," spaced ","col7"],"limited":false})");
  EXPECT_EQ(ids(path, "", std::nullopt, false, R"({"threadId":"t1","author":"nobody"})"),
            R"({"ok":true,"total":0,"ids":[],"limited":false})");
}

// A total equal to the limit is still listed: 7 of 7 gives ids, and a limit of 6 does not. A limit
// of 0 reports limited only if something matched. The search cases check the same edge on the
// row-id list, with 5 matches against limits of 4 and 5.
TEST_F(SqliteMatchingIds, OverTheLimitOnlyTheTotal) {
  const struct {
    std::optional<std::uint64_t> limit;
    const char* filter;
    const char* reply;
  } cases[] = {
      {0, "{}", R"({"ok":true,"total":7,"ids":[],"limited":true})"},
      {0, R"({"threadId":"none"})", R"({"ok":true,"total":0,"ids":[],"limited":false})"},
      {7, "{}", R"({"ok":true,"total":7,"ids":["p1"," spaced ","col7"],"limited":false})"},
      {6, "{}", R"({"ok":true,"total":7,"ids":[],"limited":true})"},
      {4, R"({"search":"hello"})", R"({"ok":true,"total":5,"ids":[],"limited":true})"},
      {5, R"({"search":"hello"})", R"({"ok":true,"total":5,"ids":["p1"," spaced ","col7"],"limited":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(path, "", c.limit, false, c.filter), c.reply) << c.filter;
}

// Covers the three adjustments made to a request: the default of 500, the cap of 5000 and the
// trimmed index path.
TEST(MatchingIdsRequest, LimitsTheLimit) {
  EXPECT_EQ(make_matching_ids_request("p", " i ", std::nullopt, false, {}).limit, 500u);
  EXPECT_EQ(make_matching_ids_request("p", "", 10000, false, {}).limit, 5000u);
  EXPECT_EQ(make_matching_ids_request("p", " i ", 7, false, {}).metadata_path, "i");
}

class JsonLinesMatchingIds : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> lines;
    for (const auto& m : kMatchMessages) lines.push_back(m.payload);
    lines.emplace_back("");  // a blank line is a message without an id
    lines.push_back(R"({"id":"p9","thread_id":"t1","author":"Alice","sent":"2024-01-09T00:00:00Z"})");
    dir = fresh_dir("ids-lines");
    s = testing::write_json_lines_store(dir, lines);
  }
  std::filesystem::path dir;
  testing::JsonLinesStore s;
};

// The three paths are a real index, no index, and a name that does not exist; the last two lead to
// a scan. The order here is that of the lines and not of the dates, so reversing turns the whole
// list round, undated p7 included. The id p7 appears because a line has no separate id column.
TEST_F(JsonLinesMatchingIds, TheIndexAndTheScanAgree) {
  for (const std::string& index : {s.index, std::string(), s.index + ".none"}) {
    EXPECT_EQ(ids(s.store, index, std::nullopt, false),
              R"({"ok":true,"total":9,"ids":["p1"," spaced ","p7","p9"],"limited":false})")
        << index;
    EXPECT_EQ(ids(s.store, index, std::nullopt, true),
              R"({"ok":true,"total":9,"ids":["p9","p7"," spaced ","p1"],"limited":false})");
    EXPECT_EQ(ids(s.store, index, std::nullopt, false, R"({"threadId":"t1"})"),
              R"({"ok":true,"total":6,"ids":["p1"," spaced ","p7","p9"],"limited":false})");
    // Capitals in a record's author match as they do in a scanned line.
    EXPECT_EQ(ids(s.store, index, std::nullopt, false, R"({"author":"ALICE"})"),
              R"({"ok":true,"total":1,"ids":["p9"],"limited":false})");
    EXPECT_EQ(ids(s.store, index, 1, false, R"({"threadId":"t1"})"),
              R"({"ok":true,"total":6,"ids":[],"limited":true})");
    EXPECT_EQ(ids(s.store, index, 0, false, R"({"threadId":"none"})"),
              R"({"ok":true,"total":0,"ids":[],"limited":false})");
  }
  // The search, app, sections and missing content are never read from an index.
  EXPECT_EQ(ids(s.store, s.index, std::nullopt, false, R"({"search":"hello"})"),
            R"({"ok":true,"total":5,"ids":["p1"," spaced ","p7"],"limited":false})");
}

TEST_F(JsonLinesMatchingIds, IndexRecordsNameTheirLines) {
  // Without `line` a record stands for the store line of its own number;
  // lines that are no record are skipped.
  const std::string index = (dir / "own.jsonl").string();
  write_file(index, R"({"offset":0,"thread_id":"t1"})"
                    "\n"
                    "garbage\n"
                    R"({"offset":0,"thread_id":"t1"})"
                    "\n"
                    R"({"offset":0,"thread_id":"t1","line":8})"
                    "\n");
  EXPECT_EQ(ids(s.store, index, std::nullopt, true, R"({"threadId":"t1"})"),
            R"({"ok":true,"total":3,"ids":["p9","p1"],"limited":false})");
}

TEST_F(JsonLinesMatchingIds, FailuresOfTheFiles) {
  write_file(dir / "bad.jsonl", "{\"id\":\"a\"}\n\xFF\n{\"id\":\"b\",\"thread_id\":\"t\"}\n");
  write_file(dir / "bad-index.jsonl",
             "{\"offset\":0,\"line\":0,\"thread_id\":\"t\"}\n{\"offset\":0,\"line\":2,\"thread_id\":\"t\"}\n");
  // Points straight at the unreadable line, which must count as one match without an id.
  write_file(dir / "bad-line.jsonl", "{\"offset\":0,\"line\":1,\"thread_id\":\"t\"}\n");
  const std::string bad = (dir / "bad.jsonl").string();
  // A directory given as the index exists, so it has to fail instead of falling back to a scan.
  // The store given as its own index holds no index records, so nothing matches even though one of
  // its lines has thread t. The case with thread "none" shows that a missing store is an error
  // even when the index finds no match.
  const struct {
    std::string store, index;
    const char* filter;
    std::string reply;
  } cases[] = {
      // A byte that is not UTF-8 is no failure: that line reads as U+FFFD.
      {bad, "", "{}", R"({"ok":true,"total":3,"ids":["a","b"],"limited":false})"},
      // Through the index only the recorded lines must be readable.
      {bad, (dir / "bad-index.jsonl").string(), R"({"threadId":"t"})",
       R"({"ok":true,"total":2,"ids":["a","b"],"limited":false})"},
      {bad, (dir / "bad-line.jsonl").string(), R"({"threadId":"t"})",
       R"({"ok":true,"total":1,"ids":[],"limited":false})"},
      {s.store, dir.string(), R"({"threadId":"t"})",
       "error: Failed to open message metadata index: Is a directory (os error 21)"},
      {s.store, bad, R"({"threadId":"t"})", R"({"ok":true,"total":0,"ids":[],"limited":false})"},
      {(dir / "none.jsonl").string(), s.index, R"({"threadId":"none"})",
       "error: Failed to open message store: No such file or directory (os error 2)"},
      {(dir / "none.jsonl").string(), "", "{}",
       "error: Failed to open message store: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.store, c.index, std::nullopt, false, c.filter), c.reply) << c.index;
}

}  // namespace
}  // namespace zarvo::messages
