#pragma once
// Lists of US street addresses placed on the map through the US Census
// Bureau's batch geocoder: CSV uploads of at most 1000 addresses, sent one
// after another, and the CSV answers read back into one array.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::geo {

struct CensusAddress {
  std::string id;  // the caller's key, echoed by the service
  std::string street;
  std::string city;
  std::string state;
  std::string zip;
};

// Reads {"id", "street", "city"?, "state"?, "zip"?} (other keys ignored) or
// [id, street, city?, state?, zip?]; every value a string. Throws
// std::runtime_error with the reader's text ("missing field `id`", "invalid
// length 1, expected struct CensusAddress with 5 elements", ...), which the
// argument reader of a command passes on.
void from_json(const json& value, CensusAddress& address);

inline constexpr std::string_view kCensusBoundary = "----ZarvoCensusBatch7c2f";
inline constexpr std::size_t kCensusBatchSize = 1000;

// One quoted CSV line per address, each ended by CR LF; a carriage return,
// line feed, double quote or comma in a value becomes a space.
std::string census_batch_csv(const std::vector<CensusAddress>& addresses, std::size_t begin, std::size_t end);

// The multipart/form-data body that uploads `csv` as "addresses.csv".
std::string census_request_body(std::string_view csv);

// One object per non-blank record of an answer (CSV as RFC 4180 has it),
// appended to `out` in the answer's order: "exact", "id", "match", and on a
// usable match with a finite point "latitude", "longitude" and "matched";
// or why the answer cannot be read.
std::expected<void, std::string> read_census_answer(std::string_view text, json& out);

// The reply text (a JSON array) for the whole list, or the error text of the
// first failure; `base_url` is the Census geocoder's address. Rows whose id
// is not one the batch sent are left out, and their count is logged as a
// warning in the error log.
std::expected<std::string, std::string> census_geocode(const std::vector<CensusAddress>& addresses,
                                                       std::string_view base_url);

}  // namespace zarvo::geo
