#pragma once
// One page of the conversation reader's list: the messages of a window of
// the ordered, filtered list of a message store, each in its list form, and
// the length of the whole list.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messages/message_filter.hpp"

namespace zarvo::messages {

inline constexpr std::uint64_t kMaxPageMessages = 500;

struct MessagePageRequest {
  std::string path;           // as given
  std::string metadata_path;  // trimmed; empty without an index
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;  // at most kMaxPageMessages
  bool reverse = false;     // newest first
  std::optional<std::uint64_t> total;
  NormalisedMessageFilter filter;
};

MessagePageRequest make_message_page_request(std::string path, std::string_view metadata_path, std::uint64_t offset,
                                             std::uint64_t limit, bool reverse, std::optional<std::uint64_t> total,
                                             const MessageListFilter& filter);

// A path whose name ends with ".sqlite" (A-Z in any case) names a SQLite
// store; any other a JSON-lines store.
bool is_sqlite_store_path(std::string_view path);

// Dated messages by sort key and row id, forward or reversed, and undated
// ones after them either way.
std::string message_order_by(bool reverse);

// The reply {"ok","offset","total","messages"} as compact JSON text.
std::expected<std::string, std::string> read_message_page(const MessagePageRequest& request);
std::expected<std::string, std::string> read_sqlite_message_page(const MessagePageRequest& request);

}  // namespace zarvo::messages
