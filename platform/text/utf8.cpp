/*
 * Steps through byte strings one character at a time to validate, trim, split, cut or repair them
 * as UTF-8, and encodes code points back to bytes. Scanning rests on decode, which reports a
 * length of at least one byte, so a loop that adds that length ends. An invalid byte comes back as
 * U+FFFD with length 1, while a U+FFFD really present in the text has length 3; validation and
 * repair tell the two apart by that length. Functions returning views copy nothing, so the viewed
 * text must outlive the result.
 */
#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zarvo::text {

namespace {
// Decodes one character at `pos`; returns its length in bytes (1 for an
// invalid byte, with `out` set to U+FFFD).
std::size_t decode(std::string_view s, std::size_t pos, char32_t& out) {
  // The caller must keep `pos` below s.size(), since this read is unchecked. Without the cast, a
  // lead byte such as 0xE2 would be negative where char is signed and would pass the ASCII test.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // `min` is the smallest code point that needs this many bytes; the check after the loop uses
    // it to refuse overlong forms.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    out = 0xFFFD;
    return 1;
  }
  if (pos + len > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bit patterns alone let too much through: C0 AF gives 0x2F, below its min of 0x80; ED A0 80
  // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out = 0xFFFD;
    return 1;
  }
  out = cp;
  return len;
}

// The length of the ill-formed sequence at `pos`: the longest start of a
// valid character there, at least one byte. The allowed range of the second
// byte depends on the first (no overlong forms, no surrogates, nothing above
// U+10FFFF); later bytes are 80..BF.
std::size_t maximal_subpart(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // Bytes that can't begin a valid character (80 to C1, F5 to FF) match no branch, so `need` stays
  // 0 and the result is 1.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  }
  std::size_t length = 1;
  while (length <= need && pos + length < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos + length]);
    // Only the second byte has the narrowed range. E2 82 followed by "z" stops with length 2, but
    // E0 80 stops with length 1, because after E0 the second byte must be at least A0.
    if (c < (length == 1 ? lo : 0x80) || c > (length == 1 ? hi : 0xBF)) break;
    ++length;
  }
  return length;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Runs of ASCII, most of a web page or a log, are passed eight bytes at a time.
    std::uint64_t word;
    if (pos + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      // The mask picks the top bit of each of the eight bytes, so zero means all are ASCII,
      // whatever the byte order. memcpy is used because the position need not be aligned for a
      // 64-bit read.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    char32_t c;
    std::size_t n = decode(bytes, pos, c);
    if (c == 0xFFFD && n == 1 && static_cast<unsigned char>(bytes[pos]) >= 0x80) return false;
    pos += n;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t c;
  pos += decode(text, pos, c);
  return c;
}

// The caller must pass a code point up to 0x10FFFF that is not a surrogate, as the branches only
// choose a length. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, that is E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_windows_1252(std::string& out, std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Iterating as unsigned char keeps the high bytes positive for the range test and the index:
  // 0x80 reads entry 0, U+20AC, and 0x9F reads entry 31, U+0178.
  for (const unsigned char byte : bytes)
    append_utf8(out, byte >= 0x80 && byte < 0xA0 ? char32_t{kHigh[byte - 0x80]} : char32_t{byte});
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t n = decode(text, start, c);
    if (!is_unicode_whitespace(c)) break;
    start += n;
  }
  return text.substr(start);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_unicode_whitespace_start(text);
  std::size_t end = text.size();
  while (end > 0) {
    // Walks back over continuation bytes to a possible lead byte, looking at no more than the last
    // four bytes, the longest a character can be.
    std::size_t begin = end - 1;
    while (begin > 0 && is_utf8_continuation(text[begin]) && end - begin < 4) --begin;
    char32_t c;
    std::size_t n = decode(text, begin, c);
    // The decoded character must end exactly at `end`. In a space followed by a stray 0x80, the
    // walk reaches the space, whose length 1 stops short of `end`, so the stray byte is kept and
    // trimming stops.
    if (begin + n != end || !is_unicode_whitespace(c)) break;
    end = begin;
  }
  return text.substr(0, end);
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) {
    char32_t c;
    pos += decode(text, pos, c);
  }
  return text.substr(0, pos);
}

std::string_view utf8_head_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] exists because the text is longer than `max_bytes`. If that first excluded byte is a
  // continuation, the cut would split a character, so it moves back to the lead byte and drops the
  // whole character.
  std::size_t end = max_bytes;
  while (end > 0 && is_utf8_continuation(text[end])) --end;
  return text.substr(0, end);
}

std::string_view utf8_tail_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Moves forward instead, dropping the rest of a character whose beginning was cut off; the
  // result is empty if only continuation bytes remain.
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_utf8_continuation(text[start])) ++start;
  return text.substr(start);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t c;
    const std::size_t n = decode(bytes, pos, c);
    if (c == 0xFFFD && n == 1 && static_cast<unsigned char>(bytes[pos]) >= 0x80) {
      out += kReplacementCharacter;
      // decode reports length 1 for any failure, so the length of the bad sequence is worked out
      // separately. Advancing by 1 here would turn the cut-short E2 82 into two replacement
      // characters instead of one.
      pos += maximal_subpart(bytes, pos);
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

std::string_view utf8_lossy_view(std::string_view bytes, std::string& storage) {
  if (is_valid_utf8(bytes)) return bytes;
  // The repaired text is built before `storage` is overwritten, so `bytes` may itself be a view of
  // `storage`.
  storage = utf8_lossy(bytes);
  return storage;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    const std::size_t n = decode(text, pos, c);
    if (is_unicode_whitespace(c)) {
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      // `start` is the first byte after the latest white space. With several blanks in a row it
      // equals `pos` at the next one, so no empty piece is pushed.
      start = pos + n;
    }
    pos += n;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters are 0x80 or above and never fall within A-Z, so they pass
  // through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace zarvo::text
