/*
 * Counts the messages of a SQLite store within a date range and returns the total and two
 * breakdowns as JSON text. The date bounds are turned once into a WHERE text with its values, and
 * the total, the app groups and the category groups all use that pair, so they apply the same
 * range. Whether the table has an `app` column is looked up first, because it decides both whether
 * apps are counted and which columns stand in for a missing payload category. The first step that
 * fails ends the count with a message naming it.
 */
#include "messages/range_counts.hpp"

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Value;

// A payload is looked into only when it names a category as a JSON key
// would, and only when it is JSON: one broken message then counts by its
// columns instead of failing the counts of the whole range.
constexpr const char* kPayloadCategory =
    "CASE WHEN instr(payload, '\"category\"') > 0 AND json_valid(payload) "
    "THEN trim(CAST(COALESCE(json_extract(payload, '$.category'), '') AS TEXT)) ELSE '' END";
// Used when the table has an `app` column. A row is a call by its type or by its section, and
// anything else, likes and comments included, counts under Messages.
constexpr const char* kCallsOrMessages =
    "CASE WHEN artifact_type = 'call' OR source_section = 'Calls' THEN 'Calls' ELSE 'Messages' END";
// Used when there is no `app` column. Only the type is looked at, so a row with section 'Calls'
// but no type counts under Messages here.
constexpr const char* kArtifactCategory =
    "CASE artifact_type WHEN 'call' THEN 'Calls' WHEN 'like' THEN 'Likes' WHEN 'comment_like' THEN 'Comment Likes' "
    "WHEN 'comment' THEN 'Comments' ELSE 'Messages' END";

// Starting from an array rather than a default value makes no groups come out as [] and not as
// null.
json groups_json(const std::vector<MessageGroup>& groups) {
  json out = json::array();
  for (const auto& g : groups) out.push_back({{"label", g.label}, {"count", g.count}});
  return out;
}

}  // namespace

// `where` and `group` become part of the SQL text, and `where` follows the table name directly, so
// it must be empty or begin with a space. The `values` are bound to its `?` marks in order. The
// numbers in GROUP BY and ORDER BY mean result columns: 1 is the label, 2 the count.
std::expected<std::vector<MessageGroup>, std::string> count_message_groups(Connection& db, std::string_view where,
                                                                           const std::vector<std::string>& values,
                                                                           std::string_view group) {
  auto statement =
      db.prepare(fmt::format("SELECT {}, COUNT(*) FROM messages{} GROUP BY 1 ORDER BY 2 DESC, 1 ASC", group, where));
  if (!statement) return std::unexpected("Failed to prepare message range count: " + statement.error().message);
  const std::vector<Value> bound(values.begin(), values.end());
  if (auto done = statement->bind_values(bound); !done)
    return std::unexpected("Failed to count messages in range: " + done.error().message);
  std::vector<MessageGroup> groups;
  const std::string failure = "Failed to read message range count: ";
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(failure + row.error().message);
    if (!*row) break;
    auto label = utf8_column(*statement, 0);
    if (!label) return std::unexpected(failure + label.error().message);
    auto count = statement->integer(1);
    if (!count) return std::unexpected(failure + count.error().message);
    groups.push_back({std::move(*label), *count});
  }
  return groups;
}

std::expected<std::string, std::string> count_message_range(const std::string& path, std::string_view from_date,
                                                            std::string_view to_date) {
  auto db = open_keyed_message_store(path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));

  auto has_app = [&]() -> stores::sqlite::Result<bool> {
    auto statement = db->prepare("SELECT 1 FROM pragma_table_info('messages') WHERE name = 'app'");
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->step();
  }();
  if (!has_app) return std::unexpected("Failed to inspect message store schema: " + has_app.error().message);

  SqlClauses clauses;
  message_date_range_clauses(from_date, to_date, clauses);
  const std::string where = clauses.where_text();
  // COUNT(*) without GROUP BY gives one row even when nothing matches, so an empty range has the
  // total 0, while the grouped queries give no rows.
  auto total = [&]() -> stores::sqlite::Result<std::int64_t> {
    auto statement = db->prepare("SELECT COUNT(*) FROM messages" + where);
    if (!statement) return std::unexpected(std::move(statement.error()));
    const std::vector<Value> bound(clauses.values.begin(), clauses.values.end());
    if (auto done = statement->bind_values(bound); !done) return std::unexpected(std::move(done.error()));
    return statement->single_int64();
  }();
  if (!total) return std::unexpected("Failed to count SQLite messages: " + total.error().message);

  std::vector<MessageGroup> apps;
  // Naming a column the table lacks would fail the prepare, so without `app` the list of apps
  // stays empty. Rows with a NULL app share the group ''.
  if (*has_app) {
    auto counted = count_message_groups(*db, where, clauses.values, "COALESCE(app, '')");
    if (!counted) return std::unexpected(std::move(counted.error()));
    apps = std::move(*counted);
  }
  // NULLIF turns a blank payload category into NULL, so that COALESCE goes on to the columns. "
  // Posts " is trimmed to Posts, a number 5 becomes the label 5, and "  " falls back.
  auto categories = count_message_groups(
      *db, where, clauses.values,
      fmt::format("COALESCE(NULLIF({}, ''), {})", kPayloadCategory, *has_app ? kCallsOrMessages : kArtifactCategory));
  if (!categories) return std::unexpected(std::move(categories.error()));

  const json reply = {
      {"ok", true}, {"total", *total}, {"apps", groups_json(apps)}, {"categories", groups_json(*categories)}};
  // In strict mode dump throws on text that is not valid UTF-8 instead of replacing it; the catch
  // turns that into an ordinary error.
  try {
    return reply.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return std::unexpected(std::string("Failed to serialize message range counts: ") + e.what());
  }
}

std::expected<std::string, std::string> count_message_store_in_range(const std::string& path,
                                                                     std::string_view from_date,
                                                                     std::string_view to_date) {
  // The path's name is judged before anything is opened, so another kind of store gets this
  // message even when the file does not exist.
  if (!is_sqlite_store_path(path)) return std::unexpected("Range counts are only kept for SQLite message stores");
  return count_message_range(path, text::trim_unicode_whitespace(from_date), text::trim_unicode_whitespace(to_date));
}

}  // namespace zarvo::messages
