#include "messages/filtered_positions.hpp"

#include <vector>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/sent_sort.hpp"
#include "stores/message_migrations.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Result;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

std::expected<stores::KeptConnection, std::string> open_migrated(const std::string& path, bool hide_content_missing) {
  auto db = open_keyed_message_store(path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));
  if (hide_content_missing)
    if (auto done = stores::migrate_message_content_missing(*db); !done)
      return std::unexpected(std::move(done.error()));
  return db;
}

// Rows of the reader's list picked by `dated` (a clause that takes in only
// dated rows, with its values), narrowed by its filters.
SqlClauses narrowed_list(const ListNarrowing& n, std::string dated, std::vector<std::string> dated_values = {}) {
  SqlClauses out;
  out.clauses.push_back(std::move(dated));
  out.values = std::move(dated_values);
  app_filter_clause(trimmed(n.app), out);
  if (const std::string thread = trimmed(n.thread_id); !thread.empty()) {
    out.clauses.push_back(stored_text("thread_id", thread) + " = ?");
    out.values.push_back(thread);
  }
  author_filter_clause(n.author, out);
  if (n.hide_content_missing) out.clauses.emplace_back("+content_missing = 0");
  return out;
}

Result<std::int64_t> count_rows(Connection& db, const SqlClauses& where) {
  auto statement = db.prepare("SELECT COUNT(*) FROM messages" + where.where_text());
  if (!statement) return std::unexpected(std::move(statement.error()));
  const std::vector<stores::sqlite::Value> values(where.values.begin(), where.values.end());
  if (auto bound = statement->bind_values(values); !bound) return std::unexpected(std::move(bound.error()));
  return statement->single_int64();
}

}  // namespace

PositionReply read_filtered_position_by_identity(const FilteredIdentityRequest& r) {
  if (!is_sqlite_store_path(r.path))
    return std::unexpected(std::string("Filtered identity positioning requires a SQLite message store"));
  auto db = open_migrated(r.path, r.narrowing.hide_content_missing);
  if (!db) return std::unexpected(std::move(db.error()));
  auto target = find_message_target(*db, r.target);
  if (!target) return std::unexpected(std::move(target.error()));
  auto key = message_sort_key(*db, target->row_id);
  if (!key) return std::unexpected("Failed to read SQLite target timestamp: " + key.error().message);
  if (!is_dated_sort_key(*key)) return unplaced_reply();

  const std::string row_id = std::to_string(target->row_id);
  const std::string from = trimmed(r.from_date), to = trimmed(r.to_date);
  if (!from.empty() || !to.empty()) {
    SqlClauses in_range;
    in_range.clauses.emplace_back("row_id = ?");
    in_range.values.push_back(row_id);
    message_date_range_clauses(from, to, in_range);
    auto count = count_rows(*db, in_range);
    if (!count) return std::unexpected("Failed to check the message against the date range: " + count.error().message);
    if (*count == 0) return unplaced_reply();
  }

  SqlClauses ahead = narrowed_list(r.narrowing, "sent_sort NOT IN ('', '!')");
  message_date_range_clauses(from, to, ahead);
  const char* op = r.reverse ? ">" : "<";
  ahead.clauses.push_back(fmt::format("(sent_sort {0} ? OR (sent_sort = ? AND row_id {0} ?))", op));
  ahead.values.insert(ahead.values.end(), {*key, *key, row_id});
  auto count = count_rows(*db, ahead);
  if (!count) return std::unexpected("Failed to calculate filtered message position: " + count.error().message);
  return placed_reply(*count);
}

PositionReply read_filtered_position_by_timestamp(const FilteredTimestampRequest& r) {
  if (!is_sqlite_store_path(r.path))
    return std::unexpected(std::string("Timestamp positioning requires a SQLite message store"));
  const std::string key = time::sent_sort_key(r.sent);
  if (key == "!") return unplaced_reply();
  auto db = open_migrated(r.path, r.narrowing.hide_content_missing);
  if (!db) return std::unexpected(std::move(db.error()));
  SqlClauses ahead = narrowed_list(r.narrowing, dated_ahead_of_key_clause(r.reverse), {key});
  auto count = count_rows(*db, ahead);
  if (!count) return std::unexpected("Failed to calculate filtered timestamp position: " + count.error().message);
  return placed_reply(*count);
}

}  // namespace zarvo::messages
