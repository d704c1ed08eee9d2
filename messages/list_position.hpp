#pragma once
// Where the first of some messages stands in the conversation reader's
// filtered list: the reader asks with the message it is to show, to find the
// page that holds it under the current filters, or to learn that the filters
// hide it.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "messages/message_filter.hpp"

namespace zarvo::messages {

// Only this many leading ids are ever looked at.
inline constexpr std::size_t kListPositionCandidates = 60;

// {"id","index","ok","total"}: the first id, in the given order, whose
// message passes the filter, with its 0-based index in the list (dated
// messages by sort key and row id, undated ones after them, both reversed
// when `reverse`); when none passes, id null and the index at which the
// first id naming a message would stand, or null when no id names one.
// `total` is the length of the list. Any path is opened as a SQLite store.
std::expected<std::string, std::string> sqlite_list_position(const std::string& path, const MessageListFilter& filter,
                                                             bool reverse, const std::vector<std::string>& ids);

}  // namespace zarvo::messages
