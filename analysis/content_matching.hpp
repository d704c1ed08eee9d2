#pragma once
// Matching a query in stored texts, shared by the content search's walks over
// the stores: the query lower-cased once, its first match in a text with its
// snippet, and whether a text holds one at all.
#include <optional>
#include <string>
#include <string_view>

#include "analysis/content_search.hpp"

namespace zarvo::analysis {

// A query lower-cased once for every text it is looked for in.
struct Needle {
  explicit Needle(std::string_view query);
  std::u32string chars;
  bool ascii = true;
  std::string ascii_text;  // the characters, when all are ASCII
};

// The first match of the needle among the text's characters, letters in any
// case, with its snippet; with `whole_word`, the first one with no word
// character just before or after it.
std::optional<ContentSnippet> match_needle(std::string_view field_name, std::string_view text, const Needle& needle,
                                           bool whole_word);

// Whether the text holds a match, with no snippet built.
bool holds_needle(std::string_view text, const Needle& needle, bool whole_word);

}  // namespace zarvo::analysis
