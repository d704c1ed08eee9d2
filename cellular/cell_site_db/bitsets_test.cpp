/*
 * Checks the bit sets from both sides: through SQL on a fresh database, and by calling the C++
 * helpers directly. The SQL cases are tables of expressions, each run as its own SELECT and
 * compared by value and type, or by error message. The last test reads the removed list ids before
 * and after their table exists.
 */
#include "cellular/cell_site_db/bitsets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

TEST(BitsetFunctions, ChangeAndTestBitsAsStored) {
  sql::Connection db = open_test_db(fresh_dir("bitset-sql"));
  // Each expression beside what SQL answers for it, typeof included: an
  // empty result is a zero-length blob, never NULL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set_bit(x'', 0)", "01|blob"},
      {"set_bit(x'', 9)", "0002|blob"},
      {"set_bit(NULL, 7)", "80|blob"},
      {"set_bit(x'01', 1)", "03|blob"},
      {"set_bit(x'01', 20)", "010010|blob"},
      {"set_bit(x'00', -5)", "01|blob"},
      {"clear_bit(x'03', 0)", "02|blob"},
      {"clear_bit(x'01', 0)", "00|blob"},
      {"clear_bit(x'01', 40)", "01|blob"},
      {"clear_bit(NULL, 3)", "|blob"},
      {"clear_bit(x'0f', -1)", "0E|blob"},
      {"has_bit(x'0002', 9)", "1|integer"},
      {"has_bit(x'02', 9)", "0|integer"},
      {"has_bit(NULL, 0)", "0|integer"},
      {"has_bit(x'01', -3)", "1|integer"},
      {"or_lists(x'01', x'0002')", "0102|blob"},
      {"or_lists(x'0102', x'04')", "0502|blob"},
      {"or_lists(x'01', NULL)", "01|blob"},
      {"or_lists(NULL, x'02')", "02|blob"},
      {"or_lists(NULL, NULL)", "|blob"},
      {"no_bits(x'')", "1|integer"},
      {"no_bits(NULL)", "1|integer"},
      {"no_bits(x'0000')", "1|integer"},
      {"no_bits(x'0001')", "0|integer"},
  };
  // hex gives upper-case text, so x'0f' with bit 0 cleared reads "0E"; other results are selected
  // as they are.
  for (const auto& [expression, answer] : cases)
    EXPECT_EQ(rows(db, fmt::format("SELECT iif(typeof({0}) = 'blob', hex({0}), {0}), typeof({0})", expression)), answer)
        << expression;
}

TEST(BitsetFunctions, RefuseArgumentsOfAnotherType) {
  sql::Connection db = open_test_db(fresh_dir("bitset-refusals"));
  // The types are strict: '3' and 3.0 are refused although SQL could convert them, and NULL is
  // refused as a bit number though it is accepted as a set.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"has_bit(x'01', '3')", "argument 1 has the wrong type: TEXT"},
      {"has_bit(x'01', 3.0)", "argument 1 has the wrong type: REAL"},
      {"clear_bit(x'01', NULL)", "argument 1 has the wrong type: NULL"},
      {"set_bit('abc', 1)", "argument 0 has the wrong type: TEXT"},
      {"or_lists(x'01', 2)", "argument 1 has the wrong type: INTEGER"},
      {"no_bits(1.5)", "argument 0 has the wrong type: REAL"},
  };
  for (const auto& [expression, message] : cases) {
    auto statement = db.prepare("SELECT " + expression);
    ASSERT_TRUE(statement) << expression;
    // Argument types are examined when the function runs, so preparing succeeds and the step
    // carries the message.
    auto stepped = statement->step();
    ASSERT_FALSE(stepped) << expression;
    EXPECT_EQ(stepped.error().message, message) << expression;
  }
  // The argument count is fixed at registration, so SQLite refuses this while compiling the
  // statement.
  auto wrong_count = db.prepare("SELECT no_bits(x'01', 1)");
  EXPECT_FALSE(wrong_count);
}

TEST(BitsetFunctions, SetBitRefusesABlobPastTheLengthLimit) {
  sql::Connection db = open_test_db(fresh_dir("bitset-toobig"));
  // Lowers the limit on this connection so that small blobs reach it. Bit 7999 is the last bit of
  // byte 999 and fills 1000 bytes exactly; bit 8000 would need one byte more.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000);
  EXPECT_EQ(rows(db, "SELECT length(set_bit(x'', 7999))"), "1000");
  auto statement = db.prepare("SELECT set_bit(x'', 8000)");
  ASSERT_TRUE(statement);
  auto stepped = statement->step();
  ASSERT_FALSE(stepped);
  // The low eight bits of a SQLite code hold the primary code; an extended code adds bits above
  // them.
  EXPECT_EQ(stepped.error().code & 0xff, SQLITE_TOOBIG);
  // Without the check this would ask for an exabyte.
  auto huge = db.prepare("SELECT set_bit(x'', 9223372036854775807)");
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->step());
}

TEST(BitsetHelpers, ReadMergeAndClearSets) {
  EXPECT_EQ(bitset_list_ids(Bytes{0x06}), (std::vector<std::int64_t>{1, 2}));
  // 0x80 in byte 1 is bit 7 of that byte: 8 + 7 = 15.
  EXPECT_EQ(bitset_list_ids(Bytes{0x01, 0x80}), (std::vector<std::int64_t>{0, 15}));
  EXPECT_TRUE(bitset_list_ids(Bytes{0x00, 0x00}).empty());
  EXPECT_TRUE(bitset_list_ids(Bytes{}).empty());

  Bytes buffer{0x01};
  // The other set is longer here, so the buffer grows. The unions after it, with a shorter and an
  // empty set, must leave byte 1 alone.
  set_bit_in_buffer(buffer, Bytes{0x00, 0x02});
  EXPECT_EQ(buffer, (Bytes{0x01, 0x02}));
  set_bit_in_buffer(buffer, Bytes{0x04});
  EXPECT_EQ(buffer, (Bytes{0x05, 0x02}));
  set_bit_in_buffer(buffer, Bytes{});
  EXPECT_EQ(buffer, (Bytes{0x05, 0x02}));

  const Bytes bits{0x0e};
  // 0x0e holds lists 1, 2 and 3, and without 2 it is 0x0a. List 40 would lie in byte 5, past the
  // end, and changes nothing.
  EXPECT_EQ(clear_removed_list_bits(bits, {2, 40}), (Bytes{0x0a}));
  EXPECT_EQ(clear_removed_list_bits(bits, {-4}), (Bytes{0x0e}));  // bit 0, already clear
  EXPECT_EQ(clear_removed_list_bits(Bytes{0x01}, {-4}), (Bytes{0x00}));
  // The function works on a copy, so its input must come out untouched.
  EXPECT_EQ(bits, (Bytes{0x0e}));
}

TEST(BitsetHelpers, ReadRemovedListsOnlyWhereTheTableIs) {
  sql::Connection db = open_test_db(fresh_dir("removed-lists"));
  auto none = read_removed_lists(db);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // Reading must not create the table as a side effect.
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'removed_lists'"), "0");

  // The table exists after this call, which the insert below relies on.
  ASSERT_TRUE(prepare_next_list_id(db));
  stores::testing::exec(db, "INSERT INTO removed_lists VALUES (7), (3)");
  auto removed = read_removed_lists(db);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, (std::set<std::int64_t>{3, 7}));
}

}  // namespace
}  // namespace zarvo::cell_site_db
