#include "messages/message_positions.hpp"

#include <fmt/format.h>

#include "messages/json_lines.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/sent_sort.hpp"
#include "stores/call_reconciliation.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;

std::expected<stores::KeptConnection, std::string> open_migrated(const std::string& path) {
  return open_keyed_message_store(path, "Message store preparation lock failed");
}

PositionReply placed_or_error(const stores::sqlite::Result<std::int64_t>& count) {
  if (!count) return std::unexpected("Failed to calculate chronological message position: " + count.error().message);
  return placed_reply(*count);
}

PositionReply sqlite_position_by_id(const std::string& path, std::string_view id, bool reverse) {
  auto db = open_migrated(path);
  if (!db) return std::unexpected(std::move(db.error()));
  const std::string resolved = stores::resolve_message_alias(*db, std::string(id));
  struct Row {
    std::int64_t row_id;
    std::string sent_sort;
  };
  auto found = [&]() -> stores::sqlite::Result<std::optional<Row>> {
    auto statement = db->prepare("SELECT row_id, sent_sort FROM messages WHERE message_id = ? LIMIT 1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all({resolved}); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected(std::move(row_id.error()));
    auto key = statement->text(1);
    if (!key) return std::unexpected(std::move(key.error()));
    return Row{*row_id, std::move(*key)};
  }();
  if (!found) return std::unexpected("Failed to find SQLite message: " + found.error().message);
  if (!*found) return unplaced_reply();
  return placed_or_error(count_messages_ahead(*db, (*found)->row_id, (*found)->sent_sort, reverse));
}

PositionReply json_lines_position_by_id(const std::string& path, std::string_view id) {
  auto fd = open_json_lines_file(path);
  if (!fd) return std::unexpected("Failed to open message store: " + fd.error());
  LineReader lines(fd->get());
  for (std::int64_t number = 0;; ++number) {
    auto line = lines.next();
    if (!line) return unplaced_reply();
    if (!*line) return std::unexpected("Failed to read message store: " + line->error());
    if (auto fields = read_message_fields(**line); fields && fields->id == id) return placed_reply(number);
  }
}

}  // namespace

std::string dated_ahead_of_key_clause(bool reverse) {
  return reverse ? "sent_sort > ?" : "sent_sort > '!' AND sent_sort < ?";
}

std::string placed_reply(std::int64_t index) { return fmt::format(R"({{"ok":true,"index":{}}})", index); }

std::string unplaced_reply() { return R"({"ok":false,"index":null})"; }

PositionReply read_position_by_id(const std::string& path, std::string_view id, bool reverse) {
  const std::string_view wanted = text::trim_unicode_whitespace(id);
  if (wanted.empty()) return unplaced_reply();
  return is_sqlite_store_path(path) ? sqlite_position_by_id(path, wanted, reverse)
                                    : json_lines_position_by_id(path, wanted);
}

PositionReply read_position_by_identity(const std::string& path, const MessageIdentity& identity, bool reverse) {
  if (!is_sqlite_store_path(path))
    return std::unexpected(std::string("Identity positioning requires a SQLite message store"));
  auto db = open_migrated(path);
  if (!db) return std::unexpected(std::move(db.error()));
  auto target = find_message_target(*db, identity);
  if (!target) return std::unexpected(std::move(target.error()));
  auto key = message_sort_key(*db, target->row_id);
  if (!key) return std::unexpected("Failed to read SQLite target timestamp: " + key.error().message);
  return placed_or_error(count_messages_ahead(*db, target->row_id, *key, reverse));
}

PositionReply read_position_by_timestamp(const std::string& path, std::string_view sent, bool reverse) {
  if (!is_sqlite_store_path(path))
    return std::unexpected(std::string("Timestamp positioning requires a SQLite message store"));
  const std::string key = time::sent_sort_key(sent);
  if (key == "!") return unplaced_reply();
  auto db = open_migrated(path);
  if (!db) return std::unexpected(std::move(db.error()));
  auto count = [&]() -> stores::sqlite::Result<std::int64_t> {
    auto statement = db->prepare("SELECT COUNT(*) FROM messages WHERE " + dated_ahead_of_key_clause(reverse));
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all({key}); !bound) return std::unexpected(std::move(bound.error()));
    return statement->single_int64();
  }();
  if (!count) return std::unexpected("Failed to calculate timestamp position: " + count.error().message);
  return placed_reply(*count);
}

}  // namespace zarvo::messages
