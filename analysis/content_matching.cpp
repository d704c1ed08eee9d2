#include "analysis/content_matching.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace {

constexpr std::size_t kWindow = 90;                     // characters of context on each side of a match
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first place at or after `from` where the text holds `lowered` with
// ASCII letters in any case, or npos.
std::size_t find_folded(std::string_view text, std::size_t from, std::string_view lowered) {
  if (lowered.empty()) return from;
  if (text.size() < lowered.size() || from > text.size() - lowered.size()) return std::string_view::npos;
  const char first = lowered[0];
  const char other = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const char* begin = text.data();
  const char* last = begin + (text.size() - lowered.size());  // the last place a match may start
  auto next = [&](const char* p, char c) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(last - p) + 1));
  };
  // The next place of each case of the first letter, each looked for again
  // only once passed, so that the text is read about once for each.
  const char* p = begin + from;
  const char* low = next(p, first);
  const char* high = other == first ? nullptr : next(p, other);
  while (low || high) {
    const char* at = !high || (low && low < high) ? low : high;
    std::size_t i = 1;
    while (i < lowered.size() && ascii_lower(at[i]) == lowered[i]) ++i;
    if (i == lowered.size()) return static_cast<std::size_t>(at - begin);
    if (at == last) break;
    if (at == low) low = next(at + 1, first);
    if (at == high) high = next(at + 1, other);
  }
  return std::string_view::npos;
}

// ---- matching -------------------------------------------------------------

struct DecodedText {
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;  // byte offset of each character, and the end
};

DecodedText decode(std::string_view text) {
  DecodedText out;
  out.chars.reserve(text.size());
  out.offsets.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    out.offsets.push_back(pos);
    out.chars.push_back(text::next_code_point(text, pos));
  }
  out.offsets.push_back(text.size());
  return out;
}

bool is_word_char(char32_t c) { return c == U'_' || text::is_unicode_alphabetic(c) || text::is_unicode_number(c); }

// Where a match starts and ends, in characters.
struct MatchSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The first start at or after `from` at which the lower-cased characters of
// the text spell the needle exactly; each character maps on its own.
std::optional<MatchSpan> next_match(const std::vector<char32_t>& chars, const std::u32string& needle,
                                    std::size_t from) {
  for (std::size_t s = from; s < chars.size(); ++s) {
    std::size_t used = 0, k = s;
    bool failed = false;
    while (!failed && used < needle.size()) {
      if (k == chars.size()) {
        failed = true;
        break;
      }
      const text::LowerMapping m = text::lower_code_point(chars[k++]);
      if (used + m.count > needle.size()) {
        failed = true;
        break;
      }
      for (std::size_t i = 0; i < m.count; ++i)
        if (m.chars[i] != needle[used + i]) failed = true;
      used += m.count;
    }
    if (!failed) return MatchSpan{s, k};
  }
  return std::nullopt;
}

std::string collapsed(std::string_view window) {
  std::string out;
  for (std::string_view piece : text::split_unicode_whitespace(window)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

template <class CharAt, class Slice>
ContentSnippet snippet_of(std::string_view field_name, std::size_t count, MatchSpan span, CharAt char_at, Slice slice) {
  ContentSnippet snippet;
  snippet.field = std::string(field_name);
  snippet.matched = std::string(slice(span.start, span.end));

  const std::size_t before_start = span.start > kWindow ? span.start - kWindow : 0;
  const std::string before = collapsed(slice(before_start, span.start));
  if (span.start > kWindow) snippet.before += kEllipsis;
  snippet.before += before;
  if (span.start > before_start && text::is_unicode_whitespace(char_at(span.start - 1)) && !before.empty())
    snippet.before += ' ';

  const std::size_t after_end = count - span.end > kWindow ? span.end + kWindow : count;
  const std::string after = collapsed(slice(span.end, after_end));
  if (after_end > span.end && text::is_unicode_whitespace(char_at(span.end)) && !after.empty()) snippet.after += ' ';
  snippet.after += after;
  if (count - span.end > kWindow) snippet.after += kEllipsis;
  return snippet;
}
// Hands the first match of the needle in the text to `found` (the text's
// length in characters, the match, and readers of a character and of a run
// of characters) and answers what it answers; nothing when there is none.
template <class Answer, class Found>
std::optional<Answer> first_match(std::string_view text, const Needle& needle, bool whole_word, Found found) {
  if (needle.chars.empty()) return std::nullopt;
  auto bounded = [&](MatchSpan span, std::size_t count, auto char_at) {
    return !whole_word || ((span.start == 0 || !is_word_char(char_at(span.start - 1))) &&
                           (span.end == count || !is_word_char(char_at(span.end))));
  };

  if (needle.ascii && text::is_ascii(text)) {
    // One byte is one character here.
    auto char_at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    for (std::size_t from = 0;;) {
      const std::size_t at = find_folded(text, from, needle.ascii_text);
      if (at == std::string_view::npos) return std::nullopt;
      const MatchSpan span{at, at + needle.ascii_text.size()};
      if (bounded(span, text.size(), char_at))
        return found(text.size(), span, char_at, [&](std::size_t a, std::size_t b) { return text.substr(a, b - a); });
      from = at + 1;
    }
  }

  const DecodedText decoded = decode(text);
  const std::size_t count = decoded.chars.size();
  auto char_at = [&](std::size_t i) { return decoded.chars[i]; };
  for (std::size_t from = 0;;) {
    auto span = next_match(decoded.chars, needle.chars, from);
    if (!span) return std::nullopt;
    if (bounded(*span, count, char_at))
      return found(count, *span, char_at, [&](std::size_t a, std::size_t b) {
        return text.substr(decoded.offsets[a], decoded.offsets[b] - decoded.offsets[a]);
      });
    from = span->start + 1;
  }
}

// ---- the prefilter ----------------------------------------------------------

// How a character may be written in a stored JSON text: as its UTF-8, or
// escaped as one "\u" and four hex digits, or two for a surrogate pair.
void add_spellings(std::vector<std::string>& out, char32_t c) {
  std::string raw;
  text::append_utf8(raw, c);
  out.push_back(std::move(raw));
  if (c < 0x10000) {
    out.push_back(fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c)));
  } else {
    const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
    out.push_back(fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)));
  }
}

// The characters of a text that can stand at needle position `at` of a
// match: each one whose lower-case mapping holds the needle's character
// there and fits the needle around it.
std::vector<char32_t> characters_giving(const std::u32string& needle, std::size_t at) {
  std::vector<char32_t> out;
  const char32_t c = needle[at];
  const text::LowerMapping own = text::lower_code_point(c);
  if (own.count == 1 && own.chars[0] == c) out.push_back(c);
  for (const text::LowerSource& s : text::lower_sources(c)) {
    const text::LowerMapping& m = s.mapping;
    for (std::size_t k = 0; k < m.count; ++k) {
      if (m.chars[k] != c || k > at || at - k + m.count > needle.size()) continue;
      if (std::u32string_view(m.chars, m.count) == std::u32string_view(needle).substr(at - k, m.count)) {
        out.push_back(s.source);
        break;
      }
    }
  }
  return out;
}

// An ASCII character that JSON texts hold as itself.
bool written_as_itself(char32_t c) { return c >= 0x20 && c < 0x7F && c != U'"' && c != U'\\'; }

}  // namespace

Needle::Needle(std::string_view query) {
  for (std::size_t pos = 0; pos < query.size();) {
    const text::LowerMapping m = text::lower_code_point(text::next_code_point(query, pos));
    chars.append(m.chars, m.count);
  }
  for (char32_t c : chars) ascii = ascii && c < 0x80;
  if (ascii)
    for (char32_t c : chars) ascii_text += static_cast<char>(c);
}

std::optional<ContentSnippet> match_needle(std::string_view field_name, std::string_view text, const Needle& needle,
                                           bool whole_word) {
  return first_match<ContentSnippet>(text, needle, whole_word,
                                     [&](std::size_t count, MatchSpan span, auto char_at, auto slice) {
                                       return snippet_of(field_name, count, span, char_at, slice);
                                     });
}

bool holds_needle(std::string_view text, const Needle& needle, bool whole_word) {
  return first_match<bool>(text, needle, whole_word, [](std::size_t, MatchSpan, auto, auto) { return true; })
      .has_value();
}

StoredTextPrefilter::StoredTextPrefilter(std::string_view query) {
  const std::u32string needle = Needle(query).chars;
  std::string run;
  std::u32string chosen;  // the characters beyond ASCII already required
  for (std::size_t at = 0; at < needle.size(); ++at) {
    const std::vector<char32_t> giving = characters_giving(needle, at);
    const bool plain = std::ranges::all_of(giving, [](char32_t c) { return c < 0x80; });
    if (plain && written_as_itself(needle[at])) {
      run += static_cast<char>(needle[at]);
      continue;
    }
    if (!run.empty()) runs_.push_back(std::exchange(run, {}));
    // Bytes that are not UTF-8 read as U+FFFD, so it stands for any of them.
    const bool beyond_ascii = std::ranges::none_of(giving, [](char32_t c) { return c < 0x80; });
    if (!beyond_ascii || needle[at] == U'\uFFFD' || chosen.find(needle[at]) != std::u32string::npos) continue;
    chosen += needle[at];
    std::vector<std::string> spellings;
    for (char32_t c : giving) add_spellings(spellings, c);
    choices_.push_back(std::move(spellings));
  }
  if (!run.empty()) runs_.push_back(std::move(run));
}

bool StoredTextPrefilter::admits(std::string_view stored) const {
  std::size_t from = 0;
  for (const std::string& run : runs_) {
    const std::size_t at = find_folded(stored, from, run);
    if (at == std::string_view::npos) return false;
    from = at + run.size();
  }
  for (const auto& spellings : choices_) {
    if (std::ranges::none_of(spellings,
                             [&](const std::string& s) { return find_folded(stored, 0, s) != std::string_view::npos; }))
      return false;
  }
  return true;
}

std::optional<ContentSnippet> find_field_match(std::string_view field_name, std::string_view text,
                                               std::string_view query, bool whole_word) {
  return match_needle(field_name, text, Needle(query), whole_word);
}

}  // namespace zarvo::analysis
