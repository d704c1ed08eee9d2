#include "shell/sent_sort.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace zarvo::shell {

namespace {

struct Moment {
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
};

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool valid(const Moment& m) {
  return m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= days_in_month(m.year, m.month) && m.hour >= 0 &&
         m.hour <= 23 && m.minute >= 0 && m.minute <= 59 && m.second >= 0 && m.second <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, Moment& out) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (out.month <= 2);
}

std::string format_year(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("+{}", year);
}

std::string dated_key(const Moment& m) {
  std::string key = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", format_year(m.year), m.month, m.day, m.hour,
                                m.minute, m.second);
  if (m.nanos == 0) return key;
  if (m.nanos % 1000000 == 0) return key + fmt::format(".{:03}", m.nanos / 1000000);
  if (m.nanos % 1000 == 0) return key + fmt::format(".{:06}", m.nanos / 1000);
  return key + fmt::format(".{:09}", m.nanos);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` digits at `pos`.
std::optional<int> fixed_digits(std::string_view s, std::size_t& pos, int width) {
  if (pos + width > s.size()) return std::nullopt;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    if (!digit(s[pos + i])) return std::nullopt;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += width;
  return v;
}

std::optional<Moment> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  Moment m;
  auto year = fixed_digits(s, pos, 4);
  if (!year || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto month = fixed_digits(s, pos, 2);
  if (!month || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto day = fixed_digits(s, pos, 2);
  if (!day || pos >= s.size()) return std::nullopt;
  const char sep = s[pos++];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  auto hour = fixed_digits(s, pos, 2);
  if (!hour || pos >= s.size() || s[pos++] != ':') return std::nullopt;
  auto minute = fixed_digits(s, pos, 2);
  if (!minute || pos >= s.size() || s[pos++] != ':') return std::nullopt;
  auto second = fixed_digits(s, pos, 2);
  if (!second) return std::nullopt;
  m.year = *year, m.month = *month, m.day = *day, m.hour = *hour, m.minute = *minute, m.second = *second;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::uint32_t nanos = 0;
    int kept = 0;
    while (pos < s.size() && digit(s[pos])) {
      if (kept < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (; kept < 9; ++kept) nanos *= 10;
    m.nanos = nanos;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos++] == '-' ? -1 : 1;
    auto oh = fixed_digits(s, pos, 2);
    if (!oh || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    auto om = fixed_digits(s, pos, 2);
    if (!om || *oh >= 24 || *om >= 60) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size() || !valid(m)) return std::nullopt;

  std::int64_t secs = days_from_civil(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 + m.second -
                      static_cast<std::int64_t>(offset_minutes) * 60;
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t rest = secs - days * 86400;
  civil_from_days(days, m);
  m.hour = static_cast<int>(rest / 3600);
  m.minute = static_cast<int>(rest % 3600 / 60);
  m.second = static_cast<int>(rest % 60);
  return m;
}

// strftime-like matching of the few patterns of the non-RFC forms.
class PatternMatcher {
 public:
  explicit PatternMatcher(std::string_view text) : s_(text) {}

  std::optional<Moment> match(std::string_view pattern, bool with_time) {
    Moment m;
    std::optional<int> hour12;
    std::optional<bool> pm;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char p = pattern[i];
      if (p == ' ') {
        skip_space();
        continue;
      }
      if (p != '%') {
        if (pos_ >= s_.size() || s_[pos_] != p) return std::nullopt;
        ++pos_;
        continue;
      }
      const char spec = pattern[++i];
      switch (spec) {
        case 'Y': {
          auto y = year();
          if (!y) return std::nullopt;
          m.year = *y;
          break;
        }
        case 'm':
        case 'd':
        case 'H':
        case 'I':
        case 'M':
        case 'S': {
          auto v = number(2);
          if (!v) return std::nullopt;
          if (spec == 'm') m.month = *v;
          if (spec == 'd') m.day = *v;
          if (spec == 'H') m.hour = *v;
          if (spec == 'I') hour12 = *v;
          if (spec == 'M') m.minute = *v;
          if (spec == 'S') m.second = *v;
          break;
        }
        case 'B': {
          auto month = month_name();
          if (!month) return std::nullopt;
          m.month = *month;
          break;
        }
        case 'p': {
          auto p_value = am_pm();
          if (!p_value) return std::nullopt;
          pm = *p_value;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    if (pos_ != s_.size()) return std::nullopt;
    if (hour12) {
      if (*hour12 < 1 || *hour12 > 12 || !pm) return std::nullopt;
      m.hour = (*hour12 % 12) + (*pm ? 12 : 0);
    }
    if (!with_time) m.hour = m.minute = m.second = 0;
    if (!valid(m)) return std::nullopt;
    return m;
  }

 private:
  void skip_space() { pos_ = s_.size() - text::trim_unicode_whitespace_start(s_.substr(pos_)).size(); }

  std::optional<int> number(int width) {
    skip_space();
    int v = 0, n = 0;
    while (n < width && pos_ < s_.size() && digit(s_[pos_])) v = v * 10 + (s_[pos_++] - '0'), ++n;
    if (n == 0) return std::nullopt;
    return v;
  }

  std::optional<std::int64_t> year() {
    skip_space();
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
      const bool negative = s_[pos_++] == '-';
      std::int64_t v = 0;
      int n = 0;
      while (pos_ < s_.size() && digit(s_[pos_])) {
        if (v > 100000000) return std::nullopt;  // far beyond any real date
        v = v * 10 + (s_[pos_++] - '0'), ++n;
      }
      if (n == 0) return std::nullopt;
      return negative ? -v : v;
    }
    auto v = number(4);
    if (!v) return std::nullopt;
    return *v;
  }

  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  bool consume_folded(std::string_view word) {
    if (pos_ + word.size() > s_.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (lower(s_[pos_ + i]) != word[i]) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<int> month_name() {
    static constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                                 "may",     "june",     "july",      "august",
                                                                 "september", "october", "november", "december"};
    for (int i = 0; i < 12; ++i) {
      if (!consume_folded(kMonths[i].substr(0, 3))) continue;
      consume_folded(kMonths[i].substr(3));
      return i + 1;
    }
    return std::nullopt;
  }

  std::optional<bool> am_pm() {
    if (consume_folded("am")) return false;
    if (consume_folded("pm")) return true;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string sent_sort_key(std::string_view sent) {
  const std::string_view text = text::trim_unicode_whitespace(sent);
  if (text.empty()) return "!";
  if (auto m = parse_rfc3339(text)) return dated_key(*m);
  for (std::string_view pattern : {"%B %d, %Y, %I:%M:%S %p UTC", "%B %d, %Y, %I:%M:%S %p", "%Y-%m-%d %H:%M:%S UTC",
                                   "%Y-%m-%d %H:%M:%S"}) {
    if (auto m = PatternMatcher(text).match(pattern, true)) return dated_key(*m);
  }
  for (std::string_view pattern : {"%B %d, %Y", "%Y-%m-%d"}) {
    if (auto m = PatternMatcher(text).match(pattern, false))
      return fmt::format("{}-{:02}-{:02}T00:00:00", format_year(m->year), m->month, m->day);
  }
  return "!";
}

}  // namespace zarvo::shell
