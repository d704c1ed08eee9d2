#pragma once
// An Instagram return can describe one call twice: as a call record and as
// the call event in the conversation. The reconciliation folds each such
// record into its call message once per store; the removed record's id then
// stands for the message that absorbed it.
#include <expected>
#include <string>

#include "stores/message_migrations.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

// Needs the marker table of the message migrations; serialised process-wide.
// Tells `watch` its stage when it has work to do.
std::expected<void, std::string> reconcile_meta_calls(sqlite::Connection& db, MigrationWatch* watch = nullptr);

// The id of the message that `message_id` stands for: the surviving message
// when it names a removed call record, otherwise the id itself (also when the
// store has no alias table). One step only; never fails.
std::string resolve_message_alias(sqlite::Connection& db, const std::string& message_id);

}  // namespace zarvo::stores
