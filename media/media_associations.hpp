#pragma once
// Where one media item was sent or used: its rows of media_associations,
// dated ones first by their sort key, then the undated ones.
#include <expected>
#include <string>

namespace zarvo::media {

// The compact JSON text {"associations", "media_id", "ok"}; a row that cannot
// be read fails the whole read.
std::expected<std::string, std::string> read_media_store_associations(const std::string& path,
                                                                      const std::string& media_id);

}  // namespace zarvo::media
