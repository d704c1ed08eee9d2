/*
 * Turns a project's spooled JSON text into its stored form without building the whole project in
 * memory. The text is scanned for the byte ranges of members and items; values of up to 1 MiB are
 * built whole, and larger objects and arrays are entered piece by piece. The scanner does not
 * check syntax, so it relies on text that the JSON check has accepted. A project is slimmed at its
 * top, the caller may take members to change, and then a walk either only points the stores or
 * also writes. Handing the same reference object to several walks gives the same paths, since each
 * source is decided once.
 */
#include "projects/stored_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <memory>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_runner/slim_parse_result.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::projects {

namespace {

// A value of at most this much text is built and handled as a whole.
constexpr std::uint64_t kBuiltBytes = 1'048'576;
// The most bytes one read fetches, for the checking reader and for the range scanner alike. Ranges
// and strings may be longer; the loops carry on in the next window.
constexpr std::size_t kWindowBytes = 1'048'576;

// The spooled text could not be read again.
struct ReadFailure {
  // The reader's own error text, or "the text ended early" when fewer bytes came than the scan
  // needed.
  std::string why;
};

// The spooled text read in windows, for the JSON reader.
class SpooledBuffer final : public std::streambuf {
 public:
  // Keeps a reference only, so the spooled text must outlive the buffer.
  explicit SpooledBuffer(const SpooledText& text) : text_(text), window_(kWindowBytes) {}

 protected:
  // Called when the window is used up. A failed read throws rather than answering end of file,
  // since otherwise it would look like a text that simply stops.
  int_type underflow() override {
    auto read = text_.read_at(offset_, window_.data(), window_.size());
    if (!read) throw ReadFailure{std::move(read.error())};
    if (*read == 0) return traits_type::eof();
    offset_ += *read;
    // The refill overwrites the window from its start, so there is nothing to step back into. The
    // int conversion on return keeps a byte 0xFF distinct from end of file.
    setg(window_.data(), window_.data(), window_.data() + *read);
    return traits_type::to_int_type(window_[0]);
  }

 private:
  const SpooledText& text_;
  std::vector<char> window_;
  std::uint64_t offset_ = 0;
};

// Reads every value and keeps nothing: whether the text is JSON, in the words
// of the reader that builds values.
class JsonCheck final : public nlohmann::json_sax<json> {
 public:
  // Stays false for an outermost array, and for a lone text, number, boolean or null.
  bool outer_is_object = false;
  std::string error;

  // Returning true tells the reader to go on. The value callbacks need not mark the start, because
  // no container can follow an outermost plain value.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Only the first container met decides. In [{"a":1}] the array has set `started_` before the
    // inner object arrives, so the answer stays false.
    if (!started_) outer_is_object = true;
    started_ = true;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override {
    started_ = true;
    return true;
  }
  bool end_array() override { return true; }
  // Keeps the reader's message and returns false, which ends the parse and makes `sax_parse`
  // answer false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool started_ = false;
};

// Where a walk writes the stored form.
using Output = std::shared_ptr<nlohmann::detail::output_adapter_protocol<char>>;

// Byte offsets into the spooled text with the end left out: {7, 8} is the one byte at 7.
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
};

// Writes one code point as one to four bytes, six bits in each trailing byte. 0x20AC takes the
// third branch and gives E2 82 AC. Lone surrogates are not checked here; the reader has already
// refused them.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Expects hex digits that have been accepted. Setting bit 0x20 turns "A" to "F" into lower case:
// "00E9" runs 0, 0, 14 and then 14 * 16 + 9 = 233.
std::uint32_t hex4(std::string_view digits) {
  std::uint32_t code = 0;
  for (const char c : digits.substr(0, 4))
    code = code * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return code;
}

// The text of a JSON string the reader has accepted, quotes included.
std::string decoded_string(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  // Starts after the opening quote and stops before the closing one.
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    if (token[i] != '\\') {
      out += token[i];
      continue;
    }
    const char escape = token[++i];
    switch (escape) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t code = hex4(token.substr(i + 1));
        // `i` stood on the "u" and now stands on the last of its four digits; the loop's own step
        // moves past it.
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {  // the reader only accepts it followed by its low half
          // The low half's digits begin three bytes on, after the last digit, a backslash and a
          // "u". D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (hex4(token.substr(i + 3)) - 0xDC00);
          i += 6;
        }
        append_utf8(out, code);
        break;
      }
      default: out += escape;  // '"', '\\' and '/'
    }
  }
  return out;
}

// The spooled text, read at any place through one window.
class TextReader {
 public:
  explicit TextReader(const SpooledText& text) : text_(text) {}

  std::uint64_t size() const { return text_.size(); }

  // Throws at or past the end of the text, so loops that may reach the end compare with `size()`
  // first.
  char at(std::uint64_t pos) { return window_at(pos).front(); }

  // Reads straight into the result and leaves the window where it was. A short read throws, so
  // that a cut value is not taken for a whole one.
  std::string copy(Range range) {
    std::string out(range.size(), '\0');
    auto read = text_.read_at(range.begin, out.data(), out.size());
    if (!read) throw ReadFailure{std::move(read.error())};
    if (*read != out.size()) throw ReadFailure{"the text ended early"};
    return out;
  }

  // Passes over the four characters JSON counts as space. The answer may be the size of the text,
  // where `at` would throw.
  std::uint64_t skip_space(std::uint64_t pos) {
    while (pos < size()) {
      const char c = at(pos);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos;
    }
    return pos;
  }

  // Where the string that begins at `pos` ends, past its closing quote.
  std::uint64_t string_end(std::uint64_t pos) {
    // No test for the end of the text is needed: an accepted string has its closing quote, and
    // running past the end throws in `window_at`.
    for (std::uint64_t from = pos + 1;;) {
      const std::string_view window = window_at(from);
      std::size_t i = 0;
      for (; i < window.size(); ++i) {
        if (window[i] == '\\') {
          // Skips the escaped character, so \" does not end the string. When the backslash is the
          // window's last byte, `i` ends one past the window's size and the next window begins
          // after the escaped character.
          ++i;
        } else if (window[i] == '"') {
          return from + i + 1;
        }
      }
      from += i;
    }
  }

  // Where the value that begins at `pos` ends.
  std::uint64_t value_end(std::uint64_t pos) {
    const char first = at(pos);
    if (first == '"') return string_end(pos);
    if (first == '{' || first == '[') {
      // One depth serves braces and brackets together, because accepted text closes them in
      // matching order.
      std::size_t depth = 0;
      for (std::uint64_t from = pos;;) {
        const std::string_view window = window_at(from);
        std::size_t i = 0;
        // Stops at each quote, since brackets inside a string must not change the depth.
        for (; i < window.size() && window[i] != '"'; ++i) {
          const char c = window[i];
          if (c == '{' || c == '[') {
            ++depth;
          } else if ((c == '}' || c == ']') && --depth == 0) {
            return from + i + 1;
          }
        }
        from += i;
        // A stop inside the window means that `from` is now at a quote. `string_end` may replace
        // the window, so the view is not used after this call and the loop fetches a new one.
        if (i < window.size()) from = string_end(from);
      }
    }
    // A number, true, false or null has no closing mark of its own; it runs to a separator, a
    // space or the end of the text.
    std::uint64_t end = pos;
    while (end < size()) {
      const char c = at(end);
      if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
      ++end;
    }
    return end;
  }

  // The members of the object at `range` in the order written.
  std::vector<std::pair<std::string, Range>> members(Range range) {
    std::vector<std::pair<std::string, Range>> out;
    // `range.begin` must be the opening brace. The closing one is found by scanning, so
    // `range.end` is not read.
    std::uint64_t pos = skip_space(range.begin + 1);
    if (at(pos) == '}') return out;
    while (true) {
      const std::uint64_t key_end = string_end(pos);
      std::string key = decoded_string(copy({pos, key_end}));
      // The inner call lands on the colon, and the one added passes it. In {"a" : 1} the key spans
      // 1 to 4, the colon is at 5 and the value is {7, 8}.
      pos = skip_space(skip_space(key_end) + 1);
      const std::uint64_t value_end_at = value_end(pos);
      // A key given twice is listed twice; which one counts is left to the caller.
      out.emplace_back(std::move(key), Range{pos, value_end_at});
      pos = skip_space(value_end_at);
      if (at(pos) != ',') return out;
      pos = skip_space(pos + 1);
    }
  }

  // The items of the array at `range` in order.
  std::vector<Range> items(Range range) {
    // Holds only offsets, so listing a huge array does not bring its items into memory.
    std::vector<Range> out;
    std::uint64_t pos = skip_space(range.begin + 1);
    if (at(pos) == ']') return out;
    while (true) {
      const std::uint64_t end = value_end(pos);
      out.push_back({pos, end});
      pos = skip_space(end);
      if (at(pos) != ',') return out;
      pos = skip_space(pos + 1);
    }
  }

  json built(Range range) { return json::parse(copy(range)); }

 private:
  // The view begins at `pos`, holds at least one byte and lasts until a call moves the window. The
  // window is empty at first, so the first call always reads.
  std::string_view window_at(std::uint64_t pos) {
    if (pos < begin_ || pos >= begin_ + window_.size()) {
      // The last read may have shrunk the window to what it got, so it is brought back to full
      // size before reading.
      window_.resize(kWindowBytes);
      auto read = text_.read_at(pos, window_.data(), window_.size());
      if (!read) throw ReadFailure{std::move(read.error())};
      if (*read == 0) throw ReadFailure{"the text ended early"};
      window_.resize(*read);
      begin_ = pos;
    }
    return std::string_view(window_).substr(pos - begin_);
  }

  const SpooledText& text_;
  std::string window_;
  std::uint64_t begin_ = 0;
};

// One member of an object read from its text, as slimming leaves it.
struct Member {
  std::optional<Range> text;               // none: a count slimming wrote
  std::optional<std::vector<Range>> kept;  // the items a cut list keeps
  // Set alone, without a text or a kept list. A cut list still has its text beside it, so whoever
  // reads a member must look at the count and the kept list before the text.
  std::optional<std::uint64_t> count;
};

// An object read member by member, as slim_members reads and cuts it. A key
// given twice counts as its last, as when the value is built.
class TextObject {
 public:
  TextObject(TextReader& reader, Range range) : reader_(reader) {
    // Assigning by name lets a later member replace an earlier one. The map also puts the names in
    // sorted order, which is the order they are written in.
    for (auto& [name, value] : reader.members(range)) members_[std::move(name)] = Member{value, {}, {}};
  }

  std::map<std::string, Member>& members() { return members_; }

  bool contains(const std::string& name) const { return members_.contains(name); }
  // True only for an object whose last "path" is a text with something other than space in it:
  // {"path":"  "} gives false, as does a member that is missing or cut.
  bool store_available(const std::string& name) const {
    const Member* store = written(name, '{');
    if (!store) return false;
    std::optional<Range> path;
    for (const auto& [key, value] : reader_.members(*store->text))
      if (key == "path") path = value;
    return path && reader_.at(path->begin) == '"' &&
           !text::trim_unicode_whitespace(decoded_string(reader_.copy(*path))).empty();
  }
  // A list of its own, so the caller can add members with `set_count` while going through it.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(members_.size());
    for (const auto& [name, member] : members_) out.push_back(name);
    return out;
  }
  // The length after any cut, or none for a member that is not an array. The name must exist; `at`
  // throws otherwise.
  std::optional<std::size_t> items(const std::string& name) const {
    const Member& member = members_.at(name);
    if (member.kept) return member.kept->size();
    if (!written(name, '[')) return std::nullopt;
    return reader_.items(*member.text).size();
  }
  template <class Visit>
  void for_each_item(const std::string& name, Visit visit) const {
    // Builds one item at a time and drops it after the visit, so memory holds a single item
    // however long the list is.
    for (const Range item : item_ranges(name)) visit(reader_.built(item));
  }
  void keep_items(const std::string& name, const std::vector<std::size_t>& indices) {
    // The indices count in the list as it stands now. If items 2, 5 and 7 were kept before,
    // keeping {0, 2} leaves 2 and 7. Each index must lie within that list, and the order given is
    // the order written.
    const std::vector<Range> items = item_ranges(name);
    std::vector<Range> kept;
    kept.reserve(indices.size());
    for (const std::size_t index : indices) kept.push_back(items[index]);
    members_.at(name).kept = std::move(kept);
  }
  std::optional<std::uint64_t> count(const std::string& name) const {
    const auto found = members_.find(name);
    if (found == members_.end()) return std::nullopt;
    if (found->second.count) return found->second.count;
    if (found->second.kept || !found->second.text) return std::nullopt;
    const char first = reader_.at(found->second.text->begin);
    // Looks at the first byte before building, so a large text or list is not built just to learn
    // that it is no number.
    if (first != '-' && (first < '0' || first > '9')) return std::nullopt;
    const json number = reader_.built(*found->second.text);
    if (number.is_number_unsigned()) return number.get<std::uint64_t>();
    // The JSON library reads a whole number without a minus sign as unsigned, so of the signed
    // ones only -0 passes here. -3 and 2.5 both give none.
    if (number.is_number_integer() && number.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(number.get<std::int64_t>());
    return std::nullopt;
  }
  // Replaces the whole member, its text and cut list included, or adds a new one.
  void set_count(const std::string& name, std::uint64_t count) { members_[name] = Member{{}, {}, count}; }

 private:
  // The member as written, when its text begins with `first`.
  const Member* written(const std::string& name, char first) const {
    const auto found = members_.find(name);
    // A cut list no longer matches its text, so it does not count as written.
    if (found == members_.end() || found->second.kept || !found->second.text) return nullptr;
    return reader_.at(found->second.text->begin) == first ? &found->second : nullptr;
  }
  // The member must be an array or a cut list: the text is scanned as an array without looking at
  // its first byte.
  std::vector<Range> item_ranges(const std::string& name) const {
    const Member& member = members_.at(name);
    return member.kept ? *member.kept : reader_.items(*member.text);
  }

  TextReader& reader_;
  std::map<std::string, Member> members_;
};

// The members of the outermost object the save reads and changes itself,
// and those it writes in place of the text's own.
struct Overrides {
  // Not const, because a walk without an output points the references inside these values. A name
  // found here wins over `replaced`.
  std::map<std::string, json>* taken = nullptr;
  // Used only when there is an output; a name the text lacks is added to what is written.
  const std::map<std::string, json>* replaced = nullptr;
};

// One pass over the project in the order the built project's store walk
// takes (an object's own "path" and "index_path" first, then its members in
// order): with an output it writes the stored form, without one it only
// copies the stores met.
class Walk {
 public:
  Walk(TextReader& reader, StoreReferences& references, Output output, bool slim)
      : reader_(reader), references_(references), output_(output), slim_(slim) {
    // The serializer shares the output with `write`, so punctuation and values come out in order.
    // Bytes that are not UTF-8 become the replacement character instead of throwing.
    if (output) serializer_.emplace(std::move(output), ' ', json::error_handler_t::replace);
  }

  std::expected<void, std::string> value(Range range) {
    // Exactly 1 MiB still counts as small. A longer text or number also ends in `small` further
    // down, since it has no parts to enter.
    if (range.size() <= kBuiltBytes) return small(range);
    const char first = reader_.at(range.begin);
    if (first == '{') {
      TextObject object(reader_, range);
      // Cuts the object before its members are walked, so a store named only in a dropped part is
      // not met.
      if (slim_) backend_runner::slim_members(object);
      return members(object, {});
    }
    if (first != '[') return small(range);
    write("[");
    bool any = false;
    for (const Range item : reader_.items(range)) {
      if (any) write(",");
      any = true;
      if (auto done = value(item); !done) return done;
    }
    write("]");
    return {};
  }

  // The members of a slimmed object.
  std::expected<void, std::string> members(TextObject& object, const Overrides& overrides) {
    // The object's own paths are decided before any member is walked, and kept here until their
    // turn to be written. The order matters because a reference is handled when first met.
    std::map<std::string, std::string> pointed;
    for (const char* name : {"path", "index_path"}) {
      const auto found = object.members().find(name);
      if (found == object.members().end() || !found->second.text || found->second.kept) continue;
      // A taken member may differ from the text by now, so its references are looked for in the
      // built value instead.
      if (overrides.taken && overrides.taken->contains(name)) continue;
      if (reader_.at(found->second.text->begin) != '"') continue;
      const json text = decoded_string(reader_.copy(*found->second.text));
      if (!is_store_reference(text)) continue;
      auto copied = references_.point(text.get_ref<const std::string&>());
      if (!copied) return std::unexpected(std::move(copied.error()));
      pointed[name] = std::move(*copied);
    }
    std::map<std::string, const Member*> names;
    for (const auto& [name, member] : object.members()) names[name] = &member;
    // Added names fall into their sorted place, and names the text has keep their member. The null
    // pointer is not followed, because `member_value` finds such a name among the replaced ones
    // first.
    if (output_ && overrides.replaced)
      for (const auto& [name, value] : *overrides.replaced) names.try_emplace(name, nullptr);
    write("{");
    bool any = false;
    for (const auto& [name, member] : names) {
      if (any) write(",");
      any = true;
      // Goes through the serializer so that quotes and control characters in a name are escaped.
      dump(json(name));
      write(":");
      auto done = member_value(name, member, pointed, overrides);
      if (!done) return done;
    }
    write("}");
    return {};
  }

 private:
  std::expected<void, std::string> member_value(const std::string& name, const Member* member,
                                                const std::map<std::string, std::string>& pointed,
                                                const Overrides& overrides) {
    if (overrides.taken) {
      if (const auto taken = overrides.taken->find(name); taken != overrides.taken->end()) {
        // With an output the value is written as it stands, without a walk. Its references
        // therefore have to be pointed beforehand, by a walk without an output or by the caller.
        if (output_) return dump(taken->second);
        return references_.walk(taken->second);
      }
    }
    if (output_ && overrides.replaced) {
      if (const auto replaced = overrides.replaced->find(name); replaced != overrides.replaced->end())
        return dump(replaced->second);
    }
    if (const auto found = pointed.find(name); found != pointed.end()) return dump(json(found->second));
    if (member->count) return dump(json(*member->count));
    if (!member->kept) return value(*member->text);
    // Only the kept items are written, and each goes through `value`, so a large one is again
    // entered in pieces.
    write("[");
    bool any = false;
    for (const Range item : *member->kept) {
      if (any) write(",");
      any = true;
      if (auto done = value(item); !done) return done;
    }
    write("]");
    return {};
  }

  // A value small enough to build: slimmed (unless the walk keeps the text
  // as written), its stores pointed, written as the built project writes it.
  // Without an output, a text that cannot name a store ("path" keys, or an
  // escape that may spell one) is not built at all.
  std::expected<void, std::string> small(Range range) {
    const std::string text = reader_.copy(range);
    // One search covers both keys, since "index_path" also ends in path".
    if (!output_ && text.find("path\"") == std::string::npos && text.find("\\u") == std::string::npos) return {};
    json built = json::parse(text);
    // Slimming comes before the walk, so that stores named only in removed parts are not copied.
    if (slim_) backend_runner::slim_parse_result(built);
    if (auto walked = references_.walk(built); !walked) return walked;
    return dump(built);
  }

  std::expected<void, std::string> dump(const json& value) {
    // Written compactly, with characters outside ASCII left as UTF-8. Without a serializer nothing
    // is written and the answer is still success, so callers can return it directly.
    if (serializer_) serializer_->dump(value, false, false, 0);
    return {};
  }
  void write(std::string_view text) {
    if (output_) output_->write_characters(text.data(), text.size());
  }

  TextReader& reader_;
  StoreReferences& references_;
  Output output_;
  bool slim_;
  std::optional<nlohmann::detail::serializer<json>> serializer_;
};

// The text ran past the limit, at this many bytes.
struct TextTooLong {
  // The length when the walk was stopped, not the length of the full stored form.
  std::uint64_t reached = 0;
};

// The stored form kept as one text while it stays within a limit: the walk
// ends the moment it passes it, so nothing beyond is built or read.
class BoundedText final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BoundedText(std::uint64_t limit) : limit_(limit) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    text_.append(s, length);
    // Checked after appending, so a text of exactly the limit passes. With a limit of 10 and 8
    // bytes held, a write of 5 throws with 13.
    if (text_.size() > limit_) throw TextTooLong{text_.size()};
  }
  std::string take() { return std::move(text_); }

 private:
  std::uint64_t limit_;
  std::string text_;
};

// Turns a failed read from anywhere below into an ordinary error. Other exceptions pass through,
// so `Work` must return an expected with a text error and handle the rest itself.
template <class Work>
auto reading(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const ReadFailure& failure) {
    return std::unexpected("Failed to read the project text again: " + failure.why);
  }
}

}  // namespace

// Tells three cases apart: an error for text that is not JSON, false for JSON whose outermost
// value is no object, and true for an object. The check reads the text in windows and builds no
// tree.
std::expected<bool, std::string> read_is_json_object(const SpooledText& text) {
  return reading([&]() -> std::expected<bool, std::string> {
    SpooledBuffer buffer(text);
    std::istream stream(&buffer);
    JsonCheck check;
    if (!json::sax_parse(stream, &check)) return std::unexpected(check.error);
    return check.outer_is_object;
  });
}

struct StoredProject::State {
  // `reader` must be declared before `top`, which scans through it while being built and keeps a
  // reference to it. Leading space is skipped so that the range begins at the brace.
  State(const SpooledText& text, bool slim)
      : reader(text), top(reader, Range{reader.skip_space(0), reader.size()}), slim(slim) {}
  TextReader reader;
  TextObject top;
  bool slim;
  std::map<std::string, json> taken;
};

StoredProject::StoredProject(const SpooledText& text, Form form)
    : state_(std::make_unique<State>(text, form == Form::kSlimmed)) {
  // Done once, before any member can be taken, so that `take_member` and the walks see the same
  // cut lists and counts.
  if (state_->slim) backend_runner::slim_members(state_->top);
}

StoredProject::~StoredProject() = default;

// Builds the member as slimming left it and hands out a pointer that stays good while other
// members are taken, since map nodes do not move. Later walks use the changed value. Taking the
// same name again builds it anew and overwrites earlier changes.
std::optional<json*> StoredProject::take_member(const std::string& name) {
  const auto found = state_->top.members().find(name);
  if (found == state_->top.members().end()) return std::nullopt;
  const Member& member = found->second;
  json built;
  if (member.count) {
    built = *member.count;
  } else if (member.kept) {
    built = json::array();
    for (const Range item : *member.kept) built.push_back(state_->reader.built(item));
  } else {
    built = state_->reader.built(*member.text);
  }
  // The top-level cut did not reach inside this value, and a walk writes a taken value as it
  // stands, so the inside is slimmed here.
  if (state_->slim) backend_runner::slim_parse_result(built);
  return &(state_->taken[name] = std::move(built));
}

// Walks without an output: stores are pointed and taken values are changed in place, but nothing
// is written. Run it before `write` when taken values hold references, and pass the same
// `references` so that both walks agree on the paths.
std::expected<void, std::string> StoredProject::copy_stores(StoreReferences& references) {
  return reading([&]() -> std::expected<void, std::string> {
    Walk walk(state_->reader, references, nullptr, state_->slim);
    return walk.members(state_->top, Overrides{&state_->taken, nullptr});
  });
}

std::expected<std::uint64_t, std::string> StoredProject::write(std::shared_ptr<backend_runner::StagedJsonOutput> output,
                                                               StoreReferences& references,
                                                               const std::map<std::string, json>& replaced) {
  return reading([&]() -> std::expected<std::uint64_t, std::string> {
    Walk walk(state_->reader, references, output, state_->slim);
    if (auto written = walk.members(state_->top, Overrides{&state_->taken, &replaced}); !written)
      return std::unexpected(std::move(written.error()));
    // Reached only after the whole walk has succeeded; a failed walk returns its error without
    // finishing the output.
    return output->finish();
  });
}

std::expected<std::string, std::string> StoredProject::text(StoreReferences& references, std::uint64_t limit,
                                                            const std::function<std::string(std::uint64_t)>& too_long) {
  return reading([&]() -> std::expected<std::string, std::string> {
    auto output = std::make_shared<BoundedText>(limit);
    // Caught here because `reading` handles only failed reads. The caller words the error from the
    // number of bytes reached, and the partial text is dropped.
    try {
      Walk walk(state_->reader, references, output, state_->slim);
      if (auto written = walk.members(state_->top, Overrides{&state_->taken, nullptr}); !written)
        return std::unexpected(std::move(written.error()));
    } catch (const TextTooLong& long_text) {
      return std::unexpected(too_long(long_text.reached));
    }
    return output->take();
  });
}

}  // namespace zarvo::projects
