#pragma once
// One-time migrations of a message store, run on the reader's own connection
// before it reads. Each records a marker in zarvo_store_migrations once it has
// run, so later reads cost a marker lookup.
#include <expected>
#include <string>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

using MigrationResult = std::expected<void, std::string>;

// The gate every message reader passes first: keys `sent_sort`, removes
// duplicated messages, protects message identities with a unique index, then
// reconciles Meta calls (also when the store was migrated before).
MigrationResult migrate_message_chronology(sqlite::Connection& db);

// The `direction` column from the payload; needs the gate's marker table.
MigrationResult migrate_message_direction(sqlite::Connection& db);

// The `content_missing` flag from the payload; needs the gate's marker table.
MigrationResult migrate_message_content_missing(sqlite::Connection& db);

}  // namespace zarvo::stores
