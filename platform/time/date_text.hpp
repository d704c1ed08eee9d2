#pragma once
// Reading date and time texts: RFC 3339 date-times and the strftime-like
// patterns that the program's date rules name.
#include <optional>
#include <string_view>

#include "platform/time/civil.hpp"

namespace zarvo::time {

struct DateTimeReading {
  CivilTime time;                     // as written, before any offset is applied
  std::optional<int> offset_minutes;  // east of UTC; nothing when the text has no zone
};

// Seconds since 1970-01-01T00:00:00Z of a reading that has an offset, the
// fraction dropped.
std::int64_t utc_seconds(const DateTimeReading& reading);

// An RFC 3339 date-time: exactly four digits of year, "-", two of month,
// "-", two of day, "T" or "t" or one space, two digits each of hour, minute
// and second with ":" between, an optional "." and one or more digits (kept
// to the nanosecond), then "Z", "z" or a sign, two digits of hours below 24,
// ":" and two digits of minutes below 60. The date must exist.
std::optional<DateTimeReading> read_rfc3339(std::string_view text);

// Reads the whole text with a pattern:
// - a blank matches any run of white space, none included; white space is
//   also skipped before each numeric field;
// - %Y takes up to four digits, or a sign and any digits; %m %d %H %I %M %S
//   take one or two digits;
// - %B an English month name in full or its first three letters, %p AM or
//   PM, both in any letter case; %I (1 to 12) is combined with %p;
// - %.f an optional fraction: "." and one or more digits, or nothing;
// - %z an offset: a sign, two digits of hours and two of minutes, with or
//   without ":" between them;
// - every other character must appear exactly.
// The date must exist and every time field must lie in its range.
std::optional<DateTimeReading> read_date_pattern(std::string_view text, std::string_view pattern);

}  // namespace zarvo::time
