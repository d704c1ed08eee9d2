/*
 * Turns the JSON filter, sent as an object or an array, into a MessageListFilter, and that into
 * the normalised form from which queries are built. Both JSON forms go through one key table and
 * one switch on the table index, so a value is checked alike whichever form carries it. Refusals
 * travel as text in std::expected until from_json turns them into an exception. The lower part
 * derives identity tokens from names and numbers and uses them to tell whether an author is one of
 * the targets. Nothing is kept between calls.
 */
#include "messages/message_filter.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "messages/search_text.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

// A key's position here is both the index that read_member switches on and its place in the array
// form, so the table and the switch must change together.
constexpr std::array<std::string_view, 12> kMemberKeys = {
    "search",
    "app",
    "threadId",
    "author",
    "fromDate",
    "toDate",
    "directionFilter",
    "excludedSections",
    "includedCategories",
    "targetTokens",
    "hideContentMissing",
    "searchIn",
};

using Refusal = std::unexpected<std::string>;

Refusal invalid_type(const json& value, std::string_view expected) {
  return Refusal(fmt::format("invalid type: {}, expected {}", json_type_description(value), expected));
}

// Three outcomes: a refusal in the expected, an empty optional for null, or the text. An empty
// string is still a text here; it merges with null only on normalising.
std::expected<std::optional<std::string>, std::string> read_text(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

std::expected<std::optional<std::vector<std::string>>, std::string> read_texts(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    // Null is accepted in place of the whole list but not inside it, and one bad element refuses
    // the list.
    if (!element.is_string()) return invalid_type(element, "a string");
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::expected<std::optional<bool>, std::string> read_flag(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// On a refusal the member keeps its old value; a null that was read overwrites it with an empty
// optional.
template <class T>
std::expected<void, std::string> assign(std::optional<T>& member, std::expected<std::optional<T>, std::string> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  member = std::move(*read);
  return {};
}

// Member `index` of the table, read from `value`.
std::expected<void, std::string> read_member(MessageListFilter& f, std::size_t index, const json& value) {
  switch (index) {
    case 0: return assign(f.search, read_text(value));
    case 1: return assign(f.app, read_text(value));
    case 2: return assign(f.thread_id, read_text(value));
    case 3: return assign(f.author, read_text(value));
    case 4: return assign(f.from_date, read_text(value));
    case 5: return assign(f.to_date, read_text(value));
    case 6: return assign(f.direction_filter, read_text(value));
    case 7: return assign(f.excluded_sections, read_texts(value));
    case 8: return assign(f.included_categories, read_texts(value));
    case 9: return assign(f.target_tokens, read_texts(value));
    case 10: return assign(f.hide_content_missing, read_flag(value));
    // Stands for index 11. Both callers keep the index below twelve, one by the table search and
    // the other by the length check.
    default: return assign(f.search_in, read_texts(value));
  }
}

std::string expected_keys() {
  std::string out = "one of ";
  for (std::size_t i = 0; i < kMemberKeys.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", kMemberKeys[i]);
  return out;
}

// Absent and blank text both become the empty string, which is how the normalised filter says "not
// set".
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(text::trim_unicode_whitespace(*text)) : std::string();
}

std::string trimmed_lower(const std::optional<std::string>& text) { return text::ascii_lower(trimmed(text)); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<MessageListFilter, std::string> message_list_filter_from_map(const json& object) {
  MessageListFilter filter;
  for (const auto& [key, value] : object.items()) {
    // The match is exact, so "Search" is an unknown field although "search" is a key.
    const auto known = std::find(kMemberKeys.begin(), kMemberKeys.end(), key);
    if (known == kMemberKeys.end())
      return Refusal(fmt::format("unknown field `{}`, expected {}", key, expected_keys()));
    // The distance from the start of the table is the member index: "author" gives 3.
    if (auto read = read_member(filter, static_cast<std::size_t>(known - kMemberKeys.begin()), value); !read)
      return std::unexpected(std::move(read.error()));
  }
  return filter;
}

std::expected<MessageListFilter, std::string> message_list_filter_from_seq(const json& array) {
  // Checked before any element is read, since read_member would take an index past the table for
  // the last member. A shorter array leaves the remaining members unset.
  if (array.size() > kMemberKeys.size())
    return Refusal(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
  MessageListFilter filter;
  for (std::size_t i = 0; i < array.size(); ++i)
    if (auto read = read_member(filter, i, array[i]); !read) return std::unexpected(std::move(read.error()));
  return filter;
}

std::expected<MessageListFilter, std::string> read_message_list_filter(const json& value) {
  if (value.is_object()) return message_list_filter_from_map(value);
  if (value.is_array()) return message_list_filter_from_seq(value);
  return invalid_type(value, "struct MessageListFilter");
}

void from_json(const json& value, MessageListFilter& filter) {
  auto read = read_message_list_filter(value);
  if (!read) throw std::invalid_argument(read.error());
  // Assigned only after the whole value was read, so a throw leaves the caller's filter as it was.
  filter = std::move(*read);
}

bool NormalisedMessageFilter::active() const {
  // A direction other than empty or "all" counts as narrowing, even one that
  // author_matches_direction does not know.
  return !search.empty() || !app.empty() || !thread_id.empty() || !author.empty() || !from_date.empty() ||
         !to_date.empty() || !excluded_sections.empty() || !included_categories.empty() || hide_content_missing ||
         (!direction.empty() && direction != "all");
}

NormalisedMessageFilter normalise_message_filter(const MessageListFilter& f) {
  NormalisedMessageFilter out;
  out.search = scoped_search_text(trimmed_lower(f.search), search_scopes(f.search_in));
  out.app = trimmed(f.app);
  out.thread_id = trimmed(f.thread_id);
  out.author = trimmed_lower(f.author);
  out.from_date = trimmed(f.from_date);
  out.to_date = trimmed(f.to_date);
  out.direction = trimmed_lower(f.direction_filter);
  // Absent and empty lists come out the same; the elements are neither trimmed nor lower-cased.
  out.excluded_sections = f.excluded_sections.value_or(std::vector<std::string>{});
  out.included_categories = f.included_categories.value_or(std::vector<std::string>{});
  out.target_tokens = identity_tokens(f.target_tokens.value_or(std::vector<std::string>{}));
  out.hide_content_missing = f.hide_content_missing.value_or(false);
  return out;
}

IdentityTokens identity_tokens(const std::vector<std::string>& texts) {
  IdentityTokens tokens;
  for (const std::string& text : texts) {
    const std::string t = text::ascii_lower(text::trim_unicode_whitespace(text));
    if (t.empty()) continue;
    tokens.insert(t);

    // Searches from the end, so "a (b) (c" gives the name "a (b)". For "x((y" the view is first
    // "x((" and the loop strips both brackets to leave "x". A text that starts with its last
    // bracket yields no name.
    if (const auto bracket = t.rfind('('); bracket != std::string::npos) {
      std::string_view name(t.data(), bracket + 1);
      while (name.ends_with('(')) name.remove_suffix(1);
      name = text::trim_unicode_whitespace(name);
      if (!name.empty() && name != t) tokens.emplace(name);
    }

    // The digits are gathered twice: per unbroken run and over the whole text. In "(555) 123-4567
    // ext 123456" the runs 555, 123 and 4567 are too short, so the tokens are 123456 and
    // 5551234567123456.
    std::string all_digits, run;
    for (char c : t + '\n') {  // the sentinel ends the last run
      if (is_ascii_digit(c)) {
        run += c;
        all_digits += c;
        continue;
      }
      if (run.size() >= 6) tokens.insert(run);
      run.clear();
    }
    if (all_digits.size() >= 6) tokens.insert(all_digits);
  }
  return tokens;
}

bool author_matches_direction(std::string_view author, std::string_view direction, const IdentityTokens& targets) {
  if (direction.empty() || direction == "all") return true;
  bool matched = false;
  // The author is cut into tokens by the same rules as the targets, so two spellings of one number
  // meet in their digits. An empty author has no tokens and therefore counts as incoming.
  for (const std::string& token : identity_tokens({std::string(author)}))
    if (targets.contains(token)) {
      matched = true;
      break;
    }
  if (direction == "incoming") return !matched;
  if (direction == "outgoing") return matched;
  // An unknown direction lets the message through.
  return true;
}

std::optional<std::string> phone_digits_variant(std::string_view text) {
  std::string digits;
  // The loop has no step of its own; next_code_point moves `pos` on.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_code_point(text, pos);
    if (text::is_unicode_alphabetic(c)) return std::nullopt;
    if (c >= U'0' && c <= U'9') digits += static_cast<char>(c);
  }
  // Six digits are one too few, and a text that is already bare digits would only give itself
  // back.
  if (digits.size() < 7 || digits == text) return std::nullopt;
  return digits;
}

}  // namespace zarvo::messages
