#pragma once
// Turning a path a user gave into the list files it holds: a zip (and every
// zip inside it) is walked for its list members; any other path stands for
// itself.
#include <expected>
#include <string>
#include <vector>

#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/zip/reader.hpp"

namespace zarvo::cell_site_db {

// A path that is not a zip gives one file, sized as the file system says (0
// when it cannot say), checked no further. A zip gives its list members depth
// first in archive order; a member zip that cannot be read ends the whole
// expansion with its error.
std::expected<std::vector<ListFileRef>, std::string> expand_list_file(const std::string& path);

// Walks `archive`, reached through the member names `chain`, appending a
// reference for each list member (its `path` left for the caller to set).
std::expected<void, std::string> collect_zip_list_members(const zip::Archive& archive,
                                                          const std::vector<std::string>& chain,
                                                          std::vector<ListFileRef>& results);

}  // namespace zarvo::cell_site_db
