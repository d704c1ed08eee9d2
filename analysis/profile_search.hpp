#pragma once
// The profile search: does any message of one message store mention a text
// or a telephone number? The store is read as it is, on several threads at
// once for a large one, and the reading stops at the first message that
// answers: no index of the whole store is built first, so the first question
// takes no longer than a later one.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::analysis {

// With `phone` not empty, whether a message holds that number; otherwise
// whether one holds the query as a text, letters in any case. A message
// matches when its flattened payload text (below), each character
// lower-cased, holds the lower-cased query, or when `phone` is one of the
// numbers harvested from that text; a query of fewer than three characters
// matches nothing. Messages are read in row order, and the first that
// matches or cannot be read decides: a payload that is no JSON or a row that
// cannot be read gives the failing facility's own text. Every call of the
// process runs under one lock, from reading the store's metadata to the
// answer.
std::expected<bool, std::string> profile_store_matches(const std::string& path, std::string_view query,
                                                       std::string_view phone);

// Every text and number of the value, each followed by a line feed: object
// members in byte order of their names, the names themselves left out.
std::string flatten_payload_text(const json& value);

// The distinct 10-digit numbers written in the text, ascending: runs of
// digits that spaces, parentheses, dashes and full stops may split, of ten
// digits or of eleven beginning with 1.
std::vector<std::string> harvest_phone_numbers(std::string_view text);

}  // namespace zarvo::analysis
