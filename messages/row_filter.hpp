#pragma once
// The message filter tested on one line of a JSON-lines message store, where
// there is no SQL: each member is decided from the line's own text and
// members.
#include <string>
#include <string_view>
#include <vector>

#include "messages/message_filter.hpp"
#include "messages/search_text.hpp"

namespace zarvo::messages {

// Whether a line passes every member of the normalised filter. The tests
// run in this order, the first that fails deciding: categories and sections,
// missing content, search, app, thread, author, dates, direction. A line
// that is not JSON fails a category, section or app filter and "outgoing".
class RowFilter {
 public:
  // The filter must outlive the RowFilter.
  explicit RowFilter(const NormalisedMessageFilter& filter);
  bool matches(std::string_view row) const;

 private:
  const NormalisedMessageFilter& filter_;
  CompiledSearch search_;  // read once for every line
  std::string thread_member_, author_member_;
};

bool message_row_matches_filter(std::string_view row, const NormalisedMessageFilter& filter);

// A message's section falls back from `source_section` to `category`,
// `activity_category` and "Messages"; "Messages" and "__messages__" stand for
// every message that is no call, "Calls" for every call.
bool message_category_matches(std::string_view row, const std::vector<std::string>& included,
                              const std::vector<std::string>& excluded);

// Only the JSON value true marks the content missing.
bool payload_content_missing(std::string_view row);

// The app compared with A-Z folded; the two names of the Messages app match
// each other.
bool message_app_matches(std::string_view row, std::string_view app);

// A recorded direction decides ("unrecorded" passes no direction); without
// one the author tells the account's own messages.
bool message_direction_matches(std::string_view row, std::string_view direction, const IdentityTokens& targets);

}  // namespace zarvo::messages
