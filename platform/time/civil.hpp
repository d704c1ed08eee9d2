#pragma once
// Calendar dates and times of the proleptic Gregorian calendar, with no zone
// attached, and their conversion to and from seconds since 1970-01-01.
#include <chrono>
#include <cstdint>
#include <string>

namespace zarvo::time {

struct CivilTime {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;  // below one second
};

// The date exists and the time fields are in range (no leap second).
bool is_valid(const CivilTime& t);

std::int64_t days_from_civil(std::int64_t year, int month, int day);

// Seconds since 1970-01-01T00:00:00 of the time read as UTC; the fraction is
// dropped, which floors because it is never negative.
std::int64_t unix_seconds(const CivilTime& t);
// The UTC time of a count of seconds since 1970-01-01T00:00:00 (no fraction).
CivilTime civil_from_unix_seconds(std::int64_t seconds);

// Four digits for the years 0 to 9999; "-" and at least four digits before
// the year 0, "+" and the digits after 9999.
std::string format_year(std::int64_t year);
// "%Y-%m-%d" and "%Y-%m-%dT%H:%M:%S" (no fraction).
std::string format_date(const CivilTime& t);
std::string format_date_time(const CivilTime& t);

// UTC in RFC 3339 with the offset written "+00:00" and 0, 3, 6 or 9 digits of
// fraction, the fewest that show the time exactly: the one form every
// recorded moment of the program takes.
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos);
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

}  // namespace zarvo::time
