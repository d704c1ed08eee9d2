/*
 * Checks the pages read from a JSON-lines store: which lines a window lists, in which order, and
 * which total comes with them. The tests write a store, and where needed an index, into a fresh
 * folder, then compare the reply with a short text made by `page`. Many run the same expectations
 * with an index and without one, since both ways of reading have to list the same lines. The last
 * test holds a SQLite store with the same messages against the JSON-lines store, using `listed` to
 * take the text apart again.
 */
#include <algorithm>
#include <cstdio>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "messages/message_page.hpp"
#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::fresh_dir;
using stores::testing::write_file;
using testing::JsonLinesStore;
using testing::page_indexes;
using testing::write_json_lines_store;

using testing::filter_of;

// The result reads like "0 3 6 total 4 lower bound more": the store indexes of the listed lines,
// the total, then the marks that apply. A failed read gives "error: " and its text, and a line
// that is no JSON shows as its quoted text.
std::string page(const std::string& store, const std::string& index, std::uint64_t offset, std::uint64_t limit,
                 bool reverse, std::optional<std::uint64_t> total, const char* filter = "{}") {
  return page_indexes(
      read_message_page(make_message_page_request(store, index, offset, limit, reverse, total, filter_of(filter))));
}

// Both ends are included, so the end is tested after a number is written: range(2, 0) gives "2 1 0
// " and range(2, 2) gives "2 ".
std::string range(int from, int to) {  // "from from-1 ... to " either way
  std::string out;
  for (int i = from;; i += from <= to ? 1 : -1) {
    out += std::to_string(i) + " ";
    if (i == to) break;
  }
  return out;
}

std::vector<std::string> numbered(int count, const std::function<std::string(int)>& extra = nullptr) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(fmt::format(R"({{"n":{}{}}})", i, extra ? extra(i) : std::string()));
  return lines;
}

TEST(JsonLinesPage, WindowsWithoutAFilterWithAndWithoutIndex) {
  const JsonLinesStore s = write_json_lines_store(fresh_dir("plain"), numbered(1100));
  // A blank index path and one that names nothing have to give the same pages as the real index.
  for (const std::string& index : {s.index, std::string("  "), s.index + ".none"}) {
    // A reverse offset counts from the end: skipping 1000 of 1100 lines leaves 99 down to 0, so a
    // limit of 200 gets only 100 lines.
    EXPECT_EQ(page(s.store, index, 1000, 200, true, 1100), range(99, 0) + "total 1100") << index;
    EXPECT_EQ(page(s.store, index, 0, 3, false, 1100), "0 1 2 total 1100");
    EXPECT_EQ(page(s.store, index, 0, 3, true, 1100), "1099 1098 1097 total 1100");
    EXPECT_EQ(page(s.store, index, 1098, 5, false, 1100), "1098 1099 total 1100");
    // An offset equal to the total leaves an empty page and no error, and the total is still told.
    EXPECT_EQ(page(s.store, index, 1100, 5, true, 1100), "total 1100");
    // Without a total the file's lines are counted.
    EXPECT_EQ(page(s.store, index, 0, 2, true, std::nullopt), "1099 1098 total 1100");
    // A total of 0 is taken as none given, so the lines are counted here too.
    EXPECT_EQ(page(s.store, index, 5, 2, false, 0), "5 6 total 1100");
  }
  // A caller's total decides the window, even when it is not the file's.
  EXPECT_EQ(page(s.store, s.index, 0, 2, true, 10), "9 8 total 10");
  EXPECT_EQ(page(s.store, "", 0, 2, true, 10), "9 8 total 10");
}

// Deep pages read from kept line starts, which a changed file never serves:
// here the same lines in the other order, the same size and the old
// modification time given back.
TEST(JsonLinesPage, AChangedFileIsReadAfresh) {
  const auto dir = fresh_dir("changed-lines");
  std::vector<std::string> lines = numbered(1100);
  const JsonLinesStore s = write_json_lines_store(dir, lines);
  // Lists the `n` inside the messages instead of the line numbers, because line numbers would be
  // the same whichever order the file is in. No total is passed, so the count has to come from the
  // file as well.
  const auto numbers = [&](std::uint64_t offset, bool reverse) {
    auto reply =
        read_message_page(make_message_page_request(s.store, "", offset, 3, reverse, std::nullopt, filter_of("{}")));
    if (!reply) return "error: " + reply.error();
    const json parsed = parse_json(*reply).value();
    std::string out;
    for (const auto& message : parsed["messages"]) out += message["n"].dump() + " ";
    return out + "total " + parsed["total"].dump();
  };
  // This read comes before the rewrite so that line starts are already kept when the file changes.
  EXPECT_EQ(numbers(700, false), "700 701 702 total 1100");
  EXPECT_EQ(numbers(0, true), "1099 1098 1097 total 1100");

  const auto written = std::filesystem::last_write_time(s.store);
  std::reverse(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  write_file(s.store, text);
  // Size and modification time now match the earlier file, so it takes the change time, which
  // setting the modification time does not put back, to show the rewrite.
  std::filesystem::last_write_time(s.store, written);
  EXPECT_EQ(numbers(700, false), "399 398 397 total 1100");

  lines.resize(1000);
  text.clear();
  for (const std::string& line : lines) text += line + "\n";
  write_file(s.store, text + "{\"n\":-1}");  // a last line without a line feed counts
  EXPECT_EQ(numbers(0, true), "-1 100 101 total 1001");
  EXPECT_EQ(numbers(999, false), "100 -1 total 1001");
}

TEST(JsonLinesPage, TheIndexGivesOffsetsAndStoreIndexes) {
  const auto dir = fresh_dir("index");
  const JsonLinesStore s = write_json_lines_store(dir, numbered(10));
  const std::string index = (dir / "custom.jsonl").string();
  // Index line 0 names store line 7; line 1 has no `line`, so it is 1;
  // line 2 is no record and is skipped; line 4 points past the end.
  write_file(index, R"({"offset":56,"line":7})"
                    "\n"
                    R"({"offset":8})"
                    "\n"
                    "not a record\n"
                    R"({"offset":0,"offset":8})"
                    "\n"
                    R"({"offset":9999})"
                    "\n");
  EXPECT_EQ(page(s.store, index, 0, 10, false, 5), R"(7 1 "" total 5)");
  EXPECT_EQ(page(s.store, index, 0, 10, true, 5), R"("" 1 7 total 5)");
}

TEST(JsonLinesPage, IndexFilterReadsCountTheirMatches) {
  const JsonLinesStore s = write_json_lines_store(
      fresh_dir("counted"), numbered(300, [](int i) {
        return fmt::format(R"(,"thread_id":"{}","author":"{}")", i % 3 == 0 ? "t1" : "t2", i % 2 ? "Alice" : "alice");
      }));
  // 100 lines of thread t1: 0, 3, ..., 297.
  const std::string first30 = [] {
    std::string out;
    for (int i = 0; i < 30; ++i) out += std::to_string(i * 3) + " ";
    return out;
  }();
  const std::string last30 = [] {
    std::string out;
    for (int i = 99; i >= 70; --i) out += std::to_string(i * 3) + " ";
    return out;
  }();
  for (const std::string& index : {s.index, std::string()}) {
    // A forward read stops at the first match beyond the page: 30 listed and one more seen make
    // 31, a lower bound. The 300 passed in counts lines, not matches, and does not show in a
    // filtered total.
    EXPECT_EQ(page(s.store, index, 0, 30, false, 300, R"({"threadId":"t1"})"), first30 + "total 31 lower bound more");
    // In reverse the total is the exact 100, and "more" stands for the 70 matches not listed.
    EXPECT_EQ(page(s.store, index, 0, 30, true, 300, R"({"threadId":"t1"})"), last30 + "total 100 more");
    // After 90 matches only 10 are left, so the read reaches the end of the file: the total is
    // exact and nothing more follows.
    EXPECT_EQ(page(s.store, index, 90, 30, false, 300, R"({"threadId":"t1"})"),
              "270 273 276 279 282 285 288 291 294 297 total 100");
    // Leaving out the last 95 of 100 matches keeps the first five, from 4 * 3 = 12 down to 0.
    EXPECT_EQ(page(s.store, index, 95, 30, true, 300, R"({"threadId":"t1"})"), "12 9 6 3 0 total 100");
    // With a limit of 0 the read still looks for one match beyond the empty page, which gives the
    // total of 1.
    EXPECT_EQ(page(s.store, index, 0, 0, false, 300, R"({"threadId":"t1"})"), "total 1 lower bound more");
    EXPECT_EQ(page(s.store, index, 500, 5, true, 300, R"({"threadId":"t1"})"), "total 100");
    // Authors are compared with A-Z folded on both roads.
    EXPECT_EQ(page(s.store, index, 0, 3, false, 300, R"({"author":"ALICE","threadId":"t1"})"),
              "0 3 6 total 4 lower bound more");
  }
}

TEST(JsonLinesPage, FiltersTheIndexCannotServeScanTheStore) {
  const auto dir = fresh_dir("scan");
  const JsonLinesStore s =
      write_json_lines_store(dir, {R"({"thread_id":"t1","body":"hello","app":"X"})",
                                   R"({"thread_id":"t1","body":"bye"})", R"({"thread_id":"t2","body":"hello"})"});
  // An index whose every record names the first line tells its reads apart.
  const std::string index = (dir / "first-only.jsonl").string();
  write_file(index, R"({"offset":0,"line":0,"thread_id":"t1"})"
                    "\n"
                    R"({"offset":0,"line":0,"thread_id":"t1"})"
                    "\n"
                    R"({"offset":0,"line":0,"thread_id":"t2"})"
                    "\n");
  EXPECT_EQ(page(s.store, index, 0, 5, false, 3, R"({"threadId":"t2"})"), "0 total 1");  // from the index
  EXPECT_EQ(page(s.store, index, 0, 5, false, 3, R"({"search":"hello"})"), "0 2 total 2");
  // The stored app is `X`, so this also shows that its case does not matter.
  EXPECT_EQ(page(s.store, index, 0, 5, false, 3, R"({"app":"x"})"), "0 total 1");
  EXPECT_EQ(page(s.store, index, 0, 5, false, 3, R"({"threadId":"t1","excludedSections":["Likes"]})"), "0 1 total 2");
  EXPECT_EQ(page(s.store, index, 0, 5, false, 3, R"({"hideContentMissing":true})"), "0 1 2 total 3");
  // An index path that names nothing is no error; the store is scanned and t2 is found on its real
  // line.
  EXPECT_EQ(page(s.store, dir.string() + "/none", 0, 5, false, 3, R"({"threadId":"t2"})"), "2 total 1");
}

TEST(JsonLinesPage, DatesOnTheIndexAndOnTheLines) {
  const auto dir = fresh_dir("dates");
  const JsonLinesStore s =
      write_json_lines_store(dir, {R"({"sent":"2024-05-01T08:00:00Z"})", R"({"sent":"2024-05-01T20:00:00Z"})",
                                   R"({"sent":"2024-05-02T00:00:00Z"})", R"({"body":"undated"})"});
  for (const std::string& index : {s.index, std::string()}) {
    // A plain day as `toDate` covers that whole day: 20:00 on May 1 is in, midnight of May 2 is
    // out.
    EXPECT_EQ(page(s.store, index, 0, 9, false, 4, R"({"fromDate":"2024-05-01","toDate":"2024-05-01"})"),
              "0 1 total 2");
    EXPECT_EQ(page(s.store, index, 0, 9, false, 4, R"({"fromDate":"2024-05-01T12:00:00"})"), "1 2 total 2");
    EXPECT_EQ(page(s.store, index, 0, 9, false, 4, R"({"toDate":"2024-05-01T12:00:00"})"), "0 total 1");
  }
}

TEST(JsonLinesPage, FailuresOfTheFiles) {
  const auto dir = fresh_dir("failures");
  const JsonLinesStore s = write_json_lines_store(dir, numbered(3));
  // An index path that names a folder fails the read with or without a filter, unlike one that
  // names nothing. A missing store fails it whether or not there is an index.
  const struct {
    std::string store, index;
    std::uint64_t offset, limit;
    const char* filter;
    std::string result;
  } cases[] = {
      {s.store, dir.string(), 0, 5, "{}", "error: Failed to open message metadata index: Is a directory (os error 21)"},
      {s.store, dir.string(), 0, 5, R"({"threadId":"t"})",
       "error: Failed to open message metadata index: Is a directory (os error 21)"},
      {dir.string() + "/none.jsonl", "", 0, 5, "{}",
       "error: Failed to open message store: No such file or directory (os error 2)"},
      {dir.string() + "/none.jsonl", s.index, 0, 5, "{}",
       "error: Failed to open message store: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page(c.store, c.index, c.offset, c.limit, false, 3, c.filter), c.result) << c.store << " " << c.filter;
}

// A byte that is not UTF-8 reads as U+FFFD on every road, in the store and
// in its index: the line is listed and found by its replaced text, and the
// lines around it read as ever.
TEST(JsonLinesPage, ABadByteReadsAsTheReplacementCharacter) {
  const auto dir = fresh_dir("bad-byte");
  // The literals are split after `\xE9` because the `e` that follows would otherwise be read as
  // part of the hex escape. The line `\xFF` is no JSON, so its index record has only an empty
  // author.
  const struct {
    std::string line, indexed;  // the store's line and its index record's members
  } lines[] = {
      {R"({"n":0,"author":"Ann","body":"cafe"})", R"("author":"Ann")"},
      {"{\"n\":1,\"author\":\"Ren\xE9"
       "e\",\"thread_id\":\"t\xE9\",\"body\":\"caf\xE9\"}",
       "\"author\":\"Ren\xE9"
       "e\",\"thread_id\":\"t\xE9\""},
      {"\xFF", R"("author":"")"},
      {R"({"n":3,"author":"Ann","body":"caf\u00e9"})", R"("author":"Ann")"},
  };
  std::string store, index;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    // The size of `store` before the line is added is the offset at which that line will start.
    index += fmt::format(R"({{"offset":{},"line":{},{}}})", store.size(), i, lines[i].indexed) + "\n";
    store += lines[i].line + "\n";
  }
  write_file(dir / "messages.jsonl", store);
  write_file(dir / "messages.index.jsonl", index);
  const std::string path = (dir / "messages.jsonl").string(), indexed = (dir / "messages.index.jsonl").string();

  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string index;
    std::uint64_t offset;
    std::string filter, result;
  } cases[] = {
      {"", 0, "{}", "0 1 \"" + R + "\" 3 total 4"},
      {indexed, 0, "{}", "0 1 \"" + R + "\" 3 total 4"},
      {"", 2, "{}", "\"" + R + "\" 3 total 4"},
      {indexed, 3, "{}", "3 total 4"},
      {"", 0, R"({"author":"ann"})", "0 3 total 2"},
      {indexed, 0, R"({"author":"ann"})", "0 3 total 2"},
      {"", 0, R"({"author":"REN)" + R + R"(E"})", "1 total 1"},
      {indexed, 0, R"({"author":"REN)" + R + R"(E"})", "1 total 1"},
      {"", 0, R"({"threadId":"t)" + R + R"("})", "1 total 1"},
      {indexed, 0, R"({"threadId":"t)" + R + R"("})", "1 total 1"},
      {"", 0, R"({"search":"caf)" + R + R"("})", "1 total 1"},
      {"", 0, R"({"search":"caf?"})", "0 1 3 total 3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page(path, c.index, c.offset, 5, false, 4, c.filter.c_str()), c.result) << c.index << " " << c.filter;

  // `page` shows only which lines are listed, so the members are looked up in the reply itself.
  // Offset 1 with limit 1 picks the line whose author and body hold bad bytes.
  for (const std::string& road : {std::string(), indexed}) {
    const auto listed = json::parse(*read_message_page(make_message_page_request(path, road, 1, 1, false, 4, {})));
    EXPECT_EQ(listed["messages"][0]["author"], "Ren" + R + "e") << road;
    EXPECT_EQ(listed["messages"][0]["body"], "caf" + R) << road;
  }
}

// The messages of one conversation in the reader's order: by time, ties in
// line order. The SQLite store holds them with their line numbers as row
// ids, so both stores list the same numbers. (Undated messages would differ
// by design: a SQLite store lists them last either way, a JSON-lines store
// in reverse file order.)
const std::vector<std::string> kConversation = {
    R"({"id":"a","thread_id":"t1","author":"ann","sent":"2024-03-01T09:00:00Z","body":"hello there",)"
    R"("artifact_type":"message","direction":"incoming"})",
    R"({"id":"b","thread_id":"t1","author":"me","sent":"2024-03-02T10:00:00Z","body":"hi","artifact_type":"message",)"
    R"("direction":"outgoing"})",
    R"({"id":"c","thread_id":"t2","author":"bob","sent":"2024-03-02T10:00:00Z","body":"HELLO again",)"
    R"("artifact_type":"message"})",
    R"({"id":"d","thread_id":"t1","author":"me","sent":"2024-03-03T23:59:59.500Z","body":"late",)"
    R"("artifact_type":"message"})",
    R"({"id":"e","thread_id":"t2","author":"ann","sent":"2024-03-04T08:00:00Z","artifact_type":"call",)"
    R"("source_section":"Calls"})",
    R"({"id":"f","thread_id":"t1","author":"bob","sent":"2024-03-05T12:00:00Z","body":"a like","artifact_type":"like",)"
    R"("source_section":"Likes"})",
    R"({"id":"g","thread_id":"t1","author":"ann","sent":"2024-03-06T00:00:00Z","body":"missing",)"
    R"("artifact_type":"message","content_missing":true})",
    R"({"id":"h","thread_id":"t2","author":"me","sent":"2024-03-07T00:00:00Z","body":"later",)"
    R"("artifact_type":"message"})",
};

struct Listed {
  std::string messages;
  std::uint64_t total = 0;
  bool exact = true, more = false;
  std::uint64_t count = 0;
};

// Undoes the text made by `page`: "0 3 6 total 4 lower bound more" gives the messages "0 3 6 ", a
// count of 3, a total of 4, `exact` false and `more` true.
Listed listed(const std::string& reply) {
  Listed out;
  const auto at = reply.find("total ");
  out.messages = reply.substr(0, at);
  // Each listed number is followed by one space, so the spaces give the count.
  out.count = static_cast<std::uint64_t>(std::count(out.messages.begin(), out.messages.end(), ' '));
  std::sscanf(reply.c_str() + at, "total %lu", &out.total);
  out.exact = reply.find(" lower bound") == std::string::npos;
  out.more = reply.ends_with(" more");
  return out;
}

TEST(JsonLinesPage, AnswersAsTheSqliteStoreOfTheSameMessages) {
  const auto dir = fresh_dir("same");
  const JsonLinesStore lines = write_json_lines_store(dir, kConversation);
  std::vector<testing::StoredMessage> rows;
  for (std::size_t i = 0; i < kConversation.size(); ++i)
    rows.push_back({static_cast<std::int64_t>(i), kConversation[i]});
  const std::string sqlite = (dir / "messages.sqlite").string();
  testing::create_message_store(sqlite, rows);

  // The index can answer some of these alone, such as the thread or the author, while others, such
  // as a search, need the store, so both ways of reading are compared.
  const char* filters[] = {
      "{}",
      R"({"threadId":"t1"})",
      R"({"author":"ANN"})",
      R"({"fromDate":"2024-03-02","toDate":"2024-03-05"})",
      R"({"fromDate":"2024-03-02T10:00:00","toDate":"2024-03-03T23:59:59"})",
      R"({"directionFilter":"outgoing","targetTokens":["Me"]})",
      R"({"directionFilter":"incoming","targetTokens":["Me"]})",
      R"({"search":"hello"})",
      R"({"search":"hello","searchIn":["likes"]})",
      R"({"includedCategories":["Calls","Likes"]})",
      R"({"excludedSections":["__messages__"]})",
      R"({"hideContentMissing":true,"threadId":"t1"})",
  };
  // Twelve filters, two directions, three windows and two index choices make 144 comparisons.
  for (const char* filter : filters) {
    for (bool reverse : {false, true}) {
      for (auto [offset, limit] : {std::pair<std::uint64_t, std::uint64_t>{0, 50}, {1, 2}, {3, 3}}) {
        const Listed want = listed(page(sqlite, "", offset, limit, reverse, std::nullopt, filter));
        for (const std::string& index : {lines.index, std::string()}) {
          const std::string reply = page(lines.store, index, offset, limit, reverse, kConversation.size(), filter);
          const Listed got = listed(reply);
          const std::string where =
              fmt::format("{} reverse {} at {} index '{}': {}", filter, reverse, offset, index, reply);
          EXPECT_EQ(got.messages, want.messages) << where;
          if (got.exact) {
            EXPECT_EQ(got.total, want.total) << where;
          } else {
            // A forward read that stops after the page counts one match beyond it.
            EXPECT_EQ(got.total, offset + got.count + 1) << where;
            EXPECT_GE(want.total, got.total) << where;
          }
          // Only a filtered read says whether more follow.
          if (std::string_view(filter) != "{}") {
            EXPECT_EQ(got.more, want.total > offset + got.count) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarvo::messages
