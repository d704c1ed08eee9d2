/*
 * Keeps the edge cases of reading stored messages in one place. A caller gets either an error text
 * or a connection whose sort keys are already in place, and a text value that is absent stays
 * distinct from one that could not be read.
 */
#include "messages/store_reading.hpp"

#include "messages/filter_sql.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"
#include "stores/message_migrations.hpp"

namespace zarvo::messages {

using stores::sqlite::Result;
using stores::sqlite::Statement;

std::expected<stores::KeptConnection, std::string> open_keyed_message_store(const std::string& path,
                                                                            std::string_view poisoned) {
  auto db = stores::kept_connections().take(path, [&] { return stores::open_case_store(path, "messages"); });
  if (!db) return db;
  // The lock is reached through the connection, so the store has to be open first. The guard lives
  // until the return, which keeps the whole migration under the lock.
  auto guard = message_store_prep_lock(*db).lock();
  if (!guard) return std::unexpected(std::string(poisoned));
  if (auto keyed = stores::migrate_message_chronology(*db); !keyed) return std::unexpected(std::move(keyed.error()));
  return db;
}

Result<std::optional<std::string>> optional_utf8_column(const Statement& statement, int column) {
  // NULL has to be caught before utf8_column, which would turn it into an error.
  if (statement.column_is_null(column)) return std::nullopt;
  return utf8_column(statement, column);
}

Result<std::string> utf8_column(const Statement& statement, int column) {
  auto text = statement.text_view(column);
  if (!text) return std::unexpected(std::move(text.error()));
  return text::utf8_lossy(*text);
}

std::optional<std::string> trimmed_text_member(const json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  // The trimmed view points into the string held by `value`, so the return copies it.
  const std::string_view trimmed = text::trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace zarvo::messages
