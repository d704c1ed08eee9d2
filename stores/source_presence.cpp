/*
 * Tests one JSON value against a set of sources; non-strings and strings already held both give
 * nothing.
 */
#include "stores/source_presence.hpp"

namespace zarvo::stores {

std::optional<std::string> presence_set_contains(const json& value, const std::set<std::string>& sources) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (sources.contains(text)) return std::nullopt;
  return text;
}

}  // namespace zarvo::stores
