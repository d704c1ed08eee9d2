#include "geo/forward_geocode.hpp"

#include <thread>

#include <fmt/format.h>

#include "geo/address_label.hpp"
#include "geo/geocoder.hpp"
#include "geo/us_address.hpp"
#include "platform/json/json.hpp"
#include "platform/text/regex.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::geo {

namespace {

constexpr std::string_view kEmptyAddressReply = R"({"ok":false,"error":"Address is empty"})";
constexpr std::string_view kNoPlace =
    "OpenStreetMap found no place for that address, even without its unit, quadrant (NE, SW...), ZIP or city. "
    "Check the street's name and quadrant, or enter the latitude and longitude.";

GeocodeStep free_form(const std::string& query, const std::vector<std::string>& dropped) {
  return {{{"q", query}}, dropped};
}

std::size_t word_count(std::string_view text) { return text::split_unicode_whitespace(text).size(); }

bool is_found(const json& answer) {
  if (!answer.is_array() || answer.empty()) return false;
  return decimal_member(answer[0], "lat") && decimal_member(answer[0], "lon");
}

std::string success_reply(const json& place, const GeocodeStep& step, std::string_view locality_hint) {
  const std::string query = step.query_text();
  std::string display = json_string_field(place, "display_name");
  if (display.empty()) display = query;
  const json address = place.contains("address") ? place["address"] : json(nullptr);
  const bool street_only =
      json_string_field(place, "category") == "highway" || json_string_field(place, "addresstype") == "road";
  json reply = {
      {"displayName", display},
      {"dropped", step.dropped},
      {"label", osm_address_label(address, display, locality_hint)},
      {"latitude", *decimal_member(place, "lat")},
      {"longitude", *decimal_member(place, "lon")},
      {"ok", true},
      {"query", query},
      {"streetOnly", street_only},
  };
  return json_text(reply);
}

}  // namespace

std::string GeocodeStep::query_text() const {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

std::vector<GeocodeStep> build_geocode_ladder(std::string_view address) {
  static const text::Regex quadrant(R"((?i)^(.*\S)\s+(NE|NW|SE|SW|N|S|E|W)\.?$)");
  static const text::Regex zip(R"(\s*\b(\d{5})(?:-\d{4})?\b\s*$)");

  std::vector<GeocodeStep> ladder;
  std::string current = tidy_address_text(address);
  std::vector<std::string> dropped;
  ladder.push_back(free_form(current, dropped));

  if (auto unit = unit_pattern().search(current)) {
    dropped.emplace_back(text::trim_unicode_whitespace(unit->group(current, 1)));
    current = tidy_address_text(unit_pattern().remove_first(current));
    ladder.push_back(free_form(current, dropped));
  }

  const std::size_t comma = current.find(',');
  const std::string_view head = text::trim_unicode_whitespace(std::string_view(current).substr(0, comma));
  const std::string_view tail =
      comma == std::string::npos ? std::string_view() : std::string_view(current).substr(comma);
  if (auto match = quadrant.search(head); match && word_count(match->group(head, 1)) >= 2) {
    dropped.emplace_back(match->group(head, 2));
    std::string without = fmt::format("{}{}", match->group(head, 1), tail);
    current = tidy_address_text(without);
    ladder.push_back(free_form(current, dropped));
  }

  if (auto match = zip.search(current)) {
    dropped.emplace_back(match->group(current, 1));
    current = tidy_address_text(std::string_view(current).substr(0, match->start()));
    ladder.push_back(free_form(current, dropped));
  }

  const UsAddressParts parts = split_us_address(address);
  if (!parts.street.empty() && !parts.city.empty()) {
    if (!parts.zip.empty())
      ladder.push_back({{{"street", parts.street}, {"postalcode", parts.zip}, {"country", "us"}}, {parts.city}});
    if (!parts.state.empty())
      ladder.push_back({{{"street", parts.street}, {"state", parts.state}, {"country", "us"}}, {parts.city}});
  }
  return ladder;
}

std::expected<std::string, std::string> geocode_address(std::string_view address, std::string_view base_url,
                                                        std::chrono::milliseconds pause) {
  const std::string_view trimmed = text::trim_unicode_whitespace(address);
  if (trimmed.empty()) return std::string(kEmptyAddressReply);

  auto client = geocoder_client();
  if (!client) return std::unexpected(std::move(client.error()));
  const std::string locality_hint = split_us_address(trimmed).city;

  bool first = true;
  for (const GeocodeStep& step : build_geocode_ladder(trimmed)) {
    if (!first) std::this_thread::sleep_for(pause);
    first = false;

    http::Fields params = {{"format", "jsonv2"}, {"limit", "1"}, {"addressdetails", "1"}};
    params.insert(params.end(), step.params.begin(), step.params.end());
    auto url = http::build_url(base_url, "/search", params);
    if (!url) return std::unexpected("Failed to prepare geocoder request: " + url.error());

    auto answer = client->send({.url = *url, .body_only_on_success = true});
    if (!answer) {
      const char* what =
          answer.error().reading_body ? "Failed to read geocoder response: " : "Failed to geocode address: ";
      return std::unexpected(what + answer.error().message);
    }
    if (answer->status < 200 || answer->status > 299)
      return failure_reply(fmt::format(
          "OpenStreetMap's lookup service answered HTTP {}. Try again in a minute, or enter the latitude and longitude.",
          answer->status));

    auto places = parse_geocoder_body(answer->body);
    if (!places) return std::unexpected(std::move(places.error()));
    if (is_found(*places)) return success_reply((*places)[0], step, locality_hint);
  }
  return failure_reply(kNoPlace);
}

}  // namespace zarvo::geo
