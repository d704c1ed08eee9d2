#pragma once
// The searchable texts of a SQLite message store, kept in the side table
// zarvo_message_text that three triggers keep current, and the SQL functions
// a search runs on a connection.
#include <expected>
#include <string>
#include <string_view>

#include "stores/message_migrations.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

// Builds the table, fills it and installs its triggers in one transaction,
// unless the store's marker says they are in place, telling `watch` its stage
// when it builds. Needs the marker table of the message migrations; callers
// hold message_store_prep_lock.
std::expected<void, std::string> ensure_message_text_index(stores::sqlite::Connection& db,
                                                           stores::MigrationWatch* watch = nullptr);

// Whether the store's marker says the table is in place; needs the marker
// table and writes nothing.
std::expected<bool, std::string> message_text_index_built(stores::sqlite::Connection& db);

// Registers zarvo_message_text_matches(body, share_text, kind, present,
// query) and message_content_matches(payload, query) on the connection.
std::expected<void, std::string> register_message_text_functions(stores::sqlite::Connection& db);

// The selection of one message's index row: the backfill form with the
// prefix "" and the source " FROM messages", the trigger form with "NEW."
// and no source.
std::string message_text_row_selection(std::string_view prefix, std::string_view source);

}  // namespace zarvo::messages
