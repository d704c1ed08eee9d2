/*
 * Checks how many dated rows of a narrowed list come before a message or a moment, against a small
 * SQLite store built anew for each test. The fixture writes seven rows, and the tests pass the
 * store's path in a request and compare the reply as text. Tables of cases vary direction, filters
 * and date range, so an expected index is a count that can be redone by hand from the rows. The
 * last test covers store paths that are refused and the order in which path and time are checked.
 */
#include "messages/filtered_positions.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::fresh_dir;

using testing::shown;

std::string at(int index) { return R"({"ok":true,"index":)" + std::to_string(index) + "}"; }
const std::string kUnplaced = R"({"ok":false,"index":null})";

// The rows are chosen for their edge cases: m2 and m3 share one time, m5 has no time and so never
// counts, m4 lacks its content, and the Messages app is spelt three ways. Changing a row shifts
// the expected indexes below.
const std::vector<testing::StoredMessage> kFilteredMessages = {
    {1,
     R"({"id":"m1","app":"Messages","thread_id":"t1","author":"Ann","body":"hi alice","sent":"2024-03-01T10:00:00Z"})"},
    {2, R"({"id":"m2","app":"apple messages","thread_id":"t1","author":"Bob","sent":"2024-03-02T10:00:00Z"})"},
    {3, R"({"id":"m3","app":"WhatsApp","thread_id":"t2","author":"Ann","sent":"2024-03-02T10:00:00Z"})"},
    {4, R"({"id":"m4","app":"messages","thread_id":"t1","author":"Ann","sent":"2024-03-03T10:00:00Z",)"
        R"("content_missing":true})"},
    {5, R"({"id":"m5","app":"WhatsApp","thread_id":"t1","author":"Bob","sent":""})"},
    {6, R"({"id":"m6","app":"Messages","thread_id":"t2","author":"Cy","sent":"2024-03-04T10:00:00Z"})"},
    {7, R"({"id":"m7","app":"SMS","thread_id":"t1","author":"alice","sent":"2024-03-05T10:00:00Z"})"},
};

class FilteredPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fresh_dir("filtered");
    path = (dir / "m.sqlite").string();
    db = testing::create_message_store(path, kFilteredMessages);
  }

  std::filesystem::path dir;
  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(FilteredPositions, ByIdentity) {
  struct Case {
    const char* id;
    bool reverse;
    ListNarrowing narrowing;
    // A bare day takes in messages sent during it: m4, at 10:00 on 2024-03-03, lies inside a range
    // that ends that day, with m2 and m3 before it.
    const char *from, *to;
    std::string want;
  };
  // In time order the dated rows are m1, m2, m3, m4, m6, m7, so m4 has three before it and, in
  // reverse, two. Of the tied pair m2 comes first: m3 placed in thread t1 follows m1 and m2. Apple
  // Messages counts m1, m2, m4 and m6 before m7, whereas whatsapp finds nothing because its case
  // differs from the stored name.
  const Case cases[] = {
      {"m4", false, {}, "", "", at(3)},
      {"m4", true, {}, "", "", at(2)},
      {"m4", false, {.thread_id = " t1 "}, "", "", at(2)},
      // Another thread's message is placed among the rows of the list's thread.
      {"m3", false, {.thread_id = "t1"}, "", "", at(2)},
      {"m3", true, {.thread_id = "t1"}, "", "", at(2)},
      {"m7", false, {.app = "Apple Messages"}, "", "", at(4)},
      {"m7", false, {.app = "WhatsApp"}, "", "", at(1)},
      {"m7", false, {.app = "whatsapp"}, "", "", at(0)},
      {"m7", false, {.author = "party:Alice"}, "", "", at(1)},  // the payload of m1 names her
      {"m7", false, {.author = "Party:Alice"}, "", "", at(0)},
      {"m6", false, {.hide_content_missing = true}, "", "", at(3)},
      {"m6", false, {}, "", "", at(4)},
      {"m4", false, {}, "2024-03-02", "2024-03-03", at(2)},
      {"m1", false, {}, "2024-03-02", "2024-03-03", kUnplaced},
      {"m6", false, {}, "2024-03-02", " 2024-03-03 ", kUnplaced},
      {"m3", false, {}, "2024-03-02T10:00:00", "", at(1)},
      {"m5", false, {}, "", "", kUnplaced},  // undated
  };
  for (const Case& c : cases) {
    // The empty sent leaves the id as the means of finding the target.
    FilteredIdentityRequest request{path, {.id = c.id, .sent = ""}, c.reverse, c.narrowing, c.from, c.to};
    EXPECT_EQ(shown(read_filtered_position_by_identity(request)), c.want)
        << c.id << " app=" << c.narrowing.app << " thread=" << c.narrowing.thread_id << " party=" << c.narrowing.author
        << " from=" << c.from << " to=" << c.to;
  }
}

TEST_F(FilteredPositions, FindsTheTargetByItsOwnThreadOnly) {
  // The content way agrees with the target's own thread; the list's thread
  // plays no part in finding it.
  FilteredIdentityRequest request{
      path, {.id = "x", .sent = "2024-03-02T10:00:00Z", .thread_id = "T2"}, false, {.thread_id = "t1"}, "", ""};
  // No row has the id x, so time and thread decide, with T2 matching t2. The index 2 shows that m3
  // was found: its twin in time, m2, has just m1 before it in t1.
  EXPECT_EQ(shown(read_filtered_position_by_identity(request)), at(2));
  request.target.thread_id = "t9";
  EXPECT_EQ(shown(read_filtered_position_by_identity(request)),
            "error: Failed to find SQLite context target by content or id.");
}

TEST_F(FilteredPositions, ByTimestamp) {
  struct Case {
    const char* sent;
    bool reverse;
    ListNarrowing narrowing;
    std::string want;
  };
  // Rows at exactly the given time count in neither direction: at the time shared by m2 and m3,
  // one row is earlier and three are later. The 2030 case counts m1, m2, m4 and m7 of t1 but not
  // the undated m5.
  const Case cases[] = {
      {"2024-03-02T10:00:00Z", false, {}, at(1)},
      {"2024-03-02T10:00:00Z", true, {}, at(3)},
      {"2024-03-02T10:00:00Z", false, {.author = " ann "}, at(1)},
      {"2024-03-02T10:00:00Z", true, {.app = "APPLE MESSAGES"}, at(2)},
      {"2024-03-02T10:00:00Z", true, {.hide_content_missing = true}, at(2)},
      {"2024-03-02T10:00:00Z", false, {.thread_id = "t2"}, at(0)},
      {"2030-01-01", false, {.thread_id = "t1"}, at(4)},
      {"whenever", false, {}, kUnplaced},
  };
  for (const Case& c : cases) {
    FilteredTimestampRequest request{path, c.sent, c.reverse, c.narrowing};
    EXPECT_EQ(shown(read_filtered_position_by_timestamp(request)), c.want) << c.sent << " " << c.reverse;
  }
}

TEST_F(FilteredPositions, StoreKindsAndUnreadableTimes) {
  EXPECT_EQ(shown(read_filtered_position_by_identity({(dir / "m.jsonl").string(), {.id = "m1"}})),
            "error: Filtered identity positioning requires a SQLite message store");
  EXPECT_EQ(shown(read_filtered_position_by_identity({(dir / "m.sqlite3").string(), {.id = "m1"}})),
            "error: Filtered identity positioning requires a SQLite message store");
  // The copy shows that the extension is matched without regard to case; copy_file fails if the
  // destination already exists.
  std::filesystem::copy_file(path, dir / "UPPER.SQLITE");
  EXPECT_EQ(shown(read_filtered_position_by_identity({(dir / "UPPER.SQLITE").string(), {.id = "m1"}})), at(0));
  // The blank time would be unplaced in a SQLite store, so the error shows that the kind of store
  // is checked first.
  EXPECT_EQ(shown(read_filtered_position_by_timestamp({(dir / "m.jsonl").string(), ""})),
            "error: Timestamp positioning requires a SQLite message store");
  // An unreadable time is answered before the store is opened.
  EXPECT_EQ(shown(read_filtered_position_by_timestamp({(dir / "none.sqlite").string(), " "})), kUnplaced);
}

}  // namespace
}  // namespace zarvo::messages
