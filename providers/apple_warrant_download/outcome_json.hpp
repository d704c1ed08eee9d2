#pragma once
// Outcomes (and unpacked lines, both ways) read from JSON objects with the records' member names, so tests
// and scripts can hand the reports any outcome. A member left out reads as
// empty.
#include "platform/json/json.hpp"
#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

AppleFileOutcome outcome_from_json(const json& value);
UnpackedEntry unpacked_entry_from_json(const json& line);
ordered_json to_ordered_json(const UnpackedEntry& line);

}  // namespace zarvo::providers
