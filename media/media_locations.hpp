#pragma once
// The geotagged photos and videos of a media store, for the case map.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zarvo::media {

// The compact JSON text of an array of location items, in the order the
// store gives the rows; at most `limit` of them (0 counts as 1), all without
// one. A row that cannot be read fails the whole read.
std::expected<std::string, std::string> read_media_store_locations(const std::string& path,
                                                                   std::optional<std::uint64_t> limit);

}  // namespace zarvo::media
