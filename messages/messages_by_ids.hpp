#pragma once
// The messages the front end holds by id only (bookmarks, and messages the
// reader needs outside the page it shows), read in one call from either kind
// of message store, each in its list form.
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

using WantedIds = std::set<std::string>;

// The ids trimmed, the blank ones dropped, each kept once.
WantedIds wanted_message_ids(const std::vector<std::string>& ids);

// {"ok":true,"messages":[...]} when no id is left; otherwise the store's form,
// which adds "missing": how many wanted ids no returned message carries.
// Without an id nothing is opened.
std::expected<std::string, std::string> read_messages_by_ids(const std::string& path,
                                                             const std::vector<std::string>& ids);

// Opens and migrates the store, then selects as below.
std::expected<std::string, std::string> sqlite_messages_by_ids(const std::string& path, const WantedIds& ids);

// Each id is first replaced by the message its alias stands for; a row is
// found by its `message_id` or by the text `id` of its payload, and listed
// once, in row id order. The ids go to SQLite in as many statements as the
// connection's limit on bound values asks for.
std::expected<std::string, std::string> select_messages_by_ids(stores::sqlite::Connection& db, const WantedIds& ids);

// File order; the first line carrying an id is the one listed, and reading
// stops once every id is found. Ids are compared byte for byte, no alias
// is resolved.
std::expected<std::string, std::string> json_lines_messages_by_ids(const std::string& path, const WantedIds& ids);

}  // namespace zarvo::messages
