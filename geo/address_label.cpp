#include "geo/address_label.hpp"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::geo {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The Earth's mean diameter in metres: the formula's factor 2 folded into it.
constexpr double kEarthDiameterMeters = 12742017.6;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kQuadrantWords{{
    {"Northeast", "NE"},
    {"Northwest", "NW"},
    {"Southeast", "SE"},
    {"Southwest", "SW"},
}};

// The member trimmed of white space when it is a string, else empty.
std::string trimmed_member(const json& address, std::string_view key) {
  return std::string(text::trim_unicode_whitespace(json_string_field(address, key)));
}

// The first of the members that is non-empty once trimmed.
std::string first_member(const json& address, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    std::string value = trimmed_member(address, key);
    if (!value.empty()) return value;
  }
  return {};
}

std::string shorten_quadrant(std::string street) {
  for (const auto& [word, short_form] : kQuadrantWords) {
    if (street.size() > word.size() && street.ends_with(word) && street[street.size() - word.size() - 1] == ' ') {
      street.replace(street.size() - word.size(), word.size(), short_form);
      break;
    }
  }
  return street;
}

// The first character upper case and the rest lower case.
std::string capitalise(std::string_view part) {
  if (part.empty()) return {};
  std::size_t pos = 0;
  text::next_code_point(part, pos);
  return text::unicode_upper(part.substr(0, pos)) + text::unicode_lower(part.substr(pos));
}

// `text` split at every `separator`, empty pieces included.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

void append_joined(std::string& out, std::string_view piece, std::string_view separator) {
  if (piece.empty()) return;
  if (!out.empty()) out += separator;
  out += piece;
}

}  // namespace

std::string recase_locality(std::string_view hint) {
  std::string collapsed;
  for (auto word : text::split_unicode_whitespace(hint)) append_joined(collapsed, word, " ");

  bool has_lower = false;
  bool has_upper = false;
  for (std::size_t pos = 0; pos < collapsed.size();) {
    const char32_t c = text::next_code_point(collapsed, pos);
    has_lower = has_lower || text::is_unicode_lowercase(c);
    has_upper = has_upper || text::is_unicode_uppercase(c);
  }
  if (has_lower && has_upper) return collapsed;

  std::string out;
  bool first_word = true;
  for (auto word : split_at(collapsed, ' ')) {
    if (!first_word) out += ' ';
    first_word = false;
    bool first_part = true;
    for (auto part : split_at(word, '-')) {
      if (!first_part) out += '-';
      first_part = false;
      out += capitalise(part);
    }
  }
  return out;
}

std::string osm_address_label(const json& address, std::string_view display_name, std::string_view locality_hint) {
  const std::string street = shorten_quadrant(first_member(address, {"road", "pedestrian", "footway", "path"}));
  std::string first_line = trimmed_member(address, "house_number");
  append_joined(first_line, street, " ");

  std::string locality = first_member(address, {"city", "town", "village"});
  if (locality.empty()) locality = recase_locality(locality_hint);
  if (locality.empty()) locality = first_member(address, {"hamlet", "municipality", "county"});

  if (first_line.empty() || locality.empty()) return std::string(display_name);

  std::string label = first_line;
  append_joined(label, locality, ", ");
  append_joined(label, trimmed_member(address, "state"), ", ");
  append_joined(label, trimmed_member(address, "postcode"), ", ");
  return label;
}

double haversine_meters(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double phi1 = latitude1 * kRadiansPerDegree;
  const double phi2 = latitude2 * kRadiansPerDegree;
  const double half_dphi = std::sin((latitude2 - latitude1) * kRadiansPerDegree / 2);
  const double half_dlambda = std::sin((longitude2 - longitude1) * kRadiansPerDegree / 2);
  const double h = half_dphi * half_dphi + std::cos(phi1) * std::cos(phi2) * half_dlambda * half_dlambda;
  return kEarthDiameterMeters * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

}  // namespace zarvo::geo
