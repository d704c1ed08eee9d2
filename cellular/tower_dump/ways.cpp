/*
 * Decides by which ways a record counts at a place and adds the result to the caller's tallies.
 * record_ways finds the record's cells among the place's, measures how near their reach comes with
 * distance_to_cell_reach, and compares that with the place's radius; book_hit then enters a record
 * that has at least one way. The geometry is flat, in metres, with the place's centre as the
 * origin. The book holds references, so counts add up over calls, and judging a record twice at
 * one place counts it twice.
 */
#include "cellular/tower_dump/ways.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace zarvo::tower_dump {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
// How far out a cell is taken to reach when only its direction is judged.
constexpr double kFacingReachM = 50000;
// Ring width for a use whose tech is exactly "5G"; any other text, "5g" included, takes the wider
// one below.
constexpr double kArcWidth5gM = 39.04;
constexpr double kArcWidthM = 78.07;

struct Offset {
  double east;
  double north;
};

// From the point to `latitude`, `longitude` on a plane laid at the point.
Offset flat_offset(double from_latitude, double from_longitude, double latitude, double longitude) {
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
  // long as a degree of latitude.
  return {std::cos(from_latitude * kRadiansPerDegree) * (longitude - from_longitude) * kMetresPerDegree,
          (latitude - from_latitude) * kMetresPerDegree};
}

double length(Offset o) { return std::sqrt(o.east * o.east + o.north * o.north); }

// Distance from a point `d` metres from the cell to the ring between the
// radii: 0 inside it, and never a NaN.
double ring_distance(double d, double inner, double outer) {
  // At most one of the two is positive while inner is not above outer. For d 500 and a ring from
  // 700 to 800, towards is 200 and beyond is -300, which gives 200.
  const double towards = inner - d;
  const double beyond = d - outer;
  const double result = beyond > towards ? beyond : towards;
  // A NaN fails this comparison and so turns into 0, just as a negative value does.
  return result >= 0 ? result : 0;
}

// Distance from the origin (the point) to the segment from a to b.
double segment_distance(Offset a, Offset b) {
  const Offset ab{b.east - a.east, b.north - a.north};
  const double squared = ab.east * ab.east + ab.north * ab.north;
  double t = 0;
  // t is where the origin falls along the segment, held to its ends. When both ends coincide the
  // division would be by zero, so t stays 0 and the distance is to a.
  if (squared != 0) t = std::clamp(-(a.east * ab.east + a.north * ab.north) / squared, 0.0, 1.0);
  return length({a.east + t * ab.east, a.north + t * ab.north});
}

// A missing pointer and an absent list both allow every way, but a list that is present and empty
// allows none.
bool allowed(const WaysRule& rule, std::string_view way) {
  if (rule.ways == nullptr || !rule.ways->has_value()) return true;
  return std::ranges::find(**rule.ways, way) != (*rule.ways)->end();
}

void book_hit(const SearchRecord& record, std::size_t place_index, const WaysRule& rule,
              std::vector<std::string_view> ways, PlaceBook& book) {
  ++book.counts.hits;
  book.devices.insert(record.device);
  DeviceTally& tally = book.tallies[record.device];
  // An empty text gives way to whatever comes, even one of the worst rank; after that only a
  // strictly better rank replaces it.
  if (tally.device_from.empty() || device_from_rank(record.device_from) < device_from_rank(tally.device_from))
    tally.device_from = record.device_from;
  PlaceTally& place = tally.places[place_index];
  ++place.hits;
  // Times are compared as text, which gives the time order only if they share one format that
  // sorts, such as "2024-03-01". The start needs the test for empty because an empty text sorts
  // before all others.
  if (place.first_utc.empty() || record.at_utc < place.first_utc) place.first_utc = record.at_utc;
  if (record.at_utc > place.last_utc) place.last_utc = record.at_utc;
  place.ways.insert(ways.begin(), ways.end());
  place.carriers.insert(record.carrier);
  // The list is moved away here, so this has to follow the insert into place.ways.
  if (rule.device_named) place.record_hits.push_back({record.id, std::move(ways)});
}

}  // namespace

int device_from_rank(std::string_view device_from) {
  if (device_from == "number") return 0;
  if (device_from == "imsi") return 1;
  if (device_from == "imsi-only") return 2;
  return 3;
}

double distance_to_cell_reach(double latitude, double longitude, const cellular::CellSite& cell, double inner_m,
                              double outer_m) {
  const Offset to_cell = flat_offset(latitude, longitude, cell.latitude, cell.longitude);
  const double d = length(to_cell);
  const double beam = cell.beamwidth.value_or(120);
  // Written as a negation so that a NaN beamwidth also counts as all round. Almost on top of the
  // cell a bearing means nothing, so the ring decides there too.
  if (!cell.azimuth || !(beam < 360) || d < 1e-06) return ring_distance(d, inner_m, outer_m);

  // The bearing runs from the cell to the point, hence the minus signs; east comes first so that
  // degrees count clockwise from north.
  const double bearing = std::atan2(-to_cell.east, -to_cell.north) * kDegreesPerRadian;
  // Folds the difference into -180 to 180. Bearing 0 and azimuth 350 give 190 after the 540 is
  // added, then 10, which is inside a 30-degree beam.
  const double diff = std::fmod(bearing - *cell.azimuth + 540, 360) - 180;
  const double half = beam * 0.5;
  if (std::abs(diff) <= half) return ring_distance(d, inner_m, outer_m);

  // Outside the beam the nearest ground lies on one of its two straight edges, each running from
  // the inner to the outer radius. NaN stands for no distance yet.
  double nearest = std::numeric_limits<double>::quiet_NaN();
  for (const double edge : {*cell.azimuth - half, *cell.azimuth + half}) {
    const double theta = edge * kRadiansPerDegree;
    const Offset a{to_cell.east + inner_m * std::sin(theta), to_cell.north + inner_m * std::cos(theta)};
    const Offset b{to_cell.east + outer_m * std::sin(theta), to_cell.north + outer_m * std::cos(theta)};
    const double distance = segment_distance(a, b);
    if (!std::isnan(distance) && (std::isnan(nearest) || distance < nearest)) nearest = distance;
  }
  // The largest double fails the radius test in record_ways, so an unusable reach makes no hit.
  return std::isnan(nearest) ? std::numeric_limits<double>::max() : nearest;
}

void record_ways(const SearchRecord& record, const Place& place, std::size_t place_index, const WaysRule& rule,
                 PlaceBook book) {
  ++book.counts.considered;
  std::vector<std::string_view> ways;
  // Set by cell_of once a cell is found at the place; it tells a record that was judged and missed
  // from one that could not be judged.
  bool placed = false;
  const auto cell_of = [&](const CellUse& use) -> const cellular::CellSite* {
    const auto it = place.cells.find(fmt::format("{}:{}", record.carrier, use.cell));
    if (it == place.cells.end()) return nullptr;
    placed = true;
    return &it->second;
  };

  if (record.kind == "tower") {
    if (!rule.facing_only) {
      if (allowed(rule, kWayDumped)) ways.push_back(kWayDumped);
    } else {
      const bool facing = allowed(rule, kWayFacing);
      for (const CellUse& use : record.uses) {
        // Looked up even when facing is not allowed, so that a known cell still keeps the record
        // from counting as unknown.
        const cellular::CellSite* cell = cell_of(use);
        if (cell != nullptr && facing &&
            distance_to_cell_reach(place.latitude, place.longitude, *cell, 0, kFacingReachM) <= place.radius_m) {
          ways.push_back(kWayFacing);
          break;
        }
      }
      if (ways.empty() && !placed) ++book.counts.unknown;
    }
  } else {
    if (record.has_estimate && record.estimate_usable && allowed(rule, kWayEstimate)) {
      const Offset to_estimate = flat_offset(place.latitude, place.longitude, record.est_lat, record.est_lon);
      // The estimate's circle and the place's circle touch or overlap when their centres are no
      // farther apart than both radii together.
      if (length(to_estimate) <= record.est_m + place.radius_m) ways.push_back(kWayEstimate);
    }
    const bool arc = allowed(rule, kWayArc);
    for (const CellUse& use : record.uses) {
      // Skipped before the lookup, so a use without a distance does not mark the record as placed.
      if (!use.distance_m) continue;
      const cellular::CellSite* cell = cell_of(use);
      if (cell == nullptr || !arc) continue;
      const double width = use.tech == "5G" ? kArcWidth5gM : kArcWidthM;
      if (distance_to_cell_reach(place.latitude, place.longitude, *cell, *use.distance_m, *use.distance_m + width) <=
          place.radius_m) {
        ways.push_back(kWayArc);
        break;
      }
    }
    // An estimate keeps the record out of the unknown ones even when it is marked unusable.
    if (ways.empty() && !record.has_estimate && !placed) ++book.counts.unknown;
  }

  if (!ways.empty()) book_hit(record, place_index, rule, std::move(ways), book);
  // Read after book_hit, which may have just added the device.
  book.counts.devices = book.devices.size();
}

}  // namespace zarvo::tower_dump
