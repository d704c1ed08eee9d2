#pragma once
// Which sources a merged record is still missing from.
#include <optional>
#include <set>
#include <string>

#include "platform/json/json.hpp"

namespace zarvo::stores {

// A copy of `value` when it is a JSON string that `sources` does not hold;
// nothing when it is not a string or the set holds it.
std::optional<std::string> presence_set_contains(const json& value, const std::set<std::string>& sources);

}  // namespace zarvo::stores
