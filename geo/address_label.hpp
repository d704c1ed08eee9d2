#pragma once
// Short street-address labels from the address object of a geocoder's
// answer, and the great-circle distance between two points.
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::geo {

// "1600 Pennsylvania Avenue NW, Washington, District of Columbia, 20500":
// house number and street, locality, state, postcode. `address` may be any
// value (only an object has members); `locality_hint` stands in for a missing
// city, town or village. Without a first line or a locality the label is
// `display_name` as passed in. Never fails.
std::string osm_address_label(const json& address, std::string_view display_name, std::string_view locality_hint);

// A typed place name in the case people write it: white space collapsed and
// trimmed, and unless it already mixes lower and upper case, each word and
// each hyphenated part with a capital first letter ("NEW YORK" gives
// "New York", "winston-salem" gives "Winston-Salem"; "McAllen" stays).
std::string recase_locality(std::string_view hint);

// The distance in metres between two points given in degrees, on a sphere of
// the Earth's mean diameter.
double haversine_meters(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace zarvo::geo
