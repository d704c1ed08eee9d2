#pragma once
// The conversation reader's text search: where it looks (its scopes), the one
// text that carries the scopes and the search together, the wildcard
// language ("*" any run, "?" one character, "\" quoting either or itself) and
// the matcher. Letters match in any case, by the full Unicode lower-case
// mapping on both sides.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::messages {

struct SearchScopes {
  bool messages = true;  // "messages", letter m: what people wrote
  bool shared = true;    // "shared", letter s: the caption of a shared post
  bool likes = true;     // "likes", letter l
  bool activity = true;  // "activity", letter a: comments and other filed records

  bool all() const { return messages && shared && likes && activity; }
};

// The scopes a `searchIn` list names (exact names, others ignored); all four
// without a list, none for an empty one.
SearchScopes search_scopes(const std::optional<std::vector<std::string>>& search_in);

// The enabled letters in the order m, s, l, a, then U+001F, then the search;
// the search alone when it is empty or every scope is on. The search is
// passed on as given (callers trim and lower-case it).
std::string scoped_search_text(std::string_view search, const SearchScopes& scopes);

struct ScopedSearch {
  SearchScopes scopes;
  std::string text;  // trimmed and lower-cased
};

// Reads the scopes back from the letters before the first U+001F (all four
// when there is none).
ScopedSearch split_scoped_search_text(std::string_view query);

class SearchPattern {
 public:
  enum class Kind { Literal, AnyOne, AnyRun };
  struct Item {
    Kind kind;
    char32_t literal = 0;
  };

  const std::vector<Item>& items() const { return items_; }
  bool literal_only() const { return literal_only_; }
  // The literals as UTF-8, for a pattern without wildcards.
  const std::string& literal_text() const { return literal_text_; }

 private:
  friend SearchPattern compile_search_pattern(std::string_view lowered);
  std::vector<Item> items_;
  bool literal_only_ = true;
  std::string literal_text_;
};

// The pattern of an already lower-cased search text.
SearchPattern compile_search_pattern(std::string_view lowered);

// Whether the pattern matches somewhere in the text, which is lower-cased
// here. Works on characters, never on bytes.
bool wildcard_text_matches(std::string_view text, const SearchPattern& pattern);

// A scoped search text read once, to be tested on many messages.
struct CompiledSearch {
  SearchScopes scopes;
  bool empty = true;  // nothing left to look for after trimming
  SearchPattern pattern;
};

CompiledSearch compile_search(std::string_view query);

// The texts of one message as the search sees them: a text that is absent
// (not a JSON string in the payload) is nullopt. `kind` is "like",
// "activity" or anything else for a plain message; it decides which scope
// the body belongs to. The shared text is looked at only when the body did
// not match.
bool search_matches_message(const CompiledSearch& search, std::optional<std::string_view> body,
                            std::optional<std::string_view> share_text, std::string_view kind);

// The test of a whole message payload: true for every payload when the
// search is empty; false for a payload that is not JSON and for calls.
bool payload_matches_search(std::string_view payload, const CompiledSearch& search);
bool payload_matches_search(std::string_view payload, std::string_view query);

}  // namespace zarvo::messages
