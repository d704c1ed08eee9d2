#pragma once
// Which messages of a store pass the reader's filter: their number and, when
// there are no more than the caller's limit, every one's id in the reader's
// order. Bulk bookmarking asks with a limit of 500; a limit of 0 asks for the
// count alone.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messages/message_filter.hpp"

namespace zarvo::messages {

inline constexpr std::uint64_t kDefaultMatchingIds = 500;
inline constexpr std::uint64_t kMaxMatchingIds = 5000;

struct MatchingIdsRequest {
  std::string path;                           // as given
  std::string metadata_path;                  // trimmed
  std::uint64_t limit = kDefaultMatchingIds;  // at most kMaxMatchingIds
  bool reverse = false;
  NormalisedMessageFilter filter;
};

MatchingIdsRequest make_matching_ids_request(std::string path, std::string_view metadata_path,
                                             std::optional<std::uint64_t> limit, bool reverse,
                                             const MessageListFilter& filter);

// {"ok","total","ids","limited"}: the ids when the total is within the limit,
// else an empty list and "limited" true. A message without an id (none, not
// a text, or blank) is counted and not listed.
std::expected<std::string, std::string> read_matching_message_ids(const MatchingIdsRequest& request);
std::expected<std::string, std::string> read_sqlite_matching_ids(const MatchingIdsRequest& request);
// Every index record or store line is visited, so the total is exact.
std::expected<std::string, std::string> read_json_lines_matching_ids(const MatchingIdsRequest& request);

}  // namespace zarvo::messages
