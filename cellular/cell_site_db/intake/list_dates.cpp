/*
 * Finds the date a carrier list gives for itself and weighs the candidates against each other. A
 * cell is tried against fixed numeric patterns, while a file name is searched for a day, then a
 * year and month, then a month word. Callers gather texts in two tallies, one for rows and one for
 * names, and the closing functions choose from them. Row texts are tallied raw and read as a date
 * only after the most frequent is known; name texts must already be dates when tallied, as they
 * are returned unread. An empty string means no date throughout.
 */
#include "cellular/cell_site_db/intake/list_dates.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/intake/ascii_digits.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"

namespace zarvo::cell_site_db {

namespace {

// A list-date pattern: three numbers in this order with one separator
// between them. The program's general pattern reader lets a year be signed
// and skips white space before numbers, which a list date never has.
enum class DatePart { month, day, year };
struct CellDatePattern {
  std::array<DatePart, 3> parts;
  char separator;
};
// The order decides, as the first pattern that reads the word wins. "12/11/10" fits both slash
// patterns and is taken as month 12, day 11, year 10. "24/1/15" fails the first, there being no
// month 24, and the third reads it as year 24.
constexpr CellDatePattern kCellDatePatterns[] = {
    {{DatePart::month, DatePart::day, DatePart::year}, '/'},
    {{DatePart::year, DatePart::month, DatePart::day}, '-'},
    {{DatePart::year, DatePart::month, DatePart::day}, '/'},
    {{DatePart::month, DatePart::day, DatePart::year}, '-'},
};

// Reads the whole word against one pattern, or gives nothing. No partial result gets out, so the
// caller can simply try the next pattern.
std::optional<time::CivilTime> read_cell_date(std::string_view word, const CellDatePattern& pattern) {
  time::CivilTime date;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
    if (i > 0) {
      if (pos >= word.size() || word[pos] != pattern.separator) return std::nullopt;
      ++pos;
    }
    // The separators are no digits, so taking as many digits as a number
    // may have never cuts a date that a shorter number would read.
    const std::size_t most = pattern.parts[i] == DatePart::year ? 4 : 2;
    const std::size_t start = pos;
    while (pos < word.size() && pos - start < most && is_ascii_digit(word[pos])) ++pos;
    // A number needs at least one digit, so a doubled separator, a sign or a space in its place
    // ends the attempt.
    if (pos == start) return std::nullopt;
    const int value = ascii_digits_value(word.substr(start, pos - start));
    switch (pattern.parts[i]) {
      case DatePart::month: date.month = value; break;
      case DatePart::day: date.day = value; break;
      case DatePart::year: date.year = value; break;
    }
  }
  // Anything left over refuses the word: "2024-01-15T10:00:00" stops at the T, and "1/5/20245"
  // leaves a 5 after four digits of year. The validity check then drops days the calendar lacks,
  // such as 2023-02-29.
  if (pos != word.size() || !time::is_valid(date)) return std::nullopt;
  return date;
}

// The century limit keeps arbitrary eight-digit numbers from passing as days: "12312023" would
// split into year 1231 and is refused.
bool is_day_of_this_century(int year, int month, int day) {
  return year >= 2000 && year <= 2099 && time::is_valid(time::CivilTime{.year = year, .month = month, .day = day});
}

std::string day_in_digit_runs(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    if (!is_ascii_digit(name[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < name.size() && is_ascii_digit(name[pos])) ++pos;
    // Only a run of exactly eight digits counts. `pos` is already past the run, so a longer number
    // is skipped whole and no eight digits inside it are tried.
    if (pos - start != 8) continue;
    const std::string_view run = name.substr(start, 8);
    const int year = ascii_digits_value(run.substr(0, 4)), month = ascii_digits_value(run.substr(4, 2)),
              day = ascii_digits_value(run.substr(6, 2));
    // A run that is no day does not end the search. In "list_20241315_20240201" the first has
    // month 13, and the second gives 2024-02-01.
    if (is_day_of_this_century(year, month, day)) return fmt::format("{}-{:02}-{:02}", year, month, day);
  }
  return {};
}

std::string year_month_in_name(std::string_view name) {
  // Slides a window of seven characters, four digits, separator and two digits, over the name.
  // Adding to `i` instead of subtracting from the size keeps the unsigned arithmetic from wrapping
  // on names shorter than seven.
  for (std::size_t i = 0; i + 7 <= name.size(); ++i) {
    if (!all_ascii_digits(name.substr(i, 4)) || (name[i + 4] != '-' && name[i + 4] != '_') ||
        !all_ascii_digits(name.substr(i + 5, 2)))
      continue;
    // Digits touching the window mean it cuts into a longer number, as in "x12024-01" or
    // "2024-011". A further separator is allowed, so "2024-01-15" gives 2024-01 and its day is
    // dropped.
    if ((i > 0 && is_ascii_digit(name[i - 1])) || (i + 7 < name.size() && is_ascii_digit(name[i + 7]))) continue;
    const int year = ascii_digits_value(name.substr(i, 4)), month = ascii_digits_value(name.substr(i + 5, 2));
    if (year >= 2000 && year <= 2099 && month >= 1 && month <= 12) return fmt::format("{}-{:02}", year, month);
  }
  return {};
}

bool is_lower_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z'); }

std::string month_word_and_year(std::string_view name) {
  // Only ASCII letters make words, and no other character lower-cases to
  // one that begins a month's name, so ASCII lower-casing finds the same
  // words as full Unicode lower-casing would.
  const std::string lower = text::ascii_lower(name);
  // These views point into `lower`, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < lower.size();) {
    if (!is_lower_ascii_alnum(lower[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < lower.size() && is_lower_ascii_alnum(lower[pos])) ++pos;
    // The substring is taken from a view; `lower.substr` would make a temporary string and leave
    // the stored view dangling.
    words.push_back(std::string_view(lower).substr(start, pos - start));
  }
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  // Looks at neighbouring pairs, month word first, so "2024 Jan" gives nothing. The bound also
  // covers names with no words or only one.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string_view word = words[i], year = words[i + 1];
    if (word.size() < 3 || year.size() != 4) continue;
    if (!all_ascii_digits(year)) continue;
    const int year_value = ascii_digits_value(year);
    if (year_value < 2000 || year_value > 2099) continue;
    // Matching by prefix accepts "sept" and "january", and equally "market", so "Market 2024"
    // gives 2024-03. A word that begins no month moves the search to the next pair.
    for (std::size_t month = 0; month < std::size(kMonths); ++month)
      if (word.starts_with(kMonths[month])) return fmt::format("{}-{:02}", year_value, month + 1);
  }
  return {};
}

}  // namespace

// Only the first word is read, so a time after the date is ignored, while "Jan 15, 2024" gives
// nothing.
std::string list_date_from_cell(std::string_view value) {
  const auto words = text::split_unicode_whitespace(value);
  if (words.empty()) return {};
  for (const auto& pattern : kCellDatePatterns)
    if (const auto date = read_cell_date(words.front(), pattern)) return time::format_date(*date);
  return {};
}

// Goes from the most exact form to the least, so position in the name does not matter across
// forms: "Jan 2023 2024-05" gives 2024-05.
std::string date_from_file_name(std::string_view name) {
  if (auto day = day_in_digit_runs(name); !day.empty()) return day;
  if (auto month = year_month_in_name(name); !month.empty()) return month;
  return month_word_and_year(name);
}

void DateTally::add(std::string_view text, std::uint64_t times) {
  // Returning before the total is raised keeps blanks out of both the counts and `total()`.
  if (text.empty()) return;
  total_ += times;
  // The map's transparent hash and comparison let a view be looked up directly; a string is built
  // only for a text not seen before.
  if (const auto found = counts_.find(text); found != counts_.end())
    found->second += times;
  else
    counts_.emplace(std::string(text), times);
}

std::uint64_t DateTally::count(std::string_view text) const {
  const auto found = counts_.find(text);
  return found == counts_.end() ? 0 : found->second;
}

// Ties go to the smaller text in byte order, which for dates written year first is the earlier
// one.
std::string DateTally::most_frequent() const {
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : counts_)
    if (!best || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
      best = &entry;
  return best ? best->first : std::string();
}

// Spellings are counted apart: "1/5/2024" and "2024-01-05" name one day but do not add up.
std::string row_list_date(const DateTally& rows) { return list_date_from_cell(rows.most_frequent()); }

std::string name_list_date(const DateTally& names) { return names.most_frequent(); }

AddedListDate added_list_date(const DateTally& rows, const DateTally& names, std::string_view as_of) {
  AddedListDate added{row_list_date(rows)};
  if (added.list_date.empty()) added.list_date = name_list_date(names);
  // With no date from either side there is nothing to compare, so `date_differs` stays false.
  if (added.list_date.empty()) return added;
  // A month is seven characters long, so one on either side cuts both to that length. "2024-02-15"
  // agrees with "2024-02" but differs from "2024-02-01", where the whole texts are compared.
  const std::size_t compared =
      added.list_date.size() == 7 || as_of.size() == 7 ? 7 : std::string_view::npos;  // year and month
  added.date_differs = std::string_view(added.list_date).substr(0, compared) != as_of.substr(0, compared);
  return added;
}

// Prefers the names' date, the reverse of `added_list_date`. With names 2024-01 twice and 2024-02
// once, it offers 2024-01 with 3 files naming a date and 2 naming that one, whatever the rows say.
InspectedListDates inspected_list_dates(const DateTally& rows, const DateTally& names) {
  InspectedListDates dates;
  dates.list_date = row_list_date(rows);
  dates.named_files = names.total();
  dates.date = name_list_date(names);
  if (dates.date.empty())
    dates.date = dates.list_date;
  else
    dates.date_files = names.count(dates.date);
  return dates;
}

}  // namespace zarvo::cell_site_db
