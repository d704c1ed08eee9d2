/*
 * Checks a cache of row id lists against a real SQLite store built anew for each test. Whether an
 * answer came from the cache is read off the pointer: the same address means the kept list was
 * handed back, another one means the query ran again. The earlier list is still held when the
 * later query runs, so a new list cannot land on its address by chance. The tests vary the store,
 * its log file, the filter values, the order and the path spelling to see which lead to a new
 * list, then cover eviction and error texts.
 */
#include "messages/query_cache.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kOrder = "row_id ASC";

class QueryCache : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("query-cache") / "m.sqlite").string();
    db = testing::create_message_store(path, {});
    // Rows 1 to 10 alternate between 'odd' and 'even', five of each, so a test can name the ids a
    // filter must give: 'odd' is 1, 3, 5, 7, 9.
    for (int i = 1; i <= 10; ++i)
      exec(db, "INSERT INTO messages(row_id, source_section, payload) VALUES (" + std::to_string(i) + ", '" +
                   (i % 2 ? "odd" : "even") + "', '{}')");
  }

  // Fixes the connection and the path, so that a test varies just the filter, its values and the
  // order. `where` brings its own leading space and keyword, or is empty for no filter.
  std::expected<RowIdList, std::string> ids(MessageQueryCache& cache, const std::string& where,
                                            const std::vector<std::string>& values, const char* order = kOrder) {
    return cache.matching_row_ids(db, path, where, values, order);
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(QueryCache, TheStampShowsTheStoreAndItsLog) {
  const std::regex stamp(R"(\d+:\d+:\d+\|missing\|unreadable)");
  EXPECT_TRUE(std::regex_match(store_freshness_stamp(path), stamp)) << store_freshness_stamp(path);
  EXPECT_EQ(store_freshness_stamp(path + ".none"), "missing|missing|unreadable");

  // 27 bytes end one short of the word at bytes 24 to 27, so the log's size is shown while the
  // last part of the stamp stays unreadable.
  write_file(path + "-wal", std::string(27, 'x'));
  EXPECT_TRUE(std::regex_match(store_freshness_stamp(path), std::regex(R"(\d+:\d+:\d+\|27:\d+:\d+\|unreadable)")))
      << store_freshness_stamp(path);
  std::string header(32, '\0');
  // The four bytes are read with the highest first: 0x01020304 is 16909060. The other way round
  // they would give 67305985.
  header[24] = '\x01', header[25] = '\x02', header[26] = '\x03', header[27] = '\x04';
  write_file(path + "-wal", header);
  EXPECT_TRUE(std::regex_match(store_freshness_stamp(path), std::regex(R"(.*\|32:\d+:\d+\|16909060)")))
      << store_freshness_stamp(path);
}

TEST_F(QueryCache, ARepeatedQueryIsAHitUntilTheStoreChanges) {
  MessageQueryCache cache;
  auto first = ids(cache, " WHERE source_section = ?", {"odd"});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(**first, (std::vector<std::int64_t>{1, 3, 5, 7, 9}));
  auto again = ids(cache, " WHERE source_section = ?", {"odd"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());

  // The order belongs to the key. Were it left out, this query would get the ascending list kept
  // above.
  auto reversed = ids(cache, " WHERE source_section = ?", {"odd"}, "row_id DESC");
  ASSERT_TRUE(reversed);
  EXPECT_EQ(**reversed, (std::vector<std::int64_t>{9, 7, 5, 3, 1}));

  exec(db, "INSERT INTO messages(row_id, source_section, payload) VALUES (11, 'odd', '{}')");
  auto after_write = ids(cache, " WHERE source_section = ?", {"odd"});
  ASSERT_TRUE(after_write);
  EXPECT_NE(after_write->get(), first->get());
  EXPECT_EQ((*after_write)->back(), 11);
  EXPECT_EQ((*first)->back(), 9) << "a list handed out never changes";
}

TEST_F(QueryCache, TheLogsHeaderIsPartOfTheKey) {
  MessageQueryCache cache;
  std::string header(32, '\0');
  write_file(path + "-wal", header);
  const auto written = fs::last_write_time(path + "-wal");
  auto before = ids(cache, "", {});
  header[27] = '\x01';  // same size and times; only the checksum word differs
  write_file(path + "-wal", header);
  // The second write may give the log a newer time, which alone could cause a miss; putting the
  // old time back leaves the header to make the difference.
  fs::last_write_time(path + "-wal", written);
  auto after = ids(cache, "", {});
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->get(), after->get());
}

// After queries 1 to 4 the hit on 1 makes the order, oldest first, 2, 3, 4, 1. Query 5 then pushes
// out 2, so 1 is still the same list and 2 is built again.
TEST_F(QueryCache, KeepsTheFourMostRecentlyUsedLists) {
  MessageQueryCache cache;
  const auto query = [&](int n) { return ids(cache, " WHERE row_id <= ?", {std::to_string(n)}); };
  std::vector<RowIdList> lists;
  for (int n = 1; n <= 4; ++n) lists.push_back(*query(n));
  EXPECT_EQ(query(1)->get(), lists[0].get()) << "a hit makes the oldest the newest";
  ASSERT_TRUE(query(5));
  EXPECT_EQ(query(1)->get(), lists[0].get());
  EXPECT_NE(query(2)->get(), lists[1].get()) << "the second-oldest went instead";
}

TEST_F(QueryCache, HoldsAtMostItsRowIdBudget) {
  // The budget here is 5 row ids. Lists of 3 and 2 ids fill it exactly, and both stay.
  MessageQueryCache cache(4, 5);
  auto three = ids(cache, " WHERE row_id <= ?", {"3"});
  auto two = ids(cache, " WHERE row_id <= ?", {"2"});
  ASSERT_TRUE(three && two);
  EXPECT_EQ(ids(cache, " WHERE row_id <= ?", {"3"})->get(), three->get());

  auto five = ids(cache, " WHERE row_id <= ?", {"5"});  // exactly the budget: everything else goes
  ASSERT_TRUE(five);
  EXPECT_EQ(ids(cache, " WHERE row_id <= ?", {"5"})->get(), five->get());
  EXPECT_NE(ids(cache, " WHERE row_id <= ?", {"2"})->get(), two->get());

  auto six = ids(cache, " WHERE row_id <= ?", {"6"});  // over the budget: answered, never kept
  ASSERT_TRUE(six);
  EXPECT_EQ((*six)->size(), 6u);
  EXPECT_NE(ids(cache, " WHERE row_id <= ?", {"6"})->get(), six->get());
}

// An empty result is a list with no ids, not a null pointer, and asking again gives the same one.
TEST_F(QueryCache, AnEmptyListIsKeptLikeAnyOther) {
  MessageQueryCache cache;
  auto none = ids(cache, " WHERE source_section = ?", {"neither"});
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->empty());
  EXPECT_EQ(ids(cache, " WHERE source_section = ?", {"neither"})->get(), none->get());
}

TEST_F(QueryCache, KeysTellValuesAndPathsApart) {
  MessageQueryCache cache;
  const std::string where = " WHERE (source_section = ? OR source_section = ?)";
  // Joined with `", "` between them, both pairs of values would read `odd", "x", "even`. A key
  // built that way would give the second query the even rows of the first instead of the odd ones.
  auto first = ids(cache, where, {"odd\", \"x", "even"});
  auto second = ids(cache, where, {"odd", "x\", \"even"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)->size(), 5u);
  EXPECT_EQ((*second)->size(), 5u);
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ((*second)->front(), 1);

  // The doubled slash names the same file, but the path enters the key as spelled, so the list is
  // built again.
  auto other_spelling = cache.matching_row_ids(db, fs::path(path).parent_path().string() + "//m.sqlite", where,
                                               {"odd\", \"x", "even"}, kOrder);
  ASSERT_TRUE(other_spelling);
  EXPECT_NE(other_spelling->get(), first->get());
}

TEST_F(QueryCache, FailuresNameTheirStep) {
  MessageQueryCache cache;
  const struct {
    const char* where;
    std::vector<std::string> values;
    const char* order;
    const char* error;
  } cases[] = {
      {" WHERE nope = ?", {"x"}, kOrder, "Failed to prepare message search: no such column: nope"},
      {" WHERE row_id = ? OR row_id = ?",
       {"1"},
       kOrder,
       "Failed to search messages: the statement takes 2 parameters, 1 were given"},
      {"", {}, "zarvo_undefined(row_id)", "Failed to prepare message search: no such function: zarvo_undefined"},
  };
  for (const auto& c : cases) {
    auto found = ids(cache, c.where, c.values, c.order);
    ASSERT_FALSE(found) << c.where;
    EXPECT_EQ(found.error(), c.error);
  }
  exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES ('text')");
  // `WHERE 0` empties the messages half of the union, so the one row comes from `other` and holds
  // text. The order "1" names the first result column.
  auto not_integer = cache.matching_row_ids(db, path, " WHERE 0 UNION SELECT x FROM other", {}, "1");
  ASSERT_FALSE(not_integer);
  EXPECT_EQ(not_integer.error(), "Failed to read message matches: column 0 (row_id) holds text, not an integer");
}

}  // namespace
}  // namespace zarvo::messages
