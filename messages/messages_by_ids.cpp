/*
 * Collects the messages wanted by id from a SQLite or JSON lines store and writes them into one
 * JSON reply. The ids are first trimmed into a set, then the path decides which kind of store is
 * read. Both readers start with a `missing` set of all ids they look for and strike each one they
 * meet, so what is left at the end is the count in the reply. A failure returns its text instead
 * of a partial list.
 */
#include "messages/messages_by_ids.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>

#include <fmt/format.h>

#include "messages/json_lines.hpp"
#include "messages/list_payload.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/call_reconciliation.hpp"

namespace zarvo::messages {

namespace {

using IdsReply = std::expected<std::string, std::string>;
using stores::sqlite::Connection;
using stores::sqlite::Value;

// The payload's `id` when the payload is JSON and the id a text. SQLite's
// json_extract fails the whole statement on a payload that is no JSON, and
// one such row must not hide every other message.
constexpr const char* kPayloadId =
    "CASE WHEN json_valid(payload) AND json_type(payload, '$.id') = 'text' THEN json_extract(payload, '$.id') END";

// Doubled braces are literal ones to fmt. `messages` must already be joined with commas, since it
// goes between the brackets as it is.
std::string reply(const std::string& messages, std::size_t missing) {
  return fmt::format(R"({{"ok":true,"messages":[{}],"missing":{}}})", messages, missing);
}

// The comma depends on the text being empty before the first entry, so `messages` must start empty
// and hold nothing but entries.
void append_message(std::string& messages, std::string_view payload, std::uint64_t store_index) {
  if (!messages.empty()) messages += ',';
  append_list_entry(messages, slim_message_for_list(payload, store_index));
}

// A count of 3 gives "?,?,?".
std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
  return out;
}

// Reads the rows that carry one of `ids` into `found` (row id to payload) and
// strikes every id a row carries from `missing`.
std::expected<void, std::string> select_chunk(Connection& db, std::span<const std::string> ids,
                                              std::map<std::int64_t, std::string>& found, WantedIds& missing) {
  const std::string list = placeholders(ids.size());
  auto statement =
      db.prepare(fmt::format("SELECT row_id, payload, message_id, {0} AS payload_id FROM messages "
                             "WHERE message_id IN ({1}) OR {0} IN ({1})",
                             kPayloadId, list));
  if (!statement) return std::unexpected("Failed to prepare SQLite ID query: " + statement.error().message);
  std::vector<Value> values;
  // The list of placeholders stands twice in the WHERE clause and SQLite numbers plain question
  // marks from left to right, so the whole list is bound twice: ids a and b go in as a, b, a, b.
  values.reserve(ids.size() * 2);
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& id : ids) values.emplace_back(std::string_view(id));
  if (auto bound = statement->bind_values(values); !bound)
    return std::unexpected("Failed to query SQLite message IDs: " + bound.error().message);

  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite message: " + row.error().message);
    if (!*row) return {};
    // Both ids are struck before the check for a known row. If a row's column id and payload id
    // were asked for in different statements, it comes up again, and it must still answer for
    // both.
    for (const int column : {2, 3})
      if (auto carried = missing.find(std::string(statement->column_text(column))); carried != missing.end())
        missing.erase(carried);
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected("Failed to read SQLite message: " + row_id.error().message);
    if (found.contains(*row_id)) continue;  // found by an id of an earlier chunk
    auto payload = statement->text(1);
    if (!payload) return std::unexpected("Failed to read SQLite message: " + payload.error().message);
    found.emplace(*row_id, std::move(*payload));
  }
}

}  // namespace

WantedIds wanted_message_ids(const std::vector<std::string>& ids) {
  WantedIds wanted;
  for (const std::string& id : ids)
    if (const auto trimmed = text::trim_unicode_whitespace(id); !trimmed.empty()) wanted.emplace(trimmed);
  return wanted;
}

IdsReply read_messages_by_ids(const std::string& path, const std::vector<std::string>& ids) {
  const WantedIds wanted = wanted_message_ids(ids);
  if (wanted.empty()) return std::string(R"({"ok":true,"messages":[]})");
  return is_sqlite_store_path(path) ? sqlite_messages_by_ids(path, wanted) : json_lines_messages_by_ids(path, wanted);
}

IdsReply sqlite_messages_by_ids(const std::string& path, const WantedIds& ids) {
  auto db = open_keyed_message_store(path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));
  return select_messages_by_ids(*db, ids);
}

IdsReply select_messages_by_ids(Connection& db, const WantedIds& ids) {
  WantedIds resolved;
  // Two ids may resolve to one message, and the set then keeps one. From here on, missing ids are
  // counted after resolving: an alias and its target that are both absent count as 1.
  for (const std::string& id : ids) resolved.insert(stores::resolve_message_alias(db, id));
  const std::vector<std::string> list(resolved.begin(), resolved.end());

  // Every id is bound twice, and a statement takes only so many values.
  const int limit = sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  // A limit of 7 allows 3 ids in a statement. The lower bound of 1 keeps the step of the loop
  // below from being zero, which would never end.
  const std::size_t per_statement = std::max<std::size_t>(1, static_cast<std::size_t>(limit) / 2);
  // Shared by all statements: the map lists a row once and puts the rows in row id order,
  // whichever statement found them.
  std::map<std::int64_t, std::string> found;
  WantedIds missing = resolved;
  for (std::size_t start = 0; start < list.size(); start += per_statement) {
    // The last part may be shorter: 10 ids at 3 a statement go as 3, 3, 3 and 1.
    const std::size_t count = std::min(per_statement, list.size() - start);
    if (auto read = select_chunk(db, std::span(list).subspan(start, count), found, missing); !read)
      return std::unexpected(std::move(read.error()));
  }

  std::string messages;
  for (const auto& [row_id, payload] : found) append_message(messages, payload, static_cast<std::uint64_t>(row_id));
  return reply(messages, missing.size());
}

IdsReply json_lines_messages_by_ids(const std::string& path, const WantedIds& ids) {
  auto store = open_json_lines_file(path);
  if (!store) return std::unexpected("Failed to open message store: " + store.error());
  WantedIds missing = ids;
  std::string messages;
  LineReader reader(store->get());
  // The number goes up for skipped lines too, so it is the line's place in the file counted from
  // 0: a message after three unusable lines is listed with 3.
  for (std::uint64_t number = 0; !missing.empty(); ++number) {
    auto line = reader.next();
    // No value means the end of the file, while a value holding an error means that reading
    // failed.
    if (!line) break;
    if (!*line) return std::unexpected("Failed to read message store: " + line->error());
    // The reader builds nested values without recursing, so any depth of
    // nesting only costs memory; the list form caps what it writes back.
    const auto message = parse_json(**line);
    // A line that is no object or has no text id is passed over, so it cannot hide the messages
    // after it.
    if (!message || !message->is_object()) continue;
    const auto id = message->find("id");
    if (id == message->end() || !id->is_string()) continue;
    const auto wanted = missing.find(id->get_ref<const std::string&>());
    if (wanted == missing.end()) continue;
    // Striking the id is also what makes a later line with the same id be ignored.
    missing.erase(wanted);
    append_message(messages, **line, number);
  }
  return reply(messages, missing.size());
}

}  // namespace zarvo::messages
