#include "platform/json/json.hpp"

namespace zarvo {

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<json> parse_json(std::string_view text, std::size_t max_depth) {
  bool too_deep = false;
  json::parser_callback_t limit = nullptr;
  if (max_depth != SIZE_MAX) {
    // The reader reports the depth outside a container as it opens.
    limit = [&](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
          static_cast<std::size_t>(depth) >= max_depth)
        too_deep = true;
      return !too_deep;
    };
  }
  json parsed = json::parse(text.begin(), text.end(), limit, false);
  if (parsed.is_discarded() || too_deep) return std::nullopt;
  return parsed;
}

std::string json_string_field(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string json_type_description(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + json_text(value);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "bytes";
    case json::value_t::discarded: return "invalid value";
  }
  return "value";
}

}  // namespace zarvo
