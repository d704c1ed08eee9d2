#pragma once
// The IMSIs a store's records carry for each device the window names.
#include <expected>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::tower_dump {

// {device: [IMSI, ...]} for each named device that has one, the IMSIs each
// once and in byte order; NULL, the empty text and "-1" never count, nor does
// a value that is not text. A store that cannot be opened fails with "The
// tower dump records could not be opened: {}"; a statement that cannot be
// prepared or stepped (the store locked past the wait, a read error) fails
// with SQLite's text, as a list cut short would pass for a whole one.
std::expected<json, std::string> imsis_per_device(const std::string& store, const std::vector<std::string>& devices);

}  // namespace zarvo::tower_dump
