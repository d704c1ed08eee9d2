#include "messages/message_target.hpp"

#include <limits>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/sent_sort.hpp"
#include "stores/call_reconciliation.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Error;
using stores::sqlite::Result;

// Stores may leave a message's thread NULL, which is no thread; any other
// value that is not text is still a failure.
Result<std::string> text_or_null(const stores::sqlite::Statement& statement, int column) {
  if (statement.column_is_null(column)) return std::string();
  return statement.text(column);
}

std::string_view trimmed(std::string_view text) { return text::trim_unicode_whitespace(text); }

// A given value (not empty after trimming) must equal the message's.
bool agrees(std::string_view given, std::string_view stored) {
  given = trimmed(given);
  return given.empty() || given == trimmed(stored);
}

std::optional<MessageTarget> target_by_id(Connection& db, std::string_view id) {
  const std::string resolved = stores::resolve_message_alias(db, std::string(trimmed(id)));
  if (trimmed(resolved).empty()) return std::nullopt;
  auto statement = db.prepare("SELECT row_id, thread_id FROM messages WHERE message_id = ? LIMIT 1");
  if (!statement || !statement->bind_all({resolved})) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto row_id = statement->integer(0);
  auto thread = text_or_null(*statement, 1);
  if (!row_id || !thread) return std::nullopt;
  return MessageTarget{*row_id, std::move(*thread)};
}

std::expected<std::optional<MessageTarget>, std::string> target_by_content(Connection& db,
                                                                           const MessageIdentity& identity) {
  const std::string key = time::sent_sort_key(identity.sent);
  if (key == "!") return std::nullopt;
  const std::string_view author = trimmed(identity.author);
  auto statement = db.prepare(fmt::format(
      "SELECT row_id, thread_id, payload FROM messages WHERE sent_sort = ? AND (? = '' OR {} = ?) ORDER BY row_id",
      stored_text("author", author)));
  if (!statement)
    return std::unexpected("Failed to prepare SQLite context identity query: " + statement.error().message);
  if (auto bound = statement->bind_all({key, author, author}); !bound)
    return std::unexpected("Failed to query SQLite context identity: " + bound.error().message);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite context identity: " + row.error().message);
    if (!*row) return std::nullopt;
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected("Failed to read SQLite context identity: " + row_id.error().message);
    auto thread = text_or_null(*statement, 1);
    if (!thread) return std::unexpected("Failed to read SQLite context identity: " + thread.error().message);
    auto payload = statement->text_view(2);
    if (!payload) return std::unexpected("Failed to read SQLite context identity: " + payload.error().message);
    if (payload_matches_identity(*payload, identity.sent, identity.author, identity.body, identity.thread_id))
      return MessageTarget{*row_id, std::move(*thread)};
  }
}

Result<MessageTarget> target_by_store_index(Connection& db, std::uint64_t store_index) {
  const Error missing{SQLITE_NOTFOUND, fmt::format("no message has row id {}", store_index)};
  // No row id is larger than a signed 64-bit number; binding one would wrap
  // it onto a negative row id.
  if (store_index > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(missing);
  auto statement = db.prepare("SELECT row_id, thread_id FROM messages WHERE row_id = ? LIMIT 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all({static_cast<std::int64_t>(store_index)}); !bound)
    return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(missing);
  auto row_id = statement->integer(0);
  if (!row_id) return std::unexpected(std::move(row_id.error()));
  auto thread = text_or_null(*statement, 1);
  if (!thread) return std::unexpected(std::move(thread.error()));
  return MessageTarget{*row_id, std::move(*thread)};
}

}  // namespace

std::optional<MessageFields> read_message_fields(std::string_view stored) {
  std::string storage;
  auto read =
      read_top_level_texts(text::utf8_lossy_view(stored, storage), {"id", "sent", "author", "body", "thread_id"});
  if (!read) return std::nullopt;
  auto& v = read->values;
  return MessageFields{std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]), std::move(v[4])};
}

bool fields_match_identity(const MessageFields& fields, std::string_view sent, std::string_view author,
                           std::string_view body, std::string_view thread_id) {
  if (!agrees(sent, fields.sent) || !agrees(author, fields.author) || !agrees(body, fields.body)) return false;
  const std::string_view thread = trimmed(thread_id);
  if (!thread.empty() && !text::ascii_equal_ignoring_case(thread, trimmed(fields.thread_id))) return false;
  return !trimmed(sent).empty() || !trimmed(author).empty() || !trimmed(body).empty();
}

bool payload_matches_identity(std::string_view payload, std::string_view sent, std::string_view author,
                              std::string_view body, std::string_view thread_id) {
  const auto fields = read_message_fields(payload);
  return fields && fields_match_identity(*fields, sent, author, body, thread_id);
}

std::expected<MessageTarget, std::string> find_message_target(Connection& db, const MessageIdentity& identity) {
  if (auto found = target_by_id(db, identity.id)) return std::move(*found);
  auto by_content = target_by_content(db, identity);
  if (!by_content) return std::unexpected(std::move(by_content.error()));
  if (*by_content) return std::move(**by_content);
  if (!identity.store_index)
    return std::unexpected(std::string("Failed to find SQLite context target by content or id."));
  auto by_row = target_by_store_index(db, *identity.store_index);
  if (!by_row)
    return std::unexpected("Failed to find SQLite context target by content, id, or row: " + by_row.error().message);
  return std::move(*by_row);
}

Result<std::string> message_sort_key(Connection& db, std::int64_t row_id) {
  auto statement = db.prepare("SELECT sent_sort FROM messages WHERE row_id = ? LIMIT 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all({row_id}); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(Error{SQLITE_DONE, "the query returned no row"});
  return statement->text(0);
}

Result<std::int64_t> count_messages_ahead(Connection& db, std::int64_t row_id, std::string_view sent_sort,
                                          bool reverse) {
  const char* op = reverse ? ">" : "<";
  const bool dated = is_dated_sort_key(sent_sort);
  auto statement = db.prepare(dated ? fmt::format("SELECT COUNT(*) FROM messages WHERE sent_sort NOT IN ('', '!') AND "
                                                  "(sent_sort {0} ? OR (sent_sort = ? AND row_id {0} ?))",
                                                  op)
                                    : fmt::format("SELECT COUNT(*) FROM messages WHERE sent_sort NOT IN ('', '!') OR "
                                                  "(sent_sort IN ('', '!') AND row_id {} ?)",
                                                  op));
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto bound = dated ? statement->bind_all({sent_sort, sent_sort, row_id}) : statement->bind_all({row_id});
  if (!bound) return std::unexpected(std::move(bound.error()));
  return statement->single_int64();
}

bool is_dated_sort_key(std::string_view sent_sort) { return !sent_sort.empty() && sent_sort != "!"; }

}  // namespace zarvo::messages
