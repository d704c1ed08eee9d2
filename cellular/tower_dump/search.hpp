#pragma once
// The tower-dump search: which devices were seen at the places of an
// operation and by which ways (the area search), which records made one
// device count, or every record of one device.
#include <expected>
#include <string>

#include "cellular/tower_dump/search_request.hpp"
#include "platform/json/json.hpp"

namespace zarvo::tower_dump {

// Summaries listed at most, however many devices an area search keeps.
inline constexpr std::size_t kMaxDeviceSummaries = 5000;

// Opens the request's store read-only for this call alone and answers:
// with `device` and `all_records`, all of the device's records; with
// `device`, the records that made it count at the places; otherwise the area
// answer {"counts", "devices", "locations", "matched", "ok"}. A store that
// cannot be opened fails with "The tower dump records could not be opened:
// {}"; every later database error fails the whole search with its own text.
std::expected<json, std::string> search_tower_dump(const Search& search);

}  // namespace zarvo::tower_dump
