#pragma once
// The two answers of a search that list one device's records rather than
// devices: all of its records, and those that made it count at the places.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/tower_dump/search_request.hpp"
#include "cellular/tower_dump/store.hpp"
#include "cellular/tower_dump/ways.hpp"

namespace zarvo::tower_dump {

// {"device_from", "ok", "records"}: every record of the device in time order
// (then id), each with the id of the first place whose sections hold it (or
// the empty text) and the how "all".
std::expected<json, std::string> all_device_records(sqlite::StatementCache& statements, std::string_view device,
                                                    const std::vector<Place>& places);

// The same for the records that counted at the places in the search's
// tallies: a record once per place it counted at, with "hows", sorted stably
// by "at_utc" (a null one first).
std::expected<json, std::string> device_records(sqlite::StatementCache& statements, const std::vector<Place>& places,
                                                const DeviceMap& tallies, const std::string& device);

}  // namespace zarvo::tower_dump
