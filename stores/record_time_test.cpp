/*
 * Checks how sort keys become instants and how range bounds become a UTC text with a first and
 * last millisecond. Each test sets the local zone first, since a key without a zone is read in it,
 * whereas a bound without one is read as UTC.
 */
#include "stores/record_time.hpp"

#include <gtest/gtest.h>

#include "platform/time/civil.hpp"
#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::ScopedTimeZone;

// Builds expected values from UTC civil fields, untouched by the local zone. Whole seconds suffice
// because the parser drops fractions.
std::int64_t utc_ms(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return time::unix_seconds({y, mo, d, h, mi, s, 0}) * 1000;
}

// The skipped 02:30 is retried as 03:30, which exists at -04:00 and gives 07:30Z. Half a second
// before 1970 floors to -1000, where cutting toward zero would give 0. With two blanks before
// "UTC" only one is replaced, and the blank left before the Z matches no pattern.
TEST(ParseRecordTime, ReadsZonesOffsetsLocalTimesAndDates) {
  ScopedTimeZone zone("America/New_York");
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2024-03-05T10:00:00Z", utc_ms(2024, 3, 5, 10)},
      {"  2024-03-05T10:00:00.999Z\n", utc_ms(2024, 3, 5, 10)},
      {"2024-03-05 10:00:00 UTC", utc_ms(2024, 3, 5, 10)},
      {"2024-03-05 10:00:00 uTc", utc_ms(2024, 3, 5, 10)},
      {"2024-03-05T10:00:00+05:00", utc_ms(2024, 3, 5, 5)},
      {"2024-03-05T10:00:00+00:00", utc_ms(2024, 3, 5, 10)},
      {"2024-03-05 10:00:00 -0130", utc_ms(2024, 3, 5, 11, 30)},
      {"2024-03-05T10:00:00.5+0100", utc_ms(2024, 3, 5, 9)},
      {"2024-03-05 10:00:00 +05:00", utc_ms(2024, 3, 5, 5)},
      // No zone: the computer's zone (here EST, then EDT).
      {"2024-03-05 10:00:00", utc_ms(2024, 3, 5, 15)},
      {"2024-07-05T10:00:00.750", utc_ms(2024, 7, 5, 14)},
      // Skipped by the clock going forward: an hour later. Repeated when it
      // goes back: the earlier instant.
      {"2024-03-10 02:30:00", utc_ms(2024, 3, 10, 7, 30)},
      {"2024-11-03 01:30:00", utc_ms(2024, 11, 3, 5, 30)},
      {"2024-03-05", utc_ms(2024, 3, 5)},
      // Floored toward the past, also before 1970.
      {"1969-12-31T23:59:59.500Z", -1000},
      {"2024-03-05T10:00:00 (zone unresolved)", std::nullopt},
      {"2024-03-05 Zone Unresolved", std::nullopt},
      {"2024-03-05T10:00", std::nullopt},
      {"2024-03-05 10:00:00  UTC", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_record_time(c.text), c.ms) << '"' << c.text << '"';
}

TEST(ParseRecordTime, ATimeSkippedByMoreThanAnHourDoesNotRead) {
  // This zone moves its clock forward by two hours at once.
  ScopedTimeZone zone("Antarctica/Troll");
  // Clocks jump from 01:00 to 03:00, so both 01:30 and the retry at 02:30 are missing. 03:30
  // exists at +02:00, hence 01:30Z.
  EXPECT_EQ(parse_record_time("2024-03-31 01:30:00"), std::nullopt);
  EXPECT_EQ(parse_record_time("2024-03-31 03:30:00"), utc_ms(2024, 3, 31, 1, 30));
}

TEST(ParseRecordTime, WithoutAKnownZoneLocalTimesAreUtc) {
  ScopedTimeZone zone("Nowhere/Special");
  EXPECT_EQ(parse_record_time("2024-03-05 10:00:00"), utc_ms(2024, 3, 5, 10));
}

// Trailing Zs are stripped and one is put back, so New York's offset never enters. A bound with
// its own offset fails with that added Z and is read again without it.
TEST(ParseRangeBound, BoundsAreComparedInUtc) {
  ScopedTimeZone zone("America/New_York");
  struct Case {
    const char* text;
    const char* bound;  // nullptr: no bound
    std::int64_t first, last;
  } cases[] = {
      {"2024-03-01T05:00:00", "2024-03-01T05:00:00", utc_ms(2024, 3, 1, 5), utc_ms(2024, 3, 1, 5) + 999},
      {" 2024-03-01T05:00:00zZ ", "2024-03-01T05:00:00", utc_ms(2024, 3, 1, 5), utc_ms(2024, 3, 1, 5) + 999},
      {"2024-03-01 05:00:00", "2024-03-01T05:00:00", utc_ms(2024, 3, 1, 5), utc_ms(2024, 3, 1, 5) + 999},
      {"2024-03-01T05:00:00.750", "2024-03-01T05:00:00", utc_ms(2024, 3, 1, 5), utc_ms(2024, 3, 1, 5) + 999},
      {"2024-03-01T00:00:00+05:00", "2024-02-29T19:00:00", utc_ms(2024, 2, 29, 19), utc_ms(2024, 2, 29, 19) + 999},
      {"2024-03-31", "2024-03-31", utc_ms(2024, 3, 31), utc_ms(2024, 4, 1) - 1},
      {"2024-3-1", "2024-03-01", utc_ms(2024, 3, 1), utc_ms(2024, 3, 2) - 1},
      {"2024-03-01T08:15", nullptr, 0, 0},
      {"word", nullptr, 0, 0},
      {"Z", nullptr, 0, 0},
      {"", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    auto bound = parse_range_bound(c.text);
    if (!c.bound) {
      EXPECT_FALSE(bound) << c.text;
      continue;
    }
    // Must stop the test here, as the lines below dereference the bound.
    ASSERT_TRUE(bound) << c.text;
    EXPECT_EQ(bound->text, c.bound) << c.text;
    EXPECT_EQ(bound->first_ms, c.first) << c.text;
    EXPECT_EQ(bound->last_ms, c.last) << c.text;
  }
}

}  // namespace
}  // namespace zarvo::stores
