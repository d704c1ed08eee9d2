#pragma once
// Small pieces the menu and count readers share: opening a message store
// with its sort keys in place, reading a column that must hold text, and
// reading a text member of a stored record.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "stores/kept_connections.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

// Opens the store, or takes the connection kept from its last read, and runs
// the chronology migration under the preparation lock, and nothing else
// under it. The texts of opening the store and of the
// migration pass through unchanged; `poisoned` is the caller's text for a
// lock that a failed holder left.
std::expected<stores::KeptConnection, std::string> open_keyed_message_store(const std::string& path,
                                                                            std::string_view poisoned);

// The column's text with its bytes that are not UTF-8 replaced by U+FFFD,
// nothing for NULL; a number or a blob is a read failure.
stores::sqlite::Result<std::optional<std::string>> optional_utf8_column(const stores::sqlite::Statement& statement,
                                                                        int column);
// The same where NULL is a read failure too.
stores::sqlite::Result<std::string> utf8_column(const stores::sqlite::Statement& statement, int column);

// The member's text trimmed of white space when `value` is an object and the
// member a string; nothing when it is blank or anything else.
std::optional<std::string> trimmed_text_member(const json& value, const char* key);

}  // namespace zarvo::messages
