#pragma once
// Small UTF-8 helpers that do not need ICU.
#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo::text {

bool is_valid_utf8(std::string_view bytes);

// The character at `pos`, moving `pos` past it; a byte that does not begin a
// valid character reads as U+FFFD and counts as one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// True for the characters of Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);

// The text without Unicode white space at either end. Invalid bytes are not
// white space and stop the trim.
std::string_view trim_unicode_whitespace(std::string_view text);
// The text without Unicode white space at its start.
std::string_view trim_unicode_whitespace_start(std::string_view text);

// The first `count` characters (fewer when the text is shorter); an invalid
// byte counts as one character.
std::string_view utf8_prefix_chars(std::string_view text, std::size_t count);

// The longest prefix of at most `max_bytes` bytes that does not end inside a
// character, and the longest suffix that does not begin inside one.
std::string_view utf8_head_bytes(std::string_view text, std::size_t max_bytes);
std::string_view utf8_tail_bytes(std::string_view text, std::size_t max_bytes);

// Lower-cases A-Z only.
std::string ascii_lower(std::string_view text);

}  // namespace zarvo::text
