#pragma once
// Slimming of a parse result (or of a saved project): the inline record
// arrays whose records also live in a store file are cut to samples, and
// "<member>_omitted_count" beside each cut array says how many items went.
//
// A store member is available when it is an object whose "path" is a text
// that is not blank. The message arrays ("meta_communications",
// "discord_messages", "communication_messages") go to their first 10 items
// when any of the message stores is available, "discord_media" when
// "media_store" is, "ip_logs" when "ip_log_store" is; "meta_media_index" and
// "media_index" keep a media sample (their first 10 items and every profile
// picture, each identity once). Any other member K beside an available
// "K_store" goes to its first 10 items. Nested values are slimmed alike.
#include <string>
#include <unordered_set>

#include "platform/json/json.hpp"

namespace zarvo::backend_runner {

inline constexpr std::size_t kSampleSize = 10;

// Works in place; accepts any value and never fails. Applied to its own
// output it changes nothing.
void slim_parse_result(json& value);

// Appends `item` to `kept` (moved from) unless an item of the same identity
// was offered before: the first non-blank of "source_name", "archive_member",
// "url", "media_id", trimmed and with A-Z lowered, else the item's compact
// JSON text.
void keep_media_item_once(std::unordered_set<std::string>& seen, json::array_t& kept, json&& item);

}  // namespace zarvo::backend_runner
