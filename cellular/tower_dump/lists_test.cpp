/*
 * Checks the two lists read straight from a store, IMSIs per device and precision labels per
 * carrier, against small databases built for each test. The store tests write through one
 * connection, close it and then call the function with the path, as the functions open the store
 * themselves. Replies are compared as JSON text, which pins order as well as content. The label
 * and sort-key rules are also tested alone, without a store.
 */
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "cellular/tower_dump/imsis.hpp"
#include "cellular/tower_dump/precision.hpp"
#include "cellular/tower_dump/test_stores.hpp"

namespace zarvo::tower_dump {
namespace {

namespace fs = std::filesystem;

using stores::testing::fresh_dir;
using testing::exec;

// Device a holds one IMSI twice plus a "-1" and a blob, so two remain. Device "none" has only
// values that do not count and must get no key at all.
TEST(TowerDumpImsis, EachDeviceListsItsRealImsisOnceInByteOrder) {
  const fs::path path = fresh_dir("imsis") / "s.sqlite";
  {
    // The block closes the writing connection before the store is read.
    auto db = testing::schema_store(path);
    exec(db,
         "INSERT INTO records (section_id, device, kind, carrier, imsi) VALUES "
         "(1, 'a', 'tower', 'att', '311480000000001'), (1, 'a', 'tower', 'att', '310150000000002'),"
         "(1, 'a', 'tower', 'att', '311480000000001'), (1, 'a', 'tower', 'att', '-1'),"
         "(1, 'a', 'tower', 'att', X'3331'),"  // not text: passed over
         "(1, 'none', 'tower', 'att', '-1'), (1, 'none', 'tower', 'att', ''), (1, 'none', 'tower', 'att', NULL),"
         "(1, 'b', 'area', 'tmo', '310260000000003'), (1, NULL, 'tower', 'att', '310260000000009');");
  }
  // Naming "a" twice must not double its list, and "unknown" must leave no trace.
  auto reply = imsis_per_device(path.string(), {"a", "none", "b", "a", "unknown"});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json_text(*reply), R"({"a":["310150000000002","311480000000001"],"b":["310260000000003"]})");
  EXPECT_EQ(json_text(*imsis_per_device(path.string(), {})), "{}");
}

// The radius decides first: 9.6 and the two 10.4 give three under "10 m", and 0.3 gives "0 m".
// Without a positive radius the confidence becomes the label, so '+7 m' is taken as it stands and
// then sorts as the number 7, between "0 m" and "10 m".
TEST(TowerDumpPrecision, CountsLocatedRecordsUnderTheirLabelsInTheirOrder) {
  const std::string records =
      "INSERT INTO records (section_id, kind, carrier, est_lat, est_lon, est_m, est_conf) VALUES "
      // 9.6 and 10.4 metres round to one label.
      "(1, 'tower', 'vzw', 1, 1, 9.6, NULL), (1, 'tower', 'vzw', 1, 1, 10.4, NULL), (1, 'tower', 'vzw', 1, 1, 10.4, "
      "NULL),"
      "(1, 'tower', 'vzw', 1, 1, 150, 'low'), (1, 'tower', 'vzw', 1, 1, 0.3, NULL),"
      // high and High are one label; no radius and no confidence is the empty one.
      "(1, 'tower', 'vzw', 1, 1, NULL, 'high'), (1, 'tower', 'vzw', 1, 1, 0, ' High '),"
      "(1, 'tower', 'vzw', 1, 1, 0, NULL), (1, 'tower', 'vzw', 1, 1, 0, 'ßicher'),"
      "(1, 'tower', 'vzw', 1, 1, 0, '+7 m'),"
      // Only att turns a missing radius into "Accuracy unknown".
      "(1, 'tower', 'att', 1, 1, 0, 'high'), (1, 'tower', 'att', 1, 1, 5, 'high'),"
      // Not located, no carrier, or a radius that is no number: not counted.
      "(1, 'tower', 'vzw', NULL, 1, 5, NULL), (1, 'tower', 'vzw', 1, NULL, 5, NULL),"
      "(1, 'tower', NULL, 1, 1, 5, NULL), (1, 'tower', 'vzw', 1, 1, 'near', NULL), "
      "(1, 'tower', 'vzw', 1, 1, 5, 12);";
  // Many times over, the records are counted in ranges at once.
  for (const int times : {1, 3000}) {
    const fs::path path = fresh_dir("precision") / "s.sqlite";
    {
      auto db = testing::untyped_store(path);
      // One transaction around the inserts spares a commit for each; the second round writes 3000
      // × 17 = 51000 rows.
      exec(db, "BEGIN");
      for (int i = 0; i < times; ++i) exec(db, records);
      exec(db, "COMMIT");
    }
    auto reply = precision_summary(path.string());
    ASSERT_TRUE(reply) << reply.error();
    // Expected counts grow with `times`, so a range of rows left out or counted twice shows as a
    // wrong number.
    const auto n = [&](int count) { return std::to_string(count * times); };
    EXPECT_EQ(json_text(*reply), R"({"att":[{"count":)" + n(1) + R"(,"key":"5 m"},{"count":)" + n(1) +
                                     R"(,"key":"Accuracy unknown"}],)" + R"("vzw":[{"count":)" + n(1) +
                                     R"(,"key":"0 m"},{"count":)" + n(1) + R"(,"key":"+7 m"},{"count":)" + n(3) +
                                     R"(,"key":"10 m"},)" + R"({"count":)" + n(1) + R"(,"key":"150 m"},{"count":)" +
                                     n(2) + R"(,"key":"High"},{"count":)" + n(1) + R"(,"key":"SSicher"},)" +
                                     R"({"count":)" + n(1) + R"(,"key":""}]})")
        << times;
  }
}

// A store whose every page but the first (which holds the schema) is
// damaged: its statements prepare, and reading the records fails.
fs::path damaged_store() {
  // The file is damaged only after the writing connection has closed, so nothing is written over
  // the damage later.
  const fs::path path = fresh_dir("damaged") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    exec(db, "BEGIN");
    // Enough rows to spread past the first page. Adding 1000 keeps the tail at four digits, 1000
    // to 1399, so each IMSI has 15.
    for (int i = 0; i < 400; ++i)
      exec(db,
           "INSERT INTO records (section_id, device, kind, carrier, imsi, est_lat, est_lon, est_m) VALUES "
           "(1, 'a', 'tower', 'att', '31015000000" +
               std::to_string(1000 + i) + "', 1, 1, " + std::to_string(i) + ")");
    exec(db, "COMMIT");
  }
  const auto size = fs::file_size(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // The second page starts at byte 4096. The file must be longer than that, or the unsigned
  // subtraction below would wrap to a huge length.
  file.seekp(4096);
  // A page of 0xff bytes has no valid b-tree page type, which SQLite reports as a malformed image
  // when it reads the page.
  file << std::string(size - 4096, '\xff');
  return path;
}

TEST(TowerDumpLists, AReadThatFailsPartWayFailsTheActionWithSqlitesText) {
  // A list cut short by a failed read would pass for the whole one.
  const fs::path path = damaged_store();
  auto imsis = imsis_per_device(path.string(), {"a"});
  // The streamed `*imsis` is evaluated only when the assertion fails, which is when there is a
  // value to print.
  ASSERT_FALSE(imsis) << json_text(*imsis);
  EXPECT_EQ(imsis.error(), "database disk image is malformed");
  auto precision = precision_summary(path.string());
  ASSERT_FALSE(precision) << json_text(*precision);
  EXPECT_EQ(precision.error(), "database disk image is malformed");
}

TEST(TowerDumpLists, AStoreWithoutRecordsFailsWithSqlitesText) {
  const fs::path path = fresh_dir("no-records") / "s.sqlite";
  // The connection is a temporary and closes at once. The store itself can be opened, so the error
  // expected is SQLite's own about the table, without the prefix for a store that cannot be
  // opened.
  stores::testing::open_store(path);
  EXPECT_EQ(imsis_per_device(path.string(), {"a"}).error(), "no such table: records");
  EXPECT_EQ(precision_summary(path.string()).error(), "no such table: records");
}

// Any radius above zero wins over the confidence, even one that rounds to "0 m". NaN fails the
// comparison with zero and so counts as missing, as -4 does. Huge and infinite radii stop at the
// largest 64-bit integer. The carrier is matched by bytes, so "ATT" is not "att", and only the
// first character is raised: "lOW" gives "LOW".
TEST(TowerDumpPrecision, LabelsFromRadiusCarrierAndConfidence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* carrier;
    double radius;
    const char* confidence;
    const char* label;
  } cases[] = {
      {"vzw", 0.4, "high", "0 m"},
      {"vzw", 2.5, "", "3 m"},  // halves away from zero
      {"vzw", 149.5, "", "150 m"},
      {"att", 0.0001, "", "0 m"},
      {"vzw", 1e300, "", "9223372036854775807 m"},
      {"vzw", std::numeric_limits<double>::infinity(), "", "9223372036854775807 m"},
      {"att", 0, "high", "Accuracy unknown"},
      {"att", nan, "", "Accuracy unknown"},
      {"att", -4, "", "Accuracy unknown"},
      {"ATT", 0, "high", "High"},
      {"vzw", nan, "\t medium \u00a0", "Medium"},
      {"vzw", -4, "lOW", "LOW"},
      {"vzw", 0, "ßa", "SSa"},           // the first character's full upper case
      {"vzw", 0, "ŉx y", "\u02bcNx y"},  // two characters from one
      {"vzw", 0, "école", "École"},
      {"vzw", 0, "7 km", "7 km"},
      {"vzw", 0, " \u2003 ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(precision_label(c.carrier, c.radius, c.confidence), c.label)
        << c.carrier << " " << c.radius << " " << c.confidence;
}

// Whole metres come first by value, then High, Medium and Low, then other texts by bytes, then the
// empty label. " m" and "+ m" have no digits, "1.5 m" is not whole and 9223372036854775808 does
// not fit 64 bits, so these four sort as plain text.
TEST(TowerDumpPrecision, LabelsSortByNumberThenRatingThenBytesWithTheEmptyLabelLast) {
  const std::vector<std::string> sorted = {"-9223372036854775808 m",
                                           "-2 m",
                                           "0 m",
                                           "1 m",
                                           "+7 m",
                                           "10 m",
                                           "150 m",
                                           "9223372036854775807 m",
                                           "High",
                                           "Medium",
                                           "Low",
                                           " m",
                                           "+ m",
                                           "1.5 m",
                                           "9223372036854775808 m",
                                           "Accuracy unknown",
                                           "Highest",
                                           "SSicher",
                                           "high",
                                           ""};
  // Starting from the reverse order, every label has to move to reach its place.
  std::vector<std::string> shuffled(sorted.rbegin(), sorted.rend());
  std::stable_sort(shuffled.begin(), shuffled.end(), [](const std::string& a, const std::string& b) {
    return precision_sort_key(a) < precision_sort_key(b);
  });
  EXPECT_EQ(shuffled, sorted);
  // The plus sign is dropped from the key, so the label sorts exactly as 7 would.
  EXPECT_EQ(precision_sort_key("+7 m"), (PrecisionSortKey{0, 7, ""}));
  EXPECT_EQ(precision_sort_key("Accuracy unknown"), (PrecisionSortKey{2, 0, "Accuracy unknown"}));
}

}  // namespace
}  // namespace zarvo::tower_dump
