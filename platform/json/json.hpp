#pragma once
// JSON as the whole program uses it: nlohmann::json keeps object members in
// ascending byte order of their names, which is the order our replies and
// records are written in; ordered_json is for records with a fixed layout.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zarvo {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text of a value. Invalid UTF-8 in strings becomes U+FFFD instead of
// throwing, so a record built from hostile input can always be written.
std::string json_text(const json& value);
std::string json_text(const ordered_json& value);

// Parses a text that holds one JSON value with only white space around it;
// nothing on malformed input or when arrays and objects nest more than
// `max_depth` levels deep (the outermost counting as the first).
std::optional<json> parse_json(std::string_view text, std::size_t max_depth = SIZE_MAX);

// The text under `key` when `value` is an object and that member is a JSON
// string; the empty text in every other case. Never trims or converts.
std::string json_string_field(const json& value, std::string_view key);

// A short description of a value's JSON type, for error texts
// ("a string", "an integer", "null", ...).
std::string json_type_description(const json& value);

}  // namespace zarvo
