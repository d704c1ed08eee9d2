#include "platform/text/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/text/utf8.hpp"

namespace zarvo::text {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread: opening one loads the root locale's data.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  }();
  return map.get();
}

// Maps a text through one of ICU's UTF-8 case mappings.
template <class Mapping>
std::string map_case(std::string_view text, Mapping mapping) {
  UCaseMap* map = root_case_map();
  constexpr std::size_t kLongest = INT32_MAX;  // ICU counts in 32-bit lengths
  if (!map || text.size() > kLongest) return std::string(text);
  // Case mappings seldom grow a text by more than three times; the retry
  // covers any other case.
  std::string out(std::min(text.size() * 3 + 4, kLongest), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapping(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // ASCII is the common case and maps within itself.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return map_case(text, ucasemap_utf8ToLower);
}

std::string unicode_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return map_case(text, ucasemap_utf8ToUpper);
}

LowerMapping lower_code_point(char32_t c) {
  if (c < 0x80) return {{c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c}, 1};
  // Every other character is looked up once per thread.
  thread_local std::unordered_map<char32_t, LowerMapping> known;
  if (auto it = known.find(c); it != known.end()) return it->second;
  LowerMapping mapping{{c}, 1};
  UChar source[2];
  int32_t source_length = 0;
  UBool failed = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), failed);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = failed ? 0 : u_strToLower(lowered, 8, source, source_length, "", &status);
  if (!failed && U_SUCCESS(status) && length > 0) {
    std::size_t count = 0;
    for (int32_t i = 0; i < length && count < 3;) {
      UChar32 out;
      U16_NEXT(lowered, i, length, out);
      mapping.chars[count++] = static_cast<char32_t>(out);
    }
    mapping.count = count;
  }
  known.emplace(c, mapping);
  return mapping;
}

const std::vector<LowerSource>& lower_sources(char32_t c) {
  // The characters that change when lower-cased are a few thousand, found
  // once as the ranges of their Unicode property's set (asking each of the
  // 1.1 million code points took several milliseconds of the first search).
  static const auto* by_lowered = [] {
    auto* map = new std::unordered_map<char32_t, std::vector<LowerSource>>;
    UErrorCode status = U_ZERO_ERROR;
    const USet* changing = u_getBinaryPropertySet(UCHAR_CHANGES_WHEN_LOWERCASED, &status);
    const int32_t items = U_SUCCESS(status) ? uset_getItemCount(changing) : 0;
    for (int32_t item = 0; item < items; ++item) {
      UChar32 first = 0, last = -1;
      // Items past the ranges are strings, which the property's set holds none of.
      if (uset_getItem(changing, item, &first, &last, nullptr, 0, &status) != 0 || U_FAILURE(status)) break;
      for (UChar32 source = first; source <= last; ++source) {
        const LowerMapping mapping = lower_code_point(static_cast<char32_t>(source));
        for (std::size_t i = 0; i < mapping.count; ++i) {
          auto& list = (*map)[mapping.chars[i]];
          if (list.empty() || list.back().source != static_cast<char32_t>(source))
            list.push_back(LowerSource{static_cast<char32_t>(source), mapping});
        }
      }
    }
    return map;
  }();
  static const std::vector<LowerSource> none;
  auto it = by_lowered->find(c);
  return it == by_lowered->end() ? none : it->second;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string lower_each_code_point(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    const LowerMapping m = lower_code_point(c);
    for (std::size_t i = 0; i < m.count; ++i) append_utf8(out, m.chars[i]);
  }
  return out;
}

bool is_unicode_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_unicode_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

bool is_unicode_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

bool is_unicode_number(char32_t c) {
  const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (category & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

}  // namespace zarvo::text
