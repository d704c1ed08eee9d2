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

// The reply {"ok","offset","total","messages"} as compact JSON text. A
// filtered read of a JSON-lines store counts the matches itself and adds
// "totalExact" and "hasMore" before "messages": reading forward it stops at
// the first match after the page, so its total may be only a lower bound.
std::expected<std::string, std::string> read_message_page(const MessagePageRequest& request);
std::expected<std::string, std::string> read_sqlite_message_page(const MessagePageRequest& request);
// File order is list order. The metadata index serves a read without a
// filter, or with one of thread, author, dates and direction only; every
// other read scans the store. A caller that knows no total has the index or
// the store counted.
std::expected<std::string, std::string> read_json_lines_message_page(const MessagePageRequest& request);

}  // namespace zarvo::messages
