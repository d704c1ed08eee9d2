#include "geo/service_urls.hpp"

#include <cstdlib>

namespace zarvo::geo {

namespace {
// Read afresh at every call; an empty value counts as unset.
std::string setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}
}  // namespace

std::string geocoder_base_url() { return setting("ZARVO_GEOCODER_BASE_URL", "https://nominatim.openstreetmap.org"); }

std::string census_geocoder_url() { return setting("ZARVO_CENSUS_GEOCODER_URL", "https://geocoding.geo.census.gov"); }

std::string overpass_url() { return setting("ZARVO_OVERPASS_URL", "https://overpass-api.de"); }

}  // namespace zarvo::geo
