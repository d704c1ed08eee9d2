#pragma once
// The filter with which the front end narrows a list of messages, its two JSON
// forms, and the normalised form every reader builds its query from.
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::messages {

// The twelve members as sent, in the order of the array form. Absent and
// null are the same.
struct MessageListFilter {
  std::optional<std::string> search;
  std::optional<std::string> app;
  std::optional<std::string> thread_id;  // threadId
  std::optional<std::string> author;
  std::optional<std::string> from_date;  // fromDate
  std::optional<std::string> to_date;    // toDate
  std::optional<std::string> direction_filter;
  std::optional<std::vector<std::string>> excluded_sections;
  std::optional<std::vector<std::string>> included_categories;
  std::optional<std::vector<std::string>> target_tokens;
  std::optional<bool> hide_content_missing;
  std::optional<std::vector<std::string>> search_in;
};

// The object form: any order, every key optional, an unknown key refused.
std::expected<MessageListFilter, std::string> message_list_filter_from_map(const json& object);
// The array form: element i is member i; at most twelve elements.
std::expected<MessageListFilter, std::string> message_list_filter_from_seq(const json& array);
// Either form; any other value is refused.
std::expected<MessageListFilter, std::string> read_message_list_filter(const json& value);

// Lets a command read a `filter` argument with CommandArgs::required or
// optional: a refusal is thrown as std::invalid_argument holding the reader's
// text, which the argument reader turns into its invalid-argument error.
void from_json(const json& value, MessageListFilter& filter);

using IdentityTokens = std::set<std::string>;

struct NormalisedMessageFilter {
  std::string search;  // the scoped search query; empty when there is no search
  std::string app, thread_id, author, from_date, to_date, direction;
  std::vector<std::string> excluded_sections, included_categories;
  IdentityTokens target_tokens;
  bool hide_content_missing = false;

  // Whether any member narrows the list; the tokens alone never do.
  bool active() const;
};

// Texts trimmed (search, author and direction also A-Z lower-cased), lists as
// given, the tokens made identity tokens, the search scoped with `searchIn`.
NormalisedMessageFilter normalise_message_filter(const MessageListFilter& filter);

// Each text lower-cased (A-Z) and trimmed, its name part before a bracket,
// its runs of six or more digits and all its digits when there are six.
IdentityTokens identity_tokens(const std::vector<std::string>& texts);

// The direction test of a message of which only the author is known: the
// author is the account's when it shares an identity token with `targets`.
bool author_matches_direction(std::string_view author, std::string_view direction, const IdentityTokens& targets);

// The digits of a phone-number-like text (no alphabetic character, at least
// seven digits, not only digits already).
std::optional<std::string> phone_digits_variant(std::string_view text);

}  // namespace zarvo::messages
