/*
 * Parses date and time text into calendar fields plus an optional offset, either in the fixed RFC
 * 3339 layout or as directed by a pattern. Both routes move a position through the text, share the
 * fraction and offset parsers, and succeed only if the whole text is used and is_valid accepts the
 * fields. Failure of any kind is an empty optional without a reason. Turning a reading into UTC
 * seconds is a separate step, so the fields stay as written.
 */
#include "platform/time/date_text.hpp"

#include <array>
#include <cstdint>

#include "platform/text/utf8.hpp"

namespace zarvo::time {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` digits at `pos`.
std::optional<int> fixed_digits(std::string_view s, std::size_t& pos, int width) {
  // On failure `pos` is left where it was; it moves only once all the digits have been read.
  if (pos + width > s.size()) return std::nullopt;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    if (!digit(s[pos + i])) return std::nullopt;
    v = v * 10 + (s[pos + i] - '0');
  }
  pos += width;
  return v;
}

// "." and one or more digits at `pos`, kept to the nanosecond; false when a
// "." stands there without digits.
bool fraction(std::string_view s, std::size_t& pos, std::uint32_t& nanos) {
  // A missing fraction counts as success and leaves `nanos` untouched, so callers rely on its
  // default of 0.
  if (pos >= s.size() || s[pos] != '.') return true;
  const std::size_t start = ++pos;
  std::uint32_t value = 0;
  int kept = 0;
  while (pos < s.size() && digit(s[pos])) {
    // Digits after the ninth are consumed but dropped, so the value is cut off rather than rounded
    // and stays below one second.
    if (kept < 9) {
      value = value * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++kept;
    }
    ++pos;
  }
  if (pos == start) return false;
  // Scales up to nanoseconds: ".25" has value 25 with two digits kept, and seven more factors of
  // ten make 250000000.
  for (; kept < 9; ++kept) value *= 10;
  nanos = value;
  return true;
}

// A sign, two digits of hours below 24, ":" (optional unless
// `colon_required`), two digits of minutes below 60.
std::optional<int> offset(std::string_view s, std::size_t& pos, bool colon_required) {
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  const int sign = s[pos++] == '-' ? -1 : 1;
  auto hours = fixed_digits(s, pos, 2);
  if (!hours) return std::nullopt;
  if (pos < s.size() && s[pos] == ':')
    ++pos;
  else if (colon_required)
    return std::nullopt;
  auto minutes = fixed_digits(s, pos, 2);
  if (!minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
  // The sign covers hours and minutes together: "-0130" is -(60 + 30) = -90.
  return sign * (*hours * 60 + *minutes);
}

// Matches one text against one pattern, advancing `pos_` as fields are read. `pos_` is not reset
// between reads, so a reader serves a single call. It holds only a view, and the text must stay
// alive meanwhile.
class PatternReader {
 public:
  explicit PatternReader(std::string_view text) : s_(text) {}

  std::optional<DateTimeReading> read(std::string_view pattern) {
    // Fields the pattern does not name keep their defaults, so "%H:%M" alone gives a time on
    // 1970-01-01.
    DateTimeReading r;
    CivilTime& t = r.time;
    // The 12-hour value and the AM/PM mark are held back until the loop ends, because %p may come
    // before or after %I.
    std::optional<int> hour12;
    std::optional<bool> pm;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char p = pattern[i];
      if (p == ' ') {
        skip_space();
        continue;
      }
      // A "%" at the very end of the pattern has no specifier and is matched as an ordinary
      // character.
      if (p != '%' || i + 1 >= pattern.size()) {
        if (pos_ >= s_.size() || s_[pos_] != p) return std::nullopt;
        ++pos_;
        continue;
      }
      const char spec = pattern[++i];
      switch (spec) {
        case 'Y': {
          auto y = year();
          if (!y) return std::nullopt;
          t.year = *y;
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
          if (spec == 'm') t.month = *v;
          if (spec == 'd') t.day = *v;
          if (spec == 'H') t.hour = *v;
          if (spec == 'I') hour12 = *v;
          if (spec == 'M') t.minute = *v;
          if (spec == 'S') t.second = *v;
          break;
        }
        case 'B': {
          auto month = month_name();
          if (!month) return std::nullopt;
          t.month = *month;
          break;
        }
        case 'p': {
          auto value = am_pm();
          if (!value) return std::nullopt;
          pm = *value;
          break;
        }
        case '.':
          // The "f" is consumed from the pattern here; "%." followed by anything else makes the
          // read fail.
          if (i + 1 >= pattern.size() || pattern[++i] != 'f' || !fraction(s_, pos_, t.nanos)) return std::nullopt;
          break;
        case 'z': {
          auto minutes = offset(s_, pos_, false);
          if (!minutes) return std::nullopt;
          r.offset_minutes = *minutes;
          break;
        }
        default: return std::nullopt;
      }
    }
    if (pos_ != s_.size()) return std::nullopt;
    if (hour12) {
      if (*hour12 < 1 || *hour12 > 12 || !pm) return std::nullopt;
      // The remainder maps 12 to 0 before the half day is added: 12 AM is 0, 12 PM is 12 and 1 PM
      // is 13. This replaces any hour set by %H.
      t.hour = (*hour12 % 12) + (*pm ? 12 : 0);
    }
    // number() accepts any two digits, so a month of 13 or 31 April is only caught here.
    if (!is_valid(t)) return std::nullopt;
    return r;
  }

 private:
  // The new position is the text's size less what remains after trimming. `pos_` never passes the
  // size, which substr requires.
  void skip_space() { pos_ = s_.size() - text::trim_unicode_whitespace_start(s_.substr(pos_)).size(); }

  // Takes digits greedily up to `width`, so "%H%M" reads "0815" as 8 and 15, but "815" as 81 and
  // 5, which is then refused as an hour.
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
        // Checked before multiplying, so the value can't overflow however many digits follow the
        // sign.
        if (v > 100000000) return std::nullopt;  // far beyond any real date
        v = v * 10 + (s_[pos_++] - '0'), ++n;
      }
      if (n == 0) return std::nullopt;
      return negative ? -v : v;
    }
    // Without a sign the limit of four digits lets "%Y%m%d" split "20240301"; a signed year would
    // take all the digits and leave none for the month.
    auto v = number(4);
    if (!v) return std::nullopt;
    return *v;
  }

  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  // `word` must be in lower case, as only the text is folded. A mismatch leaves `pos_` alone, so
  // the caller can try another word.
  bool consume_folded(std::string_view word) {
    if (pos_ + word.size() > s_.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (lower(s_[pos_ + i]) != word[i]) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<int> month_name() {
    static constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                                 "may",       "june",     "july",     "august",
                                                                 "september", "october",  "november", "december"};
    for (int i = 0; i < 12; ++i) {
      if (!consume_folded(kMonths[i].substr(0, 3))) continue;
      // The rest of the name is optional, so the result is ignored. For "Marc" only "Mar" is
      // consumed, and the leftover "c" must then match the pattern.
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

std::int64_t utc_seconds(const DateTimeReading& reading) {
  // Local time east of UTC is ahead, so the offset is subtracted. A reading without an offset is
  // treated as UTC.
  return unix_seconds(reading.time) - static_cast<std::int64_t>(reading.offset_minutes.value_or(0)) * 60;
}

std::optional<DateTimeReading> read_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  DateTimeReading r;
  CivilTime& t = r.time;
  auto year = fixed_digits(s, pos, 4);
  // The bounds test comes before s[pos++] in each of these conditions, so a text that ends early
  // is refused without reading past it.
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
  t.year = *year, t.month = *month, t.day = *day, t.hour = *hour, t.minute = *minute, t.second = *second;
  // Text must remain after the optional fraction, because the zone is mandatory.
  if (!fraction(s, pos, t.nanos) || pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
    r.offset_minutes = 0;
  } else {
    r.offset_minutes = offset(s, pos, true);
    if (!r.offset_minutes) return std::nullopt;
  }
  if (pos != s.size() || !is_valid(t)) return std::nullopt;
  return r;
}

std::optional<DateTimeReading> read_date_pattern(std::string_view text, std::string_view pattern) {
  return PatternReader(text).read(pattern);
}

}  // namespace zarvo::time
