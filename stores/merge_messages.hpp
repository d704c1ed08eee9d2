#pragma once
// Merging two message stores: the columns both stores share are copied for
// every message of the store already held that the newer store does not
// hold, into a merged copy of the newer store; chat member lists come along.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "stores/merge_frame.hpp"

namespace zarvo::stores {

// {"content_missing_count", "count", "path", "thread_member_count"}
MergeReply merge_message_stores(const std::string& existing_path, const std::string& incoming_path);

// The messages marked as having no content, and the rows of `threads` (0
// without that table).
std::expected<std::pair<std::int64_t, std::int64_t>, std::string> merged_message_counts(sqlite::Connection& db);

}  // namespace zarvo::stores
