#pragma once
// Merging two record stores, and two IP-log stores: the rows of the store
// already held that the newer store lacks by identity join a merged copy of
// the newer store.
#include <string>

#include "stores/merge_frame.hpp"

namespace zarvo::stores {

// {"buckets": {bucket: rows}, "count", "path"}
MergeReply merge_record_stores(const std::string& existing_path, const std::string& incoming_path);

// {"count", "first_seen", "first_seen_source", "last_seen", "last_seen_source",
// "path", "unique_ips"}; the seen pairs only when a dated row exists.
MergeReply merge_ip_log_stores(const std::string& existing_path, const std::string& incoming_path);

}  // namespace zarvo::stores
