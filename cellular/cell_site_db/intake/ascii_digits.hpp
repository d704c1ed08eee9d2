#pragma once
// ASCII digits in list names and dates, which take no other digits.
#include <algorithm>
#include <string_view>

namespace zarvo::cell_site_db {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool all_ascii_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

// The number a short run of ASCII digits writes (a year, a month or a day).
inline int ascii_digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace zarvo::cell_site_db
