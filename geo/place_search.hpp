#pragma once
// Searches of an Overpass-compatible map-data service within the map's view:
// places of a name or kind, and the points where two named streets meet.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace zarvo::geo {

// The map's view in degrees.
struct ViewBounds {
  double south = 0;
  double west = 0;
  double north = 0;
  double east = 0;
};

enum class ViewCheck { usable, unreadable, too_large };

// Unreadable unless south < north and west < east (a value that is not a
// number never is); too large when either span is over 1.5 degrees.
ViewCheck check_view(const ViewBounds& view);

// "(south,west,north,east)", each with six decimals.
std::string view_box_text(const ViewBounds& view);

// `text` trimmed, for a regular expression inside a double-quoted string of
// a query: each of \^$.|?*+()[]{} after two backslashes, a double quote after
// one, everything else as it is.
std::string overpass_regex_escape(std::string_view text);

enum class OverpassFailureKind {
  no_client,        // the client could not be made
  busy,             // timed out, could not connect, or failed in transit before the status
  unreachable,      // any other failure to send (an unusable address, a failed redirect)
  body_unreadable,  // the status arrived, the body did not
};

struct OverpassFailure {
  OverpassFailureKind kind;
  std::string message;  // the client's description
};

// One POST of the form field "data" = `query` to the service's interpreter,
// from a client made for it. `limit` bounds the wait for the answer and,
// once more, the reading of its body; with `body_only_on_success` an answer
// outside 200 to 299 comes back without its body.
std::expected<http::Response, OverpassFailure> overpass_post(std::string_view base_url, std::string_view query,
                                                             std::string_view user_agent, http::Milliseconds limit,
                                                             bool body_only_on_success);

// ---- places of a name or kind

struct FoundPlace {
  std::string id;  // "node/123", "way/42", ...
  std::string name;
  std::string kind;
  std::string address;
  double latitude = 0;
  double longitude = 0;
};

struct PlaceKind {
  std::string_view name;
  std::vector<std::string_view> filters;
};
// The sixteen kinds a search may name, each with its filters.
const std::vector<PlaceKind>& place_kind_filters();

inline constexpr std::size_t kPlaceLimit = 500;
inline constexpr http::Milliseconds kPlaceSearchLimit{60'000};

// The query for trimmed `words` and a `kind` that is empty or one of
// place_kind_filters (at least one of them given).
std::string build_place_query(std::string_view words, std::string_view kind, const ViewBounds& view);

// Every positioned element of a parsed answer, in its order.
std::vector<FoundPlace> read_overpass_places(const json& answer);

// The reply text ({"ok":true,"places",...} or a refusal), or the error text.
std::expected<std::string, std::string> search_places_in_view(std::string_view words, std::string_view kind,
                                                              const ViewBounds& view, std::string_view base_url,
                                                              http::Milliseconds limit = kPlaceSearchLimit);

// ---- where two streets meet

inline constexpr http::Milliseconds kIntersectionLimit{120'000};

// "^" and the name's words, each without its closing full stops and escaped,
// joined by \\s+; a one-letter word gets an optional full stop.
std::string street_name_pattern(std::string_view name);

std::string build_intersection_query(std::string_view first_pattern, std::string_view second_pattern,
                                     const ViewBounds& view);

// [lat, lon] of every element of a parsed answer that has both as numbers.
std::vector<std::pair<double, double>> read_overpass_points(const json& answer);

// The reply text ({"ok":true,"points":...}, a busy or other refusal), or the
// error text.
std::expected<std::string, std::string> find_street_intersection(std::string_view first, std::string_view second,
                                                                 const ViewBounds& view, std::string_view base_url,
                                                                 http::Milliseconds limit = kIntersectionLimit);

}  // namespace zarvo::geo
