#pragma once
// What the forward and reverse lookups share: their client, their replies
// and how they read a position from the geocoder's answer.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace zarvo::geo {

// A new client for one call: the user agent that names the program and the
// purpose, 8 seconds for each request. The error is the user-facing text.
std::expected<http::Client, std::string> geocoder_client();

// {"error": text, "ok": false} as compact text.
std::string failure_reply(std::string_view error);

// A text that reads whole as a finite decimal number ("39.7392364", "-7e1",
// "+2"); nothing otherwise, so "nan", "inf" or a text with anything around
// the number never gives a position.
std::optional<double> finite_decimal(std::string_view text);

// finite_decimal of the member of `value` when it is a string; nothing
// otherwise (a JSON number included).
std::optional<double> decimal_member(const json& value, std::string_view key);

// The body of a geocoder's answer, read as text and parsed as JSON; the
// error is the user-facing text with the parser's message.
std::expected<json, std::string> parse_geocoder_body(const std::string& body);

}  // namespace zarvo::geo
