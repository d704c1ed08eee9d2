/*
 * Finds the index of a message in a filtered and ordered list by counting the rows ahead of it,
 * without reading the list itself. The filter is compiled once into SQL text with its values, and
 * the total, the membership test and the count all reuse that pair. Ids are first resolved to a
 * row id and a sort key. The first resolved one that passes the filter is then placed, and if none
 * passes, the first resolved one is placed as if it stood in the list.
 */
#include "messages/list_position.hpp"

#include <optional>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/store_reading.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/call_reconciliation.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Value;

// A message one of the given ids names.
struct ListCandidate {
  std::string id;  // as given: untrimmed, not replaced by its alias target
  std::int64_t row_id = 0;
  std::string sent_sort;
};

// The statement with the filter's values bound first and `extra` after them,
// every one as text.
stores::sqlite::Result<stores::sqlite::Statement> filtered_statement(Connection& db, const std::string& sql,
                                                                     const MessageWhere& where,
                                                                     const std::vector<std::string>& extra) {
  auto statement = db.prepare(sql);
  if (!statement) return statement;
  // Placeholders are filled by position, and the filter's SQL stands before the clause that
  // `extra` belongs to, so the two groups must keep this order.
  std::vector<Value> values(where.values.begin(), where.values.end());
  values.insert(values.end(), extra.begin(), extra.end());
  if (auto bound = statement->bind_values(values); !bound) return std::unexpected(std::move(bound.error()));
  return statement;
}

// Trims the id, follows an alias to its target and reads that row's sort values. A lookup that
// fails is treated like an id that names no message, so the remaining ids are still tried.
std::optional<ListCandidate> resolve_list_candidate(Connection& db, const std::string& id) {
  const std::string_view trimmed = text::trim_unicode_whitespace(id);
  // A blank id names no message; looked up, it would name any row without an id.
  if (trimmed.empty()) return std::nullopt;
  const std::string target = stores::resolve_message_alias(db, std::string(trimmed));
  auto statement = db.prepare("SELECT row_id, sent_sort FROM messages WHERE message_id = ? LIMIT 1");
  if (!statement || !statement->bind_all({std::string_view(target)})) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto row_id = statement->integer(0);
  auto sent_sort = statement->text(1);
  if (!row_id || !sent_sort) return std::nullopt;
  return ListCandidate{id, *row_id, std::move(*sent_sort)};
}

// The candidate's index in the list: the rows of the list ahead of it.
stores::sqlite::Result<std::int64_t> count_filtered_ahead(Connection& db, const MessageWhere& where,
                                                          std::string_view joiner, bool reverse,
                                                          const ListCandidate& candidate) {
  // Reversing flips the comparison of both sort key and row id, but not the rule that dated rows
  // come first. Undated rows therefore stay at the end in both directions, reversed among
  // themselves.
  const char* before = reverse ? ">" : "<";
  const std::string row_id = std::to_string(candidate.row_id);
  // An empty sort key and "!" both mark an undated row. Such rows are ordered by row id alone,
  // whichever of the two marks they carry.
  const bool dated = candidate.sent_sort != "" && candidate.sent_sort != "!";
  // Every dated row stands ahead of an undated one.
  const std::string clause =
      dated ? fmt::format("(sent_sort NOT IN ('', '!') AND (sent_sort {0} ? OR (sent_sort = ? AND row_id {0} ?)))",
                          before)
            : fmt::format("(sent_sort NOT IN ('', '!') OR row_id {} ?)", before);
  // One value for each placeholder of the chosen clause. With dated rows 3, 1 and 4 in that order,
  // where 1 and 4 share a sort key, row 4 counts row 3 for its smaller key and row 1 for its
  // smaller row id, which gives index 2.
  const std::vector<std::string> extra =
      dated ? std::vector<std::string>{candidate.sent_sort, candidate.sent_sort, row_id} : std::vector{row_id};
  // The clause brings its own outer brackets because it contains OR and may follow the filter's
  // conditions after an AND.
  const std::string sql = fmt::format("SELECT COUNT(*) FROM messages{}{}{}", where.where, joiner, clause);
  auto statement = filtered_statement(db, sql, where, extra);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->single_int64();
}

// Runs the filter against this one row, so membership is settled without walking the list. A query
// that fails counts as not in the list.
bool in_list(Connection& db, const MessageWhere& where, std::string_view joiner, const ListCandidate& candidate) {
  const std::string sql = fmt::format("SELECT 1 FROM messages{}{}row_id = ? LIMIT 1", where.where, joiner);
  auto statement = filtered_statement(db, sql, where, {std::to_string(candidate.row_id)});
  if (!statement) return false;
  auto row = statement->step();
  return row && *row;
}

std::string position_reply(json id, json index, std::int64_t total) {
  return json_text(json{{"id", std::move(id)}, {"index", std::move(index)}, {"ok", true}, {"total", total}});
}

}  // namespace

std::expected<std::string, std::string> sqlite_list_position(const std::string& path, const MessageListFilter& filter,
                                                             bool reverse, const std::vector<std::string>& ids) {
  auto db = open_keyed_message_store(path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));
  auto where = compile_message_list_filter(*db, filter);
  if (!where) return std::unexpected(std::move(where.error()));

  // Counted before the ids are looked at, because every successful reply carries the total, even
  // when no id names a message.
  auto total = [&]() -> stores::sqlite::Result<std::int64_t> {
    auto statement = filtered_statement(*db, "SELECT COUNT(*) FROM messages" + where->where, *where, {});
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->single_int64();
  }();
  if (!total) return std::unexpected("Failed to count the filtered messages: " + total.error().message);

  std::vector<ListCandidate> candidates;
  // The cap counts ids examined, not candidates found: blank and unknown ids use it up too.
  // Duplicates are kept and do no more than repeat a test.
  for (std::size_t i = 0; i < ids.size() && i < kListPositionCandidates; ++i)
    if (auto candidate = resolve_list_candidate(*db, ids[i])) candidates.push_back(std::move(*candidate));
  if (candidates.empty()) return position_reply(nullptr, nullptr, *total);

  // A filter that is not empty already starts its own WHERE, so a further condition has to join it
  // with AND.
  const std::string_view joiner = where->where.empty() ? " WHERE " : " AND ";
  const auto place = [&](const ListCandidate& candidate) -> std::expected<std::int64_t, std::string> {
    auto index = count_filtered_ahead(*db, *where, joiner, reverse, candidate);
    if (!index) return std::unexpected("Failed to place the message in the filtered list: " + index.error().message);
    return *index;
  };
  // Candidates keep the order of the given ids, so the first one in the list wins. The count of
  // rows ahead is run for that one alone.
  for (const ListCandidate& candidate : candidates) {
    if (!in_list(*db, *where, joiner, candidate)) continue;
    auto index = place(candidate);
    if (!index) return std::unexpected(std::move(index.error()));
    return position_reply(candidate.id, *index, *total);
  }
  // The early return above guarantees a first candidate here. Its own row is not in the list, so
  // the index may equal the total: after all rows of a list of 4 it is 4.
  auto index = place(candidates.front());
  if (!index) return std::unexpected(std::move(index.error()));
  return position_reply(nullptr, *index, *total);
}

}  // namespace zarvo::messages
