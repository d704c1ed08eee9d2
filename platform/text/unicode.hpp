#pragma once
// Unicode rules that need the character database (ICU).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

// The full Unicode lower-case mapping of a UTF-8 text, with no locale's
// special rules (so "İ" becomes "i" and a combining dot above, and a final
// capital sigma becomes "ς"). Bytes that are not UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

// The full Unicode upper-case mapping, likewise without a locale's rules
// ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

// The full lower-case mapping of one character on its own, with no context
// and no locale's rules: one to three characters. A text lower-cased one
// character at a time this way can differ from unicode_lower, which applies
// Final_Sigma (a capital sigma alone always becomes "σ").
struct LowerMapping {
  char32_t chars[3];
  std::size_t count;
};
LowerMapping lower_code_point(char32_t c);
// Every character that changes when lower-cased and whose lower_code_point
// mapping holds `c`, with that mapping. With `c` itself, when it lower-cases
// to itself, they are the characters of a text that can give `c`.
struct LowerSource {
  char32_t source;
  LowerMapping mapping;
};
const std::vector<LowerSource>& lower_sources(char32_t c);
// Whether every byte of the text is ASCII.
bool is_ascii(std::string_view text);

// A text lower-cased one character at a time with lower_code_point. Bytes
// that are not UTF-8 read as U+FFFD.
std::string lower_each_code_point(std::string_view text);

// Unicode's Alphabetic, Lowercase and Uppercase properties.
bool is_unicode_alphabetic(char32_t c);
bool is_unicode_lowercase(char32_t c);
bool is_unicode_uppercase(char32_t c);

// A number of the general categories Nd, Nl or No.
bool is_unicode_number(char32_t c);

}  // namespace zarvo::text
