#include "geo/address_label.hpp"

#include <gtest/gtest.h>

namespace zarvo::geo {
namespace {

TEST(OsmAddressLabel, BuildsTheShortLabel) {
  const struct {
    json address;
    const char* hint;
    const char* label;
  } cases[] = {
      {{{"house_number", "1600"},
        {"road", "Pennsylvania Avenue Northwest"},
        {"city", "Washington"},
        {"state", "District of Columbia"},
        {"postcode", "20500"}},
       "",
       "1600 Pennsylvania Avenue NW, Washington, District of Columbia, 20500"},
      {{{"road", "Main Street Northeast"}, {"town", "Lyons"}}, "", "Main Street NE, Lyons"},
      // Only a quadrant word after one space, in exact case, is shortened.
      {{{"road", "Northeast"}, {"town", "Lyons"}}, "", "Northeast, Lyons"},
      {{{"road", "Main Street northeast"}, {"town", "Lyons"}}, "", "Main Street northeast, Lyons"},
      {{{"road", "Elm Southwest Southeast"}, {"town", "Lyons"}}, "", "Elm Southwest SE, Lyons"},
      // A blank street member gives way to the next.
      {{{"road", "  "}, {"pedestrian", "Market Walk"}, {"city", "Boise"}}, "", "Market Walk, Boise"},
      {{{"road", 5}, {"path", " Rim Trail "}, {"village", "Estes"}}, "", "Rim Trail, Estes"},
      {{{"house_number", " 12 "}, {"city", "Reno"}, {"state", "Nevada"}}, "", "12, Reno, Nevada"},
      // The hint comes after city, town and village, before hamlet and county.
      {{{"road", "Oak Rd"}, {"county", "Ada County"}}, "  boise ", "Oak Rd, Boise"},
      {{{"road", "Oak Rd"}, {"town", "Eagle"}}, "Boise", "Oak Rd, Eagle"},
      {{{"road", "Oak Rd"}, {"hamlet", "Kuna"}, {"county", "Ada County"}}, "", "Oak Rd, Kuna"},
      {{{"road", "Oak Rd"}, {"county", "Ada County"}}, "", "Oak Rd, Ada County"},
      // Without a first line or a locality the display name stands.
      {{{"road", "Oak Rd"}}, "", "Oak Rd, Somewhere, Idaho"},
      {{{"city", "Boise"}}, "", "Oak Rd, Somewhere, Idaho"},
      {json(nullptr), "Boise", "Oak Rd, Somewhere, Idaho"},
      {json::array({"road"}), "Boise", "Oak Rd, Somewhere, Idaho"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(osm_address_label(c.address, "Oak Rd, Somewhere, Idaho", c.hint), c.label) << c.address.dump();
}

TEST(RecaseLocality, WritesPlaceNamesInTheirUsualCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"NEW YORK", "New York"},
      {"winston-salem", "Winston-Salem"},
      {"  san \t  juan  ", "San Juan"},
      {"McAllen", "McAllen"},
      {"", ""},
      {"   ", ""},
      {"ÉVRY-COURCOURONNES", "Évry-Courcouronnes"},
      {"\xC5\x82\xC3\xB3"
       "d\xC5\xBA",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},  // łódź
      {"o'fallon", "O'fallon"},
      {"a--b", "A--B"},
      {"st. louis 2", "St. Louis 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(recase_locality(c.in), c.out) << c.in;
}

TEST(HaversineMeters, MeasuresOnTheMeanSphere) {
  const struct {
    double lat1, lon1, lat2, lon2, meters;
  } cases[] = {
      {38.8976763, -77.0365298, 38.8976763, -77.0365298, 0.0},
      {0, 0, 0, 1, 111195.0802335329},
      {0, 0, 0, 180, 20015114.442035925},  // half the circumference: pi/2 times the diameter
      {90, 0, -90, 0, 20015114.442035925},
      {0, 179.5, 0, -179.5, 111195.0802335329},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(haversine_meters(c.lat1, c.lon1, c.lat2, c.lon2), c.meters, 1e-4)
        << c.lat1 << "," << c.lon1 << " " << c.lat2 << "," << c.lon2;
}

}  // namespace
}  // namespace zarvo::geo
