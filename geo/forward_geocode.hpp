#pragma once
// Typed US addresses to map points: a ladder of ever shorter queries to a
// Nominatim-compatible search, asked in turn until one finds a place.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"

namespace zarvo::geo {

// One query of the ladder.
struct GeocodeStep {
  // ("q", free-form query), or ("street", ...), ("postalcode" or "state", ...),
  // ("country", "us").
  http::Fields params;
  // What this query leaves out of the typed address, in order.
  std::vector<std::string> dropped;

  // The values of the params joined with ", ".
  std::string query_text() const;
};

// The whole address, then without its unit, its quadrant and its ZIP code,
// then by street with the ZIP code and with the state: one to six steps.
// `address` is the typed address trimmed.
std::vector<GeocodeStep> build_geocode_ladder(std::string_view address);

// The pause before every request of a call but its first, which keeps the
// call within the public service's usage policy.
inline constexpr std::chrono::milliseconds kGeocodePause{1100};

// The reply text of the lookup (success or failure reply), or the error text
// of a failure to build the client or request, to reach the service, or to
// read or parse its answer. `base_url` is the geocoder's address.
std::expected<std::string, std::string> geocode_address(std::string_view address, std::string_view base_url,
                                                        std::chrono::milliseconds pause = kGeocodePause);

}  // namespace zarvo::geo
