#pragma once
// The summary of one device that an area search lists: who it is, what its
// records say of its handset, and where, when and how it was seen.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/tower_dump/search_request.hpp"
#include "cellular/tower_dump/store.hpp"
#include "cellular/tower_dump/ways.hpp"

namespace zarvo::tower_dump {

// The three statements the summaries of one search share, prepared once.
struct SummaryStatements {
  sqlite::Statement details;
  sqlite::Statement imsis;
  sqlite::Statement query_match;

  static std::expected<SummaryStatements, std::string> prepare(sqlite::Connection& db);
};

// {"apns", "device", "device_from", "imsis", "matched_as", "models",
// "places"}. `query_digits` is set only when the search filters on digits.
// Details that are not JSON objects, and rows of another kind than text, are
// passed over; any other database error fails the summary, since a list cut
// short would read as a whole one.
std::expected<json, std::string> device_summary(const std::string& device, const DeviceTally& tally,
                                                SummaryStatements& statements,
                                                const std::optional<std::string>& query_digits,
                                                const std::vector<Place>& places);

}  // namespace zarvo::tower_dump
