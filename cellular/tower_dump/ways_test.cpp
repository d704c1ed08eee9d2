#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cellular/tower_dump/ways.hpp"

namespace zarvo::tower_dump {
namespace {

// A cell `metres` due north of the origin, pointing as given.
cellular::CellSite north_of_origin(double metres, std::optional<double> azimuth = std::nullopt,
                                   std::optional<double> beamwidth = std::nullopt) {
  return {.latitude = metres / kMetresPerDegree, .longitude = 0, .azimuth = azimuth, .beamwidth = beamwidth};
}

TEST(TowerDumpReach, RingsSectorsAndTheirEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    cellular::CellSite cell;
    double inner, outer, want;
  };
  const Case cases[] = {
      {"all round, inside the ring", north_of_origin(500), 400, 600, 0},
      {"all round, beyond the ring", north_of_origin(500), 0, 300, 200},
      {"all round, short of the ring", north_of_origin(500), 700, 800, 200},
      // The point lies south of the cell: a sector pointing south holds it.
      {"facing from 50,100 m", north_of_origin(50100, 180), 0, 50000, 100},
      {"beamwidth 360 is all round", north_of_origin(50100, 0, 360), 0, 50000, 100},
      {"a NaN beamwidth is all round", north_of_origin(50100, 0, nan), 0, 50000, 100},
      // 350 with a 30-degree beam reaches 5 degrees east of north.
      {"azimuth 350 wraps past north", north_of_origin(-1000, 350, 30), 0, 50000, 0},
      // Pointing north, away from the point: the nearer edge of a 120-degree
      // beam starts at the cell, 1,000 m away.
      {"a sector facing away", north_of_origin(1000, 0), 0, 50000, 1000},
      // A ring from 200 m: the edge at 60 degrees from the point's side.
      {"facing away from a ring", north_of_origin(1000, 0, 120), 200, 50000,
       std::hypot(1000 + 200 * 0.5, 200 * std::sqrt(3) / 2)},
      // 359.9 degrees is a sector: the point falls in its 0.1-degree gap.
      {"beamwidth 359.9 is a sector", north_of_origin(1000, 0, 359.9), 0, 50000, 1000 * std::sin(0.05 * M_PI / 180)},
      {"on the cell itself the ring from inner", north_of_origin(0, 0, 10), 300, 400, 300},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(distance_to_cell_reach(0, 0, c.cell, c.inner, c.outer), c.want, 1e-6) << c.what;

  // A reach that is not a number is never a distance of NaN: the ring reads
  // it as 0, the sector as the farthest distance there is.
  EXPECT_EQ(distance_to_cell_reach(0, 0, north_of_origin(500), nan, nan), 0);
  EXPECT_EQ(distance_to_cell_reach(0, 0, north_of_origin(500, 0), nan, nan), std::numeric_limits<double>::max());
}

struct Booked {
  PlaceCounts counts;
  std::unordered_set<std::string> devices;
  DeviceMap tallies;
  PlaceBook book() { return {counts, devices, tallies}; }
};

// A place at the origin, radius 10 m, with one all-round cell "att:c" 1,000 m
// north of it.
Place origin_place() {
  Place place;
  place.id = "p";
  place.radius_m = 10;
  place.cells.emplace("att:c", north_of_origin(1000));
  return place;
}

SearchRecord record_of(const char* kind, std::vector<CellUse> uses = {}) {
  SearchRecord record;
  record.id = 7;
  record.device = "555";
  record.kind = kind;
  record.carrier = "att";
  record.at_utc = "2024";
  record.uses = std::move(uses);
  return record;
}

TEST(TowerDumpWays, EachKindCountsByItsOwnWaysOrIsUnknown) {
  using Ways = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    SearchRecord record;
    bool facing_only;
    Ways ways;
    std::vector<std::string_view> want;
    std::uint64_t unknown;
  };
  SearchRecord estimated = record_of("area", {{"c", "4G", 990}});
  estimated.has_estimate = true;
  estimated.est_lat = 20 / kMetresPerDegree;
  estimated.est_m = 10;
  SearchRecord switched_off = record_of("area", {{"elsewhere", "4G", 990}});
  switched_off.has_estimate = true;
  switched_off.estimate_usable = false;
  const Case cases[] = {
      {"tower, dumped", record_of("tower"), false, std::nullopt, {kWayDumped}, 0},
      {"tower, dumped not allowed", record_of("tower"), false, Ways({"arc", "estimate"}), {}, 0},
      {"Tower is not a tower record", record_of("Tower"), false, std::nullopt, {}, 1},
      {"tower facing, no cell placed", record_of("tower", {{"x", "", {}}}), true, std::nullopt, {}, 1},
      {"tower facing, placed, facing not allowed", record_of("tower", {{"c", "", {}}}), true, Ways({"dumped"}), {}, 0},
      {"tower facing, the second cell faces",
       record_of("tower", {{"x", "", {}}, {"c", "", {}}}),
       true,
       std::nullopt,
       {kWayFacing},
       0},
      {"estimate and arc", estimated, false, std::nullopt, {kWayEstimate, kWayArc}, 0},
      {"estimate alone", estimated, false, Ways({"estimate"}), {kWayEstimate}, 0},
      {"no way allowed", estimated, false, Ways(std::vector<std::string>{}), {}, 0},
      {"estimate switched off, cells unplaced", switched_off, false, std::nullopt, {}, 0},
      {"a use without distance places nothing", record_of("area", {{"c", "4G", {}}}), false, std::nullopt, {}, 1},
      // The ring of a 5G cell is 39.04 m wide, of any other 78.07 m. The
      // place's edge is 990 m from the cell: a ring from 945.96 m ends 5 m
      // short of it when it is 5G, and one ending at 990.5 m reaches it.
      {"5G ring", record_of("area", {{"c", "5G", 945.96}}), false, std::nullopt, {}, 0},
      {"5g is not 5G", record_of("area", {{"c", "5g", 945.96}}), false, std::nullopt, {kWayArc}, 0},
      {"4G ring", record_of("area", {{"c", "4G", 990.5 - 78.07}}), false, std::nullopt, {kWayArc}, 0},
      {"4G ring short of it", record_of("area", {{"c", "4G", 989.5 - 78.07}}), false, std::nullopt, {}, 0},
  };
  const Place place = origin_place();
  for (const Case& c : cases) {
    Booked booked;
    const WaysRule rule{c.facing_only, &c.ways, true};
    record_ways(c.record, place, 3, rule, booked.book());
    EXPECT_EQ(booked.counts.considered, 1u) << c.what;
    EXPECT_EQ(booked.counts.unknown, c.unknown) << c.what;
    EXPECT_EQ(booked.counts.hits, c.want.empty() ? 0u : 1u) << c.what;
    EXPECT_EQ(booked.counts.devices, c.want.empty() ? 0u : 1u) << c.what;
    if (c.want.empty()) {
      EXPECT_TRUE(booked.tallies.empty()) << c.what;
      continue;
    }
    const PlaceTally& tally = booked.tallies.at("555").places.at(3);
    ASSERT_EQ(tally.record_hits.size(), 1u) << c.what;
    EXPECT_EQ(tally.record_hits[0].ways, c.want) << c.what;
  }
}

TEST(TowerDumpWays, ASectorReachesFiftyKilometresForFacing) {
  const std::optional<std::vector<std::string>> every;
  const WaysRule rule{true, &every, false};
  struct Case {
    double radius_m;
    double azimuth;
    std::uint64_t hits;
  };
  // The cell stands 50,100 m north of the place: pointing at it, its reach
  // ends 100 m short; pointing away, it never comes near.
  for (const Case c : {Case{100, 180, 1}, Case{99.9, 180, 0}, Case{1000, 0, 0}}) {
    Place place = origin_place();
    place.radius_m = c.radius_m;
    place.cells["att:c"] = north_of_origin(50100, c.azimuth);
    Booked booked;
    record_ways(record_of("tower", {{"c", "", {}}}), place, 0, rule, booked.book());
    EXPECT_EQ(booked.counts.hits, c.hits) << c.radius_m << " " << c.azimuth;
    EXPECT_EQ(booked.counts.unknown, 0u);
  }
}

TEST(TowerDumpWays, ATallyKeepsTheBestDeviceFromAndTheTimeSpan) {
  Booked booked;
  const Place place = origin_place();
  const std::optional<std::vector<std::string>> every;
  const WaysRule rule{false, &every, false};
  struct Seen {
    const char* device;
    const char* device_from;
    const char* at_utc;
    const char* carrier;
  };
  const Seen seen[] = {
      {"a", "imsi", "2024-03-02", "tmo"}, {"a", "number", "2024-03-01", "att"}, {"a", "imsi", "2024-03-03", "att"},
      {"b", "", "2024-03-01", "att"},     {"b", "other", "2024-03-01", "att"},  {"b", "imsi-only", "2024-03-01", "att"},
      {"c", "", "2024-03-01", "att"},     {"c", "", "2024-03-01", "att"},
  };
  for (const Seen& s : seen) {
    SearchRecord record = record_of("tower");
    record.device = s.device;
    record.device_from = s.device_from;
    record.at_utc = s.at_utc;
    record.carrier = s.carrier;
    record_ways(record, place, 0, rule, booked.book());
  }
  EXPECT_EQ(booked.counts.hits, 8u);
  EXPECT_EQ(booked.counts.devices, 3u);
  const DeviceTally& a = booked.tallies.at("a");
  EXPECT_EQ(a.device_from, "number");
  EXPECT_EQ(a.places.at(0).first_utc, "2024-03-01");
  EXPECT_EQ(a.places.at(0).last_utc, "2024-03-03");
  EXPECT_EQ(a.places.at(0).hits, 3u);
  EXPECT_EQ(a.places.at(0).carriers, (std::set<std::string>{"att", "tmo"}));
  // Without a named device no record is kept per hit.
  EXPECT_TRUE(a.places.at(0).record_hits.empty());
  // An empty text takes any; a later one must rank better.
  EXPECT_EQ(booked.tallies.at("b").device_from, "imsi-only");
  EXPECT_EQ(booked.tallies.at("c").device_from, "");
}

}  // namespace
}  // namespace zarvo::tower_dump
