#pragma once
// JSON as the whole program uses it: nlohmann::json keeps object members in
// ascending byte order of their names, which is the order our replies and
// records are written in; ordered_json is for records with a fixed layout.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text of a value. Invalid UTF-8 in strings becomes U+FFFD instead of
// throwing, so a record built from hostile input can always be written.
std::string json_text(const json& value);
std::string json_text(const ordered_json& value);

// Parses a text that holds one JSON value with only white space around it;
// nothing on malformed input or when arrays and objects nest more than
// `max_depth` levels deep (the outermost counting as the first).
std::optional<json> parse_json(std::string_view text, std::size_t max_depth = SIZE_MAX);
// The same, keeping object members in the order written.
std::optional<ordered_json> parse_ordered_json(std::string_view text, std::size_t max_depth = SIZE_MAX);
// A key given twice in one object of a JSON value, which parse_json takes by
// its last value: the key, and the member of the outermost object it lies
// under (the key itself when it is given twice there).
struct RepeatedKey {
  std::string outer_member;
  std::string key;
  bool operator==(const RepeatedKey&) const = default;
};
struct ValueNotingRepeats {
  json value;
  std::optional<RepeatedKey> repeated;  // the first in the text
};
// parse_json (without a nesting limit) that also names a key given twice.
std::optional<ValueNotingRepeats> parse_json_noting_repeats(std::string_view text);
// parse_json with the reader's own text on failure: where the text stops
// being JSON (with line and column), or how deep it nests past `max_depth`.
std::expected<json, std::string> read_json(std::string_view text, std::size_t max_depth = SIZE_MAX);

// The text under `key` when `value` is an object and that member is a JSON
// string; the empty text in every other case. Never trims or converts.
std::string json_string_field(const json& value, std::string_view key);
// The same member as a view into `value`, or nothing when it is not there.
std::optional<std::string_view> json_string_member(const json& value, std::string_view key);

// Chosen top-level members of a JSON text, read without building the rest of
// it and without recursion, so a value nested to any depth reads.
struct TopLevelTexts {
  bool is_object = false;
  // A chosen member holds something other than a text or null.
  bool wrong_type = false;
  // The text of each chosen member in the order asked; empty when the member
  // is absent, null or not a text. A member given twice counts as its last.
  std::vector<std::string> values;
};
// Nothing when the text is not one JSON value.
std::optional<TopLevelTexts> read_top_level_texts(std::string_view text, std::initializer_list<std::string_view> keys);

// Reads the chosen top-level members of one JSON text after another in a
// single pass each, without building any value and without recursion. It
// accepts exactly the texts parse_json accepts with the same `max_depth`, so
// a record reads alike through either; its buffers serve the next text.
class TopLevelMemberReader {
 public:
  enum class Kind : std::uint8_t { absent, null, text, other };

  explicit TopLevelMemberReader(std::initializer_list<std::string_view> keys, std::size_t max_depth = SIZE_MAX)
      : TopLevelMemberReader(std::span<const std::string_view>(keys.begin(), keys.size()), max_depth) {}
  explicit TopLevelMemberReader(std::span<const std::string_view> keys, std::size_t max_depth = SIZE_MAX);

  // False when the text is not one JSON value or nests deeper than
  // `max_depth`. What it read stays until the next call.
  bool read(std::string_view text);

  // The same, also handing `seen` every text (its escapes read) and every
  // number (as written) the value holds at any depth, in the order written;
  // names of members are not handed. A text that turns out not to be JSON
  // may have handed some before read answers false.
  enum class Seen : std::uint8_t { text, number };
  using ValueSink = std::function<void(Seen, std::string_view)>;
  bool read(std::string_view text, const ValueSink& seen);

  bool is_object() const { return is_object_; }
  // The last member of the chosen name in the outermost object.
  Kind kind(std::size_t key) const { return members_[key].kind; }
  // Its text with the escapes read, when it is a text; else empty. A view
  // into the text read or into the reader.
  std::string_view text(std::size_t key) const { return members_[key].text; }
  // Whether any member of the name held something other than a text or null.
  bool held_other(std::size_t key) const { return members_[key].held_other; }

 private:
  struct Member {
    Kind kind = Kind::absent;
    bool held_other = false;
    std::string_view text;
    std::string decoded;  // the text when it holds escapes
  };
  bool scan_string(const char*& p, bool& escaped) const;
  bool scan_number(const char*& p) const;

  std::vector<std::string> keys_;
  std::size_t max_depth_;
  std::vector<Member> members_;
  std::string open_;   // '{' or '[' for each container open, the outermost first
  std::string key_;    // a key that holds escapes, read
  std::string value_;  // a text handed to the sink that holds escapes, read
  const ValueSink* seen_ = nullptr;
  const char* text_end_ = nullptr;
  bool is_object_ = false;
};

// A short description of a value's JSON type, for error texts
// ("a string", "an integer", "null", ...).
std::string json_type_description(const json& value);

}  // namespace zarvo
