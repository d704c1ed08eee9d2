/*
 * Checks date parsing and printing together, including the conversion to seconds on both sides of
 * 1970. Parsing tests are tables whose results are rendered to a short string by shown, so a
 * refusal and a successful reading can be compared in the same way. The remaining tests compare
 * seconds or formatted text directly.
 */
#include "platform/time/date_text.hpp"

#include <gtest/gtest.h>

namespace zarvo::time {
namespace {

// The reading as "date-time offset" text, or "-" when the text does not read.
std::string shown(const std::optional<DateTimeReading>& r) {
  if (!r) return "-";
  std::string out = format_date_time(r->time);
  // The nanoseconds are printed as a plain number without leading zeros, so a fraction of .25
  // shows as ".250000000" but .000000001 shows as ".1".
  if (r->time.nanos) out += "." + std::to_string(r->time.nanos);
  // The offset is shown in minutes, and "local" marks a reading without one, which keeps it
  // distinct from an offset of 0.
  out += r->offset_minutes ? " " + std::to_string(*r->offset_minutes) : " local";
  return out;
}

// The cases vary the fraction and the offset separately: both may have several spellings, but only
// the fraction may be absent when the pattern names it. "Z" is refused because %z needs a sign,
// and 2023-02-29 matches the pattern but fails the calendar check.
TEST(ReadDatePattern, FractionAndOffsetFields) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* reading;
  } cases[] = {
      {"2024-03-01T08:15:00+05:30", "%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-01T08:15:00 330"},
      {"2024-03-01T08:15:00-0130", "%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-01T08:15:00 -90"},
      {"2024-03-01T08:15:00.25+0000", "%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-01T08:15:00.250000000 0"},
      {"2024-03-01 08:15:00.5 +01:00", "%Y-%m-%d %H:%M:%S%.f %z", "2024-03-01T08:15:00.500000000 60"},
      {"2024-03-01T08:15:00", "%Y-%m-%dT%H:%M:%S%.f", "2024-03-01T08:15:00 local"},
      {"2024-3-1T8:15:00.000000001", "%Y-%m-%dT%H:%M:%S%.f", "2024-03-01T08:15:00.1 local"},
      {"2024-03-01", "%Y-%m-%d", "2024-03-01T00:00:00 local"},
      // Refused: a point without digits, an offset of 24 hours, letters where
      // the offset stands, one-digit offset hours, text left over, a missing
      // day.
      {"2024-03-01T08:15:00.", "%Y-%m-%dT%H:%M:%S%.f", "-"},
      {"2024-03-01T08:15:00+24:00", "%Y-%m-%dT%H:%M:%S%.f%z", "-"},
      {"2024-03-01T08:15:00Z", "%Y-%m-%dT%H:%M:%S%.f%z", "-"},
      {"2024-03-01T08:15:00+5:00", "%Y-%m-%dT%H:%M:%S%.f%z", "-"},
      {"2024-03-01T08:15", "%Y-%m-%dT%H:%M:%S%.f", "-"},
      {"2024-03-01x", "%Y-%m-%d", "-"},
      {"2023-02-29", "%Y-%m-%d", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(read_date_pattern(c.text, c.pattern)), c.reading) << c.text;
}

// Inputs that a pattern could accept are refused here: an offset without a colon, a one-digit
// month and a missing zone. The doubled "Z" shows that text left over after the zone is refused
// too.
TEST(ReadRfc3339, NeedsAZoneAndFixedWidths) {
  struct Case {
    const char* text;
    const char* reading;
  } cases[] = {
      {"2024-03-01T08:15:00Z", "2024-03-01T08:15:00 0"},
      {"2024-03-01t08:15:00.5z", "2024-03-01T08:15:00.500000000 0"},
      {"2024-03-01 08:15:00-05:00", "2024-03-01T08:15:00 -300"},
      {"2024-03-01T08:15:00", "-"},
      {"2024-03-01T08:15:00+0500", "-"},
      {"2024-3-01T08:15:00Z", "-"},
      {"2024-03-01T08:15:00ZZ", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(read_rfc3339(c.text)), c.reading) << c.text;
}

TEST(CivilTime, SecondsRoundTripAcrossTheEpochAndCenturies) {
  // -86400 falls exactly on a midnight before the epoch, while -1 and -86401 are the last seconds
  // of their days. Truncating division would put those two on the wrong day.
  for (std::int64_t s : {0LL, -1LL, -86400LL, -86401LL, 951782400LL, 4102444799LL, -62135596800LL}) {
    CivilTime t = civil_from_unix_seconds(s);
    EXPECT_EQ(unix_seconds(t), s) << format_date_time(t);
  }
  EXPECT_EQ(format_date_time(civil_from_unix_seconds(-1)), "1969-12-31T23:59:59");
  EXPECT_EQ(format_date_time(civil_from_unix_seconds(951782400)), "2000-02-29T00:00:00");
  // Half past midnight at 60 minutes east is 23:30 UTC the day before, which in the leap year 2024
  // crosses back into 29 February.
  DateTimeReading r{{2024, 3, 1, 0, 30, 0, 0}, 60};
  EXPECT_EQ(utc_seconds(r), unix_seconds({2024, 2, 29, 23, 30, 0, 0}));
}

// 123'456'700 needs only seven digits but prints nine, since fractions come in groups of three.
// The value 5 checks that leading zeros are kept; without them it would read as half a second.
TEST(Rfc3339Utc, WritesTheFewestFractionDigitsThatShowTheTime) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1735787045, 123'000'000, "2025-01-02T03:04:05.123+00:00"},
      {1735787045, 123'456'000, "2025-01-02T03:04:05.123456+00:00"},
      {1735787045, 123'456'700, "2025-01-02T03:04:05.123456700+00:00"},
      {1735787045, 5, "2025-01-02T03:04:05.000000005+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.seconds, c.nanos), c.text);
}

}  // namespace
}  // namespace zarvo::time
