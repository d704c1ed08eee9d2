#include "geo/reverse_geocode.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "geo/address_label.hpp"
#include "geo/geocoder.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::geo {

std::string coordinate_text(double degrees) {
  // Fixed notation never needs more than the integer digits of a finite
  // double (at most 309), a sign, the point and seven decimals.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 7);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::expected<std::string, std::string> reverse_geocode(double latitude, double longitude, std::string_view base_url) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
    return failure_reply("That point is not a latitude and longitude.");

  auto client = geocoder_client();
  if (!client) return std::unexpected(std::move(client.error()));

  auto url = http::build_url(base_url, "/reverse",
                             {{"format", "jsonv2"},
                              {"lat", coordinate_text(latitude)},
                              {"lon", coordinate_text(longitude)},
                              {"zoom", "18"},
                              {"addressdetails", "1"}});
  if (!url) return std::unexpected("Failed to prepare geocoder request: " + url.error());

  auto answer = client->send({.url = *url, .body_only_on_success = true});
  if (!answer) {
    const char* what =
        answer.error().reading_body ? "Failed to read geocoder response: " : "Failed to look up the address: ";
    return std::unexpected(what + answer.error().message);
  }
  if (answer->status < 200 || answer->status > 299)
    return failure_reply(
        fmt::format("OpenStreetMap's lookup service answered HTTP {}. Try again in a minute.", answer->status));

  auto place = parse_geocoder_body(answer->body);
  if (!place) return std::unexpected(std::move(place.error()));

  const std::string display(text::trim_unicode_whitespace(json_string_field(*place, "display_name")));
  if (display.empty()) return failure_reply("OpenStreetMap has no address near this point.");

  const json address = place->is_object() && place->contains("address") ? (*place)["address"] : json(nullptr);
  json distance = nullptr;
  auto place_latitude = decimal_member(*place, "lat");
  auto place_longitude = decimal_member(*place, "lon");
  if (place_latitude && place_longitude)
    distance = std::round(haversine_meters(latitude, longitude, *place_latitude, *place_longitude));

  json reply = {
      {"displayName", display},
      {"distanceMeters", distance},
      {"houseNumber", address.is_object() && address.contains("house_number") && address["house_number"].is_string()},
      {"label", osm_address_label(address, display, "")},
      {"ok", true},
  };
  return json_text(reply);
}

}  // namespace zarvo::geo
