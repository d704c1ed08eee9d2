#pragma once
// Merging two media stores: the items and associations of the store already
// held that a merged copy of the newer store lacks join it, every item's
// association count is taken again, and stored media hashes come along.
#include <string>

#include "stores/merge_frame.hpp"

namespace zarvo::stores {

// {"count", "path"}
MergeReply merge_media_stores(const std::string& existing_path, const std::string& incoming_path);

// Whether the schema holds the stored media hashes; false on any failure.
bool media_hashes_table_exists(sqlite::Connection& db, std::string_view schema);

}  // namespace zarvo::stores
