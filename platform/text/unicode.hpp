#pragma once
// Unicode rules that need the character database (ICU).
#include <string>
#include <string_view>

namespace zarvo::text {

// The full Unicode lower-case mapping of a UTF-8 text, with no locale's
// special rules (so "İ" becomes "i" and a combining dot above, and a final
// capital sigma becomes "ς"). Bytes that are not UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

// The full Unicode upper-case mapping, likewise without a locale's rules
// ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

// Unicode's Alphabetic, Lowercase and Uppercase properties.
bool is_unicode_alphabetic(char32_t c);
bool is_unicode_lowercase(char32_t c);
bool is_unicode_uppercase(char32_t c);

}  // namespace zarvo::text
