#pragma once
// Small UTF-8 helpers that do not need ICU.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

bool is_valid_utf8(std::string_view bytes);

// Whether the byte continues a character (10xxxxxx) rather than beginning one.
inline constexpr bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character at `pos`, moving `pos` past it; a byte that does not begin a
// valid character reads as U+FFFD and counts as one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the character as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Appends single-byte text of Windows code page 1252 as UTF-8: Latin-1 but
// for 0x80 to 0x9F, which hold the euro sign, curly quotes, dashes and a
// few letters; the five bytes the code page leaves unused (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stay the control characters Latin-1 makes of them.
void append_windows_1252(std::string& out, std::string_view bytes);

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

// The text with every ill-formed sequence replaced by one U+FFFD: each
// maximal subpart, the longest start of a valid character or else one byte,
// as the Unicode Standard recommends and as Python and the JSON writer
// replace them, so that a text reads alike wherever it is shown.
std::string utf8_lossy(std::string_view bytes);
// The same without a copy for valid text, which is returned as it is; the
// replaced text is kept in `storage`, which the view then refers to.
std::string_view utf8_lossy_view(std::string_view bytes, std::string& storage);

// U+FFFD in UTF-8: where it appears, a text may stand for stored bytes that
// read as it.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The pieces of the text between runs of Unicode white space; no empty
// pieces. Invalid bytes are not white space and stay inside their piece.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Lower-cases A-Z only.
std::string ascii_lower(std::string_view text);
// Equal after folding A-Z to a-z and nothing else.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace zarvo::text
