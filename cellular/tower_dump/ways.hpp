#pragma once
// The ways by which one tower-dump record counts at one place, the geometry
// of a cell's reach, and the tallies a search keeps per place and per device.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cellular/tower_dump/search_request.hpp"

namespace zarvo::tower_dump {

// Metres in one degree on a sphere of radius 6,371,008.8 m, for the flat
// offsets from a place's centre.
inline constexpr double kMetresPerDegree = 111195.08023353292;

inline constexpr std::string_view kWayDumped = "dumped";
inline constexpr std::string_view kWayFacing = "facing";
inline constexpr std::string_view kWayEstimate = "estimate";
inline constexpr std::string_view kWayArc = "arc";

struct CellUse {
  std::string cell;
  std::string tech;
  std::optional<double> distance_m;
};

// One record as a place search reads it.
struct SearchRecord {
  std::int64_t id = 0;
  std::string device;
  std::string device_from;
  std::string kind;
  std::string carrier;
  std::string at_utc;
  bool has_estimate = false;
  double est_lat = 0;
  double est_lon = 0;
  double est_m = 0;
  bool estimate_usable = true;
  std::vector<CellUse> uses;
};

struct PlaceCounts {
  std::uint64_t considered = 0;
  std::uint64_t hits = 0;
  std::uint64_t devices = 0;
  std::uint64_t unknown = 0;
};

struct RecordHit {
  std::int64_t record_id = 0;
  // In the order decided: "estimate" before "arc". Never empty.
  std::vector<std::string_view> ways;
};

struct PlaceTally {
  std::string first_utc;
  std::string last_utc;
  std::uint64_t hits = 0;
  std::set<std::string_view> ways;
  std::set<std::string> carriers;
  // Only kept when the search names a device.
  std::vector<RecordHit> record_hits;
};

struct DeviceTally {
  std::string device_from;
  // By place index.
  std::map<std::size_t, PlaceTally> places;
};

using DeviceMap = std::unordered_map<std::string, DeviceTally>;

// 0 for "number", 1 "imsi", 2 "imsi-only", 3 anything else: lower is the
// better way of having found a device key.
int device_from_rank(std::string_view device_from);

// How a place search judges its records; the same for every record.
struct WaysRule {
  bool facing_only = false;
  // Absent allows every way.
  const std::optional<std::vector<std::string>>* ways = nullptr;
  bool device_named = false;
};

// The place's counts and device set, and the device map, for one place.
struct PlaceBook {
  PlaceCounts& counts;
  std::unordered_set<std::string>& devices;
  DeviceMap& tallies;
};

// Judges `record` at `place` (index `place_index`) and books it.
void record_ways(const SearchRecord& record, const Place& place, std::size_t place_index, const WaysRule& rule,
                 PlaceBook book);

// Metres from the point to the ground the cell reaches between the two radii
// (inner not above outer), kept to its beam; never negative.
double distance_to_cell_reach(double latitude, double longitude, const cellular::CellSite& cell, double inner_m,
                              double outer_m);

}  // namespace zarvo::tower_dump
