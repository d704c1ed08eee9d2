#pragma once
// Returns of the Meta family record calls as ordinary chat lines that only say
// a call happened ("you missed an audio call"). These tell such a line from a
// message by its platform and its text.
#include <expected>
#include <string>
#include <string_view>

#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

// The platform (ASCII case ignored, not trimmed) must be Meta, Threads,
// Facebook or Instagram; the body, trimmed and ASCII-lower-cased, one of the
// call-event texts.
bool meta_call_event_text(std::string_view platform, std::string_view body);

// The same test on a payload's `platform` and `body` members; false for a
// text that is not a JSON object and for members that are not texts.
bool payload_is_meta_call_event(std::string_view payload);

// Registers zarvo_meta_call_event(payload) on the connection.
std::expected<void, std::string> register_meta_call_event(stores::sqlite::Connection& db);

}  // namespace zarvo::messages
