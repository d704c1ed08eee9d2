#pragma once
// The search request of the tower-dump window, read strictly from the JSON
// the window sends: every member has one value kind, numbers written as text
// are never converted and a whole number written with a fraction or an
// exponent is not an integer.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cellular/cell_site.hpp"
#include "platform/json/json.hpp"

namespace zarvo::tower_dump {

struct Place {
  std::string id;
  double latitude = 0;
  double longitude = 0;
  double radius_m = 0;
  std::string from_utc;
  std::string to_utc;
  std::vector<std::int64_t> sections;
  // Where each cell stands, by cell key: carrier, ":" and cell. The window
  // sends a cell's latitude, longitude, azimuth and beamwidth only. Without
  // an azimuth the cell covers all round; without a beamwidth its sector is
  // 120 degrees wide.
  std::unordered_map<std::string, cellular::CellSite> cells;
};

struct Search {
  std::string store;
  std::vector<Place> locations;
  bool facing_only = false;
  std::uint64_t min_locations = 2;
  std::vector<std::string> required;
  std::optional<std::string> device;
  std::optional<std::string> query;
  bool all_records = false;
  // Absent allows every way; an empty list allows none.
  std::optional<std::vector<std::string>> ways;
  // Per carrier, the precision labels whose estimates do not count.
  std::map<std::string, std::vector<std::string>> precision_off;
};

// Reads a request given as an object (members by name, examined in byte
// order of the names, unknown ones skipped) or as an array (members by
// position, missing trailing ones taking their defaults). The error is a
// description of the first fault: a missing member, a value of the wrong
// kind, an integer out of range or an array of the wrong length.
std::expected<Search, std::string> read_search(const json& value);

}  // namespace zarvo::tower_dump
