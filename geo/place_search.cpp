#include "geo/place_search.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "geo/geocoder.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::geo {

namespace {

constexpr double kLargestSpan = 1.5;
constexpr std::string_view kInterpreterPath = "/api/interpreter";

constexpr std::string_view kPlaceAgent = "Zarvo/0.2 place search for case review";
constexpr std::string_view kNothingToSearch = "Type a name, or choose a kind of place.";
constexpr std::string_view kViewUnreadable = "The map's view could not be read.";
constexpr std::string_view kViewTooLarge =
    "This view is too large to search. Zoom in to a city or a county, then search again.";
constexpr std::string_view kPlaceSearchSlow =
    "OpenStreetMap's place search did not answer in time. It is a free service and often busy: search again in a "
    "minute, or zoom in so there is less to search.";
constexpr std::string_view kPlaceSearchBusy =
    "OpenStreetMap's place search is busy. Wait a minute and search again, or zoom in.";

constexpr std::string_view kCameraAgent = "Zarvo/0.2 camera placement for case review";
constexpr std::string_view kTwoNamesNeeded = "Two street names are needed.";
constexpr std::string_view kAreaUnreadable = "The search area could not be read.";
constexpr std::string_view kAreaTooLarge = "The search area is too large. Search a city or a county.";
constexpr std::string_view kIntersectionSlow =
    "OpenStreetMap did not answer in time. It is a free service and often busy: try again in a minute, or place the "
    "camera on the map.";
constexpr std::string_view kIntersectionBusy =
    "OpenStreetMap is busy. Try again in a minute, or place the camera on the map.";

bool is_busy_status(long status) { return status == 429 || status == 504; }

std::string busy_reply(std::string_view error) {
  return json_text(json{{"busy", true}, {"error", error}, {"ok", false}});
}

// The text of a tag, trimmed or not; empty when missing or not text.
std::string_view tag_text(const json* tags, const char* key) {
  if (!tags) return {};
  auto it = tags->find(key);
  if (it == tags->end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

std::string_view trimmed_tag(const json* tags, const char* key) {
  return text::trim_unicode_whitespace(tag_text(tags, key));
}

std::int64_t element_number(const json& element) {
  auto it = element.find("id");
  if (it == element.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

const json* number_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? &*it : nullptr;
}

std::string place_address(const json* tags) {
  std::string street(trimmed_tag(tags, "addr:housenumber"));
  if (auto name = trimmed_tag(tags, "addr:street"); !name.empty()) {
    if (!street.empty()) street += ' ';
    street += name;
  }
  std::string address = street;
  for (const char* key : {"addr:city", "addr:state", "addr:postcode"}) {
    auto part = trimmed_tag(tags, key);
    if (part.empty()) continue;
    if (!address.empty()) address += ", ";
    address += part;
  }
  return address;
}

std::string place_kind(const json* tags) {
  if (!tags) return {};
  for (const char* key :
       {"shop", "amenity", "railway", "public_transport", "tourism", "highway", "leisure", "office", "building"}) {
    auto it = tags->find(key);
    if (it == tags->end() || !it->is_string() || it->get_ref<const std::string&>() == "yes") continue;
    std::string kind = it->get<std::string>();
    for (char& c : kind)
      if (c == '_') c = ' ';
    return kind;
  }
  return {};
}

const PlaceKind* find_kind(std::string_view name) {
  for (const PlaceKind& kind : place_kind_filters())
    if (kind.name == name) return &kind;
  return nullptr;
}

std::expected<json, std::string> parse_answer(const std::string& body) { return read_json(text::utf8_lossy(body)); }

}  // namespace

ViewCheck check_view(const ViewBounds& view) {
  if (!(view.south < view.north) || !(view.west < view.east)) return ViewCheck::unreadable;
  if (view.north - view.south > kLargestSpan || view.east - view.west > kLargestSpan) return ViewCheck::too_large;
  return ViewCheck::usable;
}

std::string view_box_text(const ViewBounds& view) {
  return fmt::format("({:.6f},{:.6f},{:.6f},{:.6f})", view.south, view.west, view.north, view.east);
}

std::string overpass_regex_escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  std::string out;
  // The special characters are ASCII, which never occurs inside the bytes
  // of a longer UTF-8 character, so bytes can be looked at one by one.
  for (char c : text::trim_unicode_whitespace(text)) {
    if (kSpecial.find(c) != std::string_view::npos) {
      out += "\\\\";
    } else if (c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::expected<http::Response, OverpassFailure> overpass_post(std::string_view base_url, std::string_view query,
                                                             std::string_view user_agent, http::Milliseconds limit,
                                                             bool body_only_on_success) {
  auto client = http::Client::create({.user_agent = std::string(user_agent), .answer = limit, .body = limit});
  if (!client) return std::unexpected(OverpassFailure{OverpassFailureKind::no_client, client.error()});
  auto url = http::build_url(base_url, kInterpreterPath, {});
  if (!url) return std::unexpected(OverpassFailure{OverpassFailureKind::unreachable, url.error()});
  auto answer = client->send({.method = "POST",
                              .url = *url,
                              .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                              .body = http::form_urlencode({{"data", std::string(query)}}),
                              .body_only_on_success = body_only_on_success});
  if (answer) return std::move(*answer);
  http::Failure& failure = answer.error();
  OverpassFailureKind kind = OverpassFailureKind::unreachable;
  if (failure.reading_body)
    kind = OverpassFailureKind::body_unreadable;
  else if (failure.kind != http::FailureKind::other)
    kind = OverpassFailureKind::busy;
  return std::unexpected(OverpassFailure{kind, std::move(failure.message)});
}

const std::vector<PlaceKind>& place_kind_filters() {
  static const std::vector<PlaceKind> kinds = {
      {"gas", {R"(nwr["amenity"="fuel"])"}},
      {"bars", {R"(nwr["amenity"~"^(bar|pub|nightclub)$"])"}},
      {"pawn", {R"(nwr["shop"="pawnbroker"])", R"(nwr["shop"="money_lender"])"}},
      {"banks", {R"(nwr["amenity"~"^(bank|atm)$"])"}},
      {"hotels", {R"(nwr["tourism"~"^(hotel|motel|hostel|guest_house)$"])"}},
      {"police", {R"(nwr["amenity"="police"])"}},
      {"transit",
       {R"(nwr["railway"~"^(station|halt)$"])", R"(nwr["public_transport"="station"])", R"(nwr["station"="subway"])"}},
      {"parking", {R"(nwr["amenity"="parking"])"}},
      {"schools", {R"(nwr["amenity"~"^(school|college|university)$"])"}},
      {"worship", {R"(nwr["amenity"="place_of_worship"])"}},
      {"bus_stops", {R"(node["highway"="bus_stop"])", R"(nwr["amenity"="bus_station"])"}},
      {"hospitals", {R"(nwr["amenity"~"^(hospital|clinic)$"])"}},
      {"pharmacies", {R"(nwr["amenity"="pharmacy"])"}},
      {"restaurants", {R"(nwr["amenity"~"^(restaurant|fast_food|cafe)$"])"}},
      {"convenience", {R"(nwr["shop"="convenience"])"}},
      {"supermarkets", {R"(nwr["shop"~"^(supermarket|wholesale)$"])"}},
  };
  return kinds;
}

std::string build_place_query(std::string_view words, std::string_view kind, const ViewBounds& view) {
  const std::string box = view_box_text(view);
  std::vector<std::string> clauses;
  if (!words.empty()) {
    const std::string escaped = overpass_regex_escape(words);
    for (const char* key : {"name", "brand", "operator"})
      clauses.push_back(fmt::format(R"(["{}"~"{}",i])", key, escaped));
  }
  std::string parts;
  if (const PlaceKind* found = find_kind(kind)) {
    for (std::string_view filter : found->filters) {
      if (clauses.empty()) parts += fmt::format("{}{};", filter, box);
      for (const std::string& clause : clauses) parts += fmt::format("{}{}{};", filter, clause, box);
    }
  } else {
    for (const std::string& clause : clauses) parts += fmt::format("nwr{}{};", clause, box);
  }
  return fmt::format("[out:json][timeout:50];({});out center tags {};", parts, kPlaceLimit + 1);
}

std::vector<FoundPlace> read_overpass_places(const json& answer) {
  std::vector<FoundPlace> places;
  if (!answer.is_object()) return places;
  auto elements = answer.find("elements");
  if (elements == answer.end() || !elements->is_array()) return places;
  for (const json& element : *elements) {
    if (!element.is_object()) continue;
    const std::string type = json_string_field(element, "type");
    const json* position = &element;
    if (type != "node") {
      auto center = element.find("center");
      if (center == element.end()) continue;
      position = &*center;
    }
    const json* lat = number_member(*position, "lat");
    const json* lon = number_member(*position, "lon");
    if (!lat || !lon) continue;

    auto tags_it = element.find("tags");
    const json* tags = tags_it != element.end() && tags_it->is_object() ? &*tags_it : nullptr;
    FoundPlace place;
    place.id = fmt::format("{}/{}", type, element_number(element));
    for (const char* key : {"name", "brand", "operator"})
      if (auto value = trimmed_tag(tags, key); !value.empty()) {
        place.name = value;
        break;
      }
    place.kind = place_kind(tags);
    place.address = place_address(tags);
    place.latitude = lat->get<double>();
    place.longitude = lon->get<double>();
    places.push_back(std::move(place));
  }
  return places;
}

std::expected<std::string, std::string> search_places_in_view(std::string_view words, std::string_view kind,
                                                              const ViewBounds& view, std::string_view base_url,
                                                              http::Milliseconds limit) {
  words = text::trim_unicode_whitespace(words);
  kind = text::trim_unicode_whitespace(kind);
  if (words.empty() && kind.empty()) return failure_reply(kNothingToSearch);
  switch (check_view(view)) {
    case ViewCheck::unreadable: return failure_reply(kViewUnreadable);
    case ViewCheck::too_large: return failure_reply(kViewTooLarge);
    case ViewCheck::usable: break;
  }
  if (!kind.empty() && !find_kind(kind))
    return failure_reply(fmt::format("\"{}\" is not a kind of place Zarvo knows.", kind));

  auto answer = overpass_post(base_url, build_place_query(words, kind, view), kPlaceAgent, limit, true);
  if (!answer) {
    const std::string& cause = answer.error().message;
    switch (answer.error().kind) {
      case OverpassFailureKind::no_client: return std::unexpected("Failed to start the place search: " + cause);
      case OverpassFailureKind::busy: return failure_reply(kPlaceSearchSlow);
      case OverpassFailureKind::unreachable:
        return std::unexpected("Could not reach OpenStreetMap's place search: " + cause);
      case OverpassFailureKind::body_unreadable:
        return std::unexpected("Could not read OpenStreetMap's place search: " + cause);
    }
  }
  if (is_busy_status(answer->status)) return failure_reply(kPlaceSearchBusy);
  if (answer->status < 200 || answer->status > 299)
    return failure_reply(fmt::format("OpenStreetMap's place search answered HTTP {}.", answer->status));

  auto parsed = parse_answer(answer->body);
  if (!parsed) return std::unexpected("Could not read OpenStreetMap's place search: " + parsed.error());
  std::vector<FoundPlace> places = read_overpass_places(*parsed);
  const bool more = places.size() > kPlaceLimit;
  if (more) places.resize(kPlaceLimit);
  json listed = json::array();
  for (const FoundPlace& place : places)
    listed.push_back({{"address", place.address},
                      {"id", place.id},
                      {"kind", place.kind},
                      {"latitude", place.latitude},
                      {"longitude", place.longitude},
                      {"name", place.name}});
  return json_text(json{{"limit", kPlaceLimit}, {"more", more}, {"ok", true}, {"places", std::move(listed)}});
}

std::string street_name_pattern(std::string_view name) {
  std::string pattern = "^";
  bool first = true;
  for (std::string_view word : text::split_unicode_whitespace(name)) {
    while (word.ends_with('.')) word.remove_suffix(1);
    if (!first) pattern += "\\\\s+";
    first = false;
    pattern += overpass_regex_escape(word);
    std::size_t pos = 0;
    const char32_t c = word.empty() ? 0 : text::next_code_point(word, pos);
    if (!word.empty() && pos == word.size() && text::is_unicode_alphabetic(c)) pattern += "\\\\.?";
  }
  return pattern;
}

std::string build_intersection_query(std::string_view first_pattern, std::string_view second_pattern,
                                     const ViewBounds& view) {
  const std::string box = view_box_text(view);
  return fmt::format(
      R"([out:json][timeout:90];way["highway"]["name"~"{}",i]{}->.a;way["highway"]["name"~"{}",i]{}->.b;)"
      "node(w.a)(w.b);out;",
      first_pattern, box, second_pattern, box);
}

std::vector<std::pair<double, double>> read_overpass_points(const json& answer) {
  std::vector<std::pair<double, double>> points;
  if (!answer.is_object()) return points;
  auto elements = answer.find("elements");
  if (elements == answer.end() || !elements->is_array()) return points;
  for (const json& element : *elements) {
    const json* lat = number_member(element, "lat");
    const json* lon = number_member(element, "lon");
    if (lat && lon) points.emplace_back(lat->get<double>(), lon->get<double>());
  }
  return points;
}

std::expected<std::string, std::string> find_street_intersection(std::string_view first, std::string_view second,
                                                                 const ViewBounds& view, std::string_view base_url,
                                                                 http::Milliseconds limit) {
  if (text::trim_unicode_whitespace(first).empty() || text::trim_unicode_whitespace(second).empty())
    return failure_reply(kTwoNamesNeeded);
  switch (check_view(view)) {
    case ViewCheck::unreadable: return failure_reply(kAreaUnreadable);
    case ViewCheck::too_large: return failure_reply(kAreaTooLarge);
    case ViewCheck::usable: break;
  }

  const std::string query = build_intersection_query(street_name_pattern(first), street_name_pattern(second), view);
  auto answer = overpass_post(base_url, query, kCameraAgent, limit, false);
  if (!answer) {
    const std::string& cause = answer.error().message;
    switch (answer.error().kind) {
      case OverpassFailureKind::no_client: return std::unexpected("Failed to start the intersection search: " + cause);
      case OverpassFailureKind::busy: return busy_reply(kIntersectionSlow);
      case OverpassFailureKind::unreachable: return std::unexpected("Could not reach OpenStreetMap: " + cause);
      case OverpassFailureKind::body_unreadable:
        return std::unexpected("Could not read OpenStreetMap's answer: " + cause);
    }
  }
  const std::string body = text::utf8_lossy(answer->body);
  if (is_busy_status(answer->status) || !text::trim_unicode_whitespace_start(body).starts_with('{'))
    return busy_reply(kIntersectionBusy);
  if (answer->status < 200 || answer->status > 299)
    return failure_reply(fmt::format("OpenStreetMap answered HTTP {}.", answer->status));

  auto parsed = read_json(body);
  if (!parsed) return std::unexpected("Could not read OpenStreetMap's answer: " + parsed.error());
  json points = json::array();
  for (const auto& [lat, lon] : read_overpass_points(*parsed)) points.push_back(json::array({lat, lon}));
  return json_text(json{{"ok", true}, {"points", std::move(points)}});
}

}  // namespace zarvo::geo
