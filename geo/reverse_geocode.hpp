#pragma once
// Map points to short address labels through a Nominatim-compatible reverse
// lookup, with how far the place found lies from the point.
#include <expected>
#include <string>
#include <string_view>

namespace zarvo::geo {

// The reply text (success or failure reply), or the error text of a failure
// to build the client or request, to reach the service, or to read or parse
// its answer. `base_url` is the geocoder's address.
std::expected<std::string, std::string> reverse_geocode(double latitude, double longitude, std::string_view base_url);

// A coordinate as the request writes it: plain decimal notation with seven
// digits after the point, whatever the process's locale.
std::string coordinate_text(double degrees);

}  // namespace zarvo::geo
