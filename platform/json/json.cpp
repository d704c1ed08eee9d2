/*
 * Parses, writes and inspects JSON in two ways. The first builds nlohmann values: the parse
 * functions share parse_limited, whose callback watches nesting depth and repeated keys, and
 * differ in how they report failure. The second, TopLevelMemberReader, walks the text once with a
 * stack of open brackets instead of recursion and keeps just the chosen members of the outermost
 * object. Its strings are checked by scan_string before decode_string reads their escapes, an
 * order decode_string relies on. Texts without escapes are answered as views, so the text read
 * must outlive their use.
 */
#include "platform/json/json.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "platform/text/utf8.hpp"
#endif

namespace zarvo {

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

// Reads one value; `too_deep` tells whether arrays and objects nest past
// `max_depth`, which stops the reader there. With `repeated`, it tells
// whether an object was given one key twice: such an object ends with fewer
// members than keys were read for it.
template <class Json>
Json parse_limited(std::string_view text, std::size_t max_depth, bool allow_exceptions, bool& too_deep,
                   bool* repeated = nullptr) {
  typename Json::parser_callback_t limit = nullptr;
  std::vector<std::size_t> keys_read;  // one count for each object open
  if (max_depth != SIZE_MAX || repeated) {
    // The depth is 0 for the outermost container, so with max_depth 2 the text [[[1]]] sets
    // too_deep at the third bracket, where the depth is 2.
    limit = [&](int depth, typename Json::parse_event_t event, Json& parsed) {
      using Event = typename Json::parse_event_t;
      // The reader reports the depth outside a container as it opens.
      if ((event == Event::object_start || event == Event::array_start) && static_cast<std::size_t>(depth) >= max_depth)
        too_deep = true;
      if (repeated) {
        if (event == Event::object_start) {
          keys_read.push_back(0);
        } else if (event == Event::key) {
          ++keys_read.back();
        } else if (event == Event::object_end) {
          // For {"a":1,"a":2} two keys were counted, but the finished object has one member, as
          // the second value replaced the first.
          if (parsed.size() != keys_read.back()) *repeated = true;
          keys_read.pop_back();
        }
      }
      return !too_deep;
    };
  }
  return Json::parse(text.begin(), text.end(), limit, allow_exceptions);
}

// Finds the first key given twice in one object, in the order of the text.
class RepeatFinder : public json::json_sax_t {
 public:
  std::optional<RepeatedKey> found;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // A key read with one container open belongs to the outermost object, so it is remembered for
    // repeats deeper down: {"a":{"b":1,"b":2}} gives outer member "a" and key "b", while
    // {"a":1,"a":2} gives "a" for both.
    if (open_.size() == 1) outer_member_ = name;
    if (open_.back().insert(name).second) return true;
    found = RepeatedKey{outer_member_, name};
    return false;  // nothing more to look for
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    // An array gets a set too, though it stays empty, so that close can pop for either kind and
    // open_.size() is the true depth.
    open_.emplace_back();
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  // The keys read in each open object (none in an array), the outermost first.
  std::vector<std::unordered_set<std::string>> open_;
  std::string outer_member_;
};

template <class Json>
std::optional<Json> parse_quietly(std::string_view text, std::size_t max_depth) {
  bool too_deep = false;
  Json parsed = parse_limited<Json>(text, max_depth, false, too_deep);
  if (parsed.is_discarded() || too_deep) return std::nullopt;
  return parsed;
}

}  // namespace

std::optional<json> parse_json(std::string_view text, std::size_t max_depth) {
  return parse_quietly<json>(text, max_depth);
}

std::optional<ordered_json> parse_ordered_json(std::string_view text, std::size_t max_depth) {
  return parse_quietly<ordered_json>(text, max_depth);
}

std::optional<ValueNotingRepeats> parse_json_noting_repeats(std::string_view text) {
  bool too_deep = false;
  bool repeated = false;
  json parsed = parse_limited<json>(text, SIZE_MAX, false, too_deep, &repeated);
  if (parsed.is_discarded()) return std::nullopt;
  ValueNotingRepeats out{std::move(parsed), std::nullopt};
  if (repeated) {
    // Read again only to name it: a text without repeats is read once.
    RepeatFinder finder;
    // The finder stops the reader at the first repeat by returning false, so the result of
    // sax_parse says nothing new and is not looked at.
    json::sax_parse(text.begin(), text.end(), &finder);
    out.repeated = std::move(finder.found);
  }
  return out;
}

std::expected<json, std::string> read_json(std::string_view text, std::size_t max_depth) {
  bool too_deep = false;
  try {
    json parsed = parse_limited<json>(text, max_depth, true, too_deep);
    if (!too_deep) return parsed;
  } catch (const json::exception& e) {
    // Once too_deep is set, a later syntax error is passed over and the depth is reported instead.
    if (!too_deep) return std::unexpected(std::string(e.what()));
  }
  return std::unexpected("arrays and objects nest more than " + std::to_string(max_depth) + " levels deep");
}

std::string json_string_field(const json& value, std::string_view key) {
  return std::string(json_string_member(value, key).value_or(""));
}

std::optional<std::string_view> json_string_member(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  // The view points into value and holds while that string is neither changed nor destroyed.
  return std::string_view(it->get_ref<const std::string&>());
}

namespace {

constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_space(const char* p, const char* end) {
  while (p < end && is_json_space(*p)) ++p;
  return p;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at p, or -1.
int read_hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    // Each digit moves the value up four bits: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
    value = value * 16 + digit;
  }
  return value;
}

// The length of the well-formed UTF-8 character at p that begins with a byte
// of 0x80 or more, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  auto cont = [&](std::ptrdiff_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return p + i < end && p[i] >= low && p[i] <= high;
  };
  // The lead byte sets the length and, in four cases, a narrower range for the second byte: E0 and
  // F0 refuse overlong forms, ED refuses the surrogates D800 to DFFF, and F4 refuses anything past
  // U+10FFFF. C0, C1, F5 and above, and a continuation byte in the lead position match no case and
  // give 0.
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The content of a string already checked by scan_string, its escapes read.
void decode_string(const char* p, const char* end, std::string& out) {
  out.clear();
  while (p < end) {
    if (*p != '\\') {
      const char* plain = p;
      while (p < end && *p != '\\') ++p;
      out.append(plain, p);
      continue;
    }
    // A backslash cannot be the last character here, because scan_string refused that, so p[1] can
    // be read.
    const char e = p[1];
    p += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t c = static_cast<std::uint32_t>(read_hex4(p, end));
        p += 4;
        if (c >= 0xD800 && c <= 0xDBFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(read_hex4(p + 2, end)) - 0xDC00);
          p += 6;
        }
        text::append_utf8(out, static_cast<char32_t>(c));
        break;
      }
      default: out += e; break;  // '"', '\\' or '/'
    }
  }
}

// Whether strtod takes the number for an infinity, which the reader refuses
// as an overflow; only one with an exponent or over 308 digits can be one.
bool number_overflows(const char* begin, const char* end, bool exponent) {
  // Up to 308 digits stay below 1e308, under the largest double of about 1.8e308, so the common
  // case needs no conversion.
  if (!exponent && end - begin <= 308) return false;
  // Made once and kept; the C locale makes strtod_l take '.' as the decimal point whatever locale
  // the program has set.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(begin, end);
  return !std::isfinite(strtod_l(copy.c_str(), nullptr, c_locale));
}

}  // namespace

TopLevelMemberReader::TopLevelMemberReader(std::span<const std::string_view> keys, std::size_t max_depth)
    : keys_(keys.begin(), keys.end()), max_depth_(max_depth), members_(keys.size()) {}

// p is just past the opening quote; on success it is just past the closing
// one, and `escaped` tells whether the content holds a backslash.
bool TopLevelMemberReader::scan_string(const char*& p, bool& escaped) const {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const auto* end = reinterpret_cast<const unsigned char*>(p) + (text_end_ - p);
  escaped = false;
  while (u < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time past those that need no look: a quote, a
    // backslash, a control character or a byte beyond ASCII stops the step.
    while (end - u >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
      const __m128i quotes =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      // Compared as signed bytes, those beyond ASCII are below 0x20 too.
      const __m128i stops = _mm_or_si128(quotes, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      const int mask = _mm_movemask_epi8(stops);
      if (mask != 0) {
        // Bit i of the mask stands for byte i, so the count of trailing zeros is the distance to
        // the first stop: a mask of 0b1000 moves u by 3.
        u += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      u += 16;
    }
    // The steps of sixteen can finish exactly at the end, where reading *u below would go past it.
    if (u == end) break;
#endif
    const unsigned char b = *u;
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      ++u;
      continue;
    }
    if (b == '"') {
      p = reinterpret_cast<const char*>(u + 1);
      return true;
    }
    if (b < 0x20) return false;
    if (b >= 0x80) {
      const std::size_t length = utf8_length(u, end);
      if (length == 0) return false;
      u += length;
      continue;
    }
    // A backslash.
    escaped = true;
    if (end - u < 2) return false;
    const char e = static_cast<char>(u[1]);
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      u += 2;
      continue;
    }
    if (e != 'u') return false;
    const auto* s = reinterpret_cast<const char*>(u);
    const char* s_end = reinterpret_cast<const char*>(end);
    const int c = read_hex4(s + 2, s_end);
    // A low surrogate with no high one before it is refused, as is a bad digit, for which
    // read_hex4 gives -1.
    if (c < 0 || (c >= 0xDC00 && c <= 0xDFFF)) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Only a low surrogate may follow a high one.
      if (s_end - s < 12 || s[6] != '\\' || s[7] != 'u') return false;
      const int low = read_hex4(s + 8, s_end);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      u += 12;
    } else {
      u += 6;
    }
  }
  return false;
}

bool TopLevelMemberReader::scan_number(const char*& p) const {
  const char* begin = p;
  const char* end = text_end_;
  if (p < end && *p == '-') ++p;
  if (p == end) return false;
  // A leading zero is the whole integer part, so in 01 the scan stops at the 1, and read then
  // refuses the text because neither a comma, a closing bracket nor the end follows.
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  bool exponent = false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    exponent = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  // 1e400 is well formed yet refused here as an infinity, while 1e-400 comes out finite and
  // passes.
  return !number_overflows(begin, p, exponent);
}

bool TopLevelMemberReader::read(std::string_view text, const ValueSink& seen) {
  seen_ = &seen;
  const bool read_whole = read(text);
  // Cleared so that a later plain read does not call a sink that may be gone.
  seen_ = nullptr;
  return read_whole;
}

bool TopLevelMemberReader::read(std::string_view text) {
  // The decoded buffers are kept for reuse, so a view handed out by an earlier read may be
  // overwritten by this one.
  for (auto& member : members_) {
    member.kind = Kind::absent;
    member.held_other = false;
    member.text = {};
  }
  open_.clear();
  is_object_ = false;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  text_end_ = end;
  // A byte order mark may open the text, and nothing else beginning with its first byte.
  if (p < end && static_cast<unsigned char>(*p) == 0xEF) {
    if (text.substr(0, 3) != "\xEF\xBB\xBF") return false;
    p += 3;
  }
  Member* target = nullptr;  // the chosen member whose value comes next
  // Gives the chosen member its kind and lets go of it, so that values nested inside it are not
  // taken for it. held_other is set here and not cleared, so {"a":1,"a":"x"} ends as a text with
  // held_other true.
  auto settle = [&](Kind kind) {
    if (!target) return;
    target->kind = kind;
    if (kind == Kind::other) target->held_other = true;
    target = nullptr;
  };

  while (true) {
    // A value.
    p = skip_space(p, end);
    if (p == end) return false;
    const char c = *p;
    if (c == '{' || c == '[') {
      // Tested before the bracket is pushed, so max_depth 1 admits [] but not [[]], as in
      // parse_limited.
      if (open_.size() >= max_depth_) return false;
      if (open_.empty()) is_object_ = c == '{';
      settle(Kind::other);
      open_ += c;
      p = skip_space(p + 1, end);
      // A closing bracket is looked for just here and after a value, so [1,] is refused: past the
      // comma, the ] is read as the start of a value and fails.
      if (p < end && *p == (c == '{' ? '}' : ']')) {
        ++p;
        open_.pop_back();
      } else if (c == '[') {
        continue;
      } else {
        goto key;
      }
    } else if (c == '"') {
      const char* begin = ++p;
      bool escaped = false;
      if (!scan_string(p, escaped)) return false;
      if (target) {
        if (escaped) {
          // p is past the closing quote, so the content ends at p - 1. Each member decodes into
          // its own buffer because its view must last until the next read.
          decode_string(begin, p - 1, target->decoded);
          target->text = target->decoded;
        } else {
          target->text = std::string_view(begin, static_cast<std::size_t>(p - 1 - begin));
        }
        if (seen_ && *seen_) (*seen_)(Seen::text, target->text);
        settle(Kind::text);
      } else if (seen_ && *seen_) {
        // value_ is overwritten by the next such text, so a sink must copy what it wants to keep.
        if (escaped) decode_string(begin, p - 1, value_);
        (*seen_)(Seen::text,
                 escaped ? std::string_view(value_) : std::string_view(begin, static_cast<std::size_t>(p - 1 - begin)));
      }
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
      p += word.size();
      settle(c == 'n' ? Kind::null : Kind::other);
    } else {
      const char* begin = p;
      if (!scan_number(p)) return false;
      if (seen_ && *seen_) (*seen_)(Seen::number, std::string_view(begin, static_cast<std::size_t>(p - begin)));
      settle(Kind::other);
    }

    // After a value: the end, a comma, or the close of its container.
    while (true) {
      p = skip_space(p, end);
      // With nothing open the outermost value is complete, and anything but white space after it
      // fails the read.
      if (open_.empty()) return p == end;
      if (p == end) return false;
      if (*p == ',') {
        ++p;
        if (open_.back() == '[') goto next_value;
        goto key;
      }
      if (*p != (open_.back() == '{' ? '}' : ']')) return false;
      ++p;
      open_.pop_back();
    }

  key:
    p = skip_space(p, end);
    if (p == end || *p != '"') return false;
    {
      const char* begin = ++p;
      bool escaped = false;
      if (!scan_string(p, escaped)) return false;
      if (open_.size() == 1) {
        std::string_view name(begin, static_cast<std::size_t>(p - 1 - begin));
        if (escaped) {
          decode_string(begin, p - 1, key_);
          name = key_;
        }
        // Size and first letter are compared first to turn other names away cheaply, and the empty
        // test keeps name[0] in range. A repeated name finds the same slot again, so its last
        // value stays.
        for (std::size_t i = 0; i < keys_.size(); ++i)
          if (keys_[i].size() == name.size() && (name.empty() || keys_[i][0] == name[0]) && keys_[i] == name)
            target = &members_[i];
      }
    }
    p = skip_space(p, end);
    if (p == end || *p != ':') return false;
    ++p;
  next_value:;
  }
}

std::optional<TopLevelTexts> read_top_level_texts(std::string_view text, std::initializer_list<std::string_view> keys) {
  TopLevelMemberReader reader(keys);
  if (!reader.read(text)) return std::nullopt;
  TopLevelTexts found;
  found.is_object = reader.is_object();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Copied into strings, since the views point into the text or into reader, which ends with
    // this function.
    found.values.emplace_back(reader.kind(i) == TopLevelMemberReader::Kind::text ? reader.text(i) : "");
    found.wrong_type = found.wrong_type || reader.held_other(i);
  }
  return found;
}

std::string json_type_description(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // json_text quotes the text and replaces invalid UTF-8, where a plain dump would throw.
    case json::value_t::string: return "string " + json_text(value);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "bytes";
    case json::value_t::discarded: return "invalid value";
  }
  return "value";
}

}  // namespace zarvo
