/*
 * Converts between calendar fields and seconds since 1970 with integer arithmetic alone, and
 * prints the results. Both directions count days in 400-year eras of 146097 days, with years
 * starting in March so that a leap day falls at the end. Division rounds down so that times before
 * 1970 split correctly. The formatting functions build on one another, from year to date to date
 * and time to the RFC 3339 form.
 */
#include "platform/time/civil.hpp"

#include <fmt/format.h>

namespace zarvo::time {

namespace {
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// C++ division truncates toward zero, so one is taken off when the signs differ and there is a
// remainder: -1 / 86400 becomes -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
}  // namespace

bool is_valid(const CivilTime& t) {
  // The month is checked before days_in_month, which uses it as an array index.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) && t.hour >= 0 &&
         t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.nanos < 1000000000;
}

// Howard Hinnant's days_from_civil: exact for every year of the proleptic
// Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Counts days from 1 March; (153 * n + 2) / 5 is the number of days before the nth month after
  // March, such as 31 for April and 61 for May. For 1970-01-01 the year becomes 1969, doy 306 and
  // doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int64_t unix_seconds(const CivilTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime civil_from_unix_seconds(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. The last term matters only on the final day of
  // an era: doe 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::string format_year(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  // The sign is written separately so that it does not use up padding width: -5 gives "-0005".
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("+{}", year);
}

std::string format_date(const CivilTime& t) {
  return fmt::format("{}-{:02}-{:02}", format_year(t.year), t.month, t.day);
}

std::string format_date_time(const CivilTime& t) {
  return fmt::format("{}T{:02}:{:02}:{:02}", format_date(t), t.hour, t.minute, t.second);
}

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
  std::string text = format_date_time(civil_from_unix_seconds(seconds));
  if (nanos % 1'000'000'000u != 0) {
    // The coarsest unit is tried first, since a whole number of milliseconds is also a whole
    // number of microseconds.
    if (nanos % 1'000'000 == 0)
      text += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      text += fmt::format(".{:06}", nanos / 1'000);
    else
      text += fmt::format(".{:09}", nanos);
  }
  return text + "+00:00";
}

std::string rfc3339_utc(std::chrono::system_clock::time_point at) {
  const auto since_epoch = at.time_since_epoch();
  // Flooring keeps the fraction non-negative before 1970: a quarter second before the epoch
  // becomes second -1 plus 750 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  return rfc3339_utc(seconds.count(), static_cast<std::uint32_t>(nanos));
}

}  // namespace zarvo::time
