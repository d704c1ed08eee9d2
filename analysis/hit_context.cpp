/*
 * Reads the stored record behind a search hit and, for a message, its neighbours in the same
 * thread. read_hit_context opens the store read-only and fetches the target by row_id; for "ip"
 * and "email" that is all. Otherwise it reads the target's thread and sort key, then runs one
 * query for each side of it. Payloads pass through parse_payload, and written_context turns the
 * result into the reply's JSON.
 */
#include <string>
#include <utility>
#include <vector>

#include "analysis/content_search.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;

// A payload as JSON; bytes that are not UTF-8 read as U+FFFD, as every
// message reader of the program shows them.
template <class Json>
std::optional<Json> parse_payload(std::string_view stored) {
  // Holds the repaired text when bytes had to be replaced. The view may point into it, so it has
  // to outlive the parse.
  std::string storage;
  const std::string_view text = text::utf8_lossy_view(stored, storage);
  // Both branches use the same depth limit; they differ in the type built, and the ordered one
  // keeps the keys as stored.
  if constexpr (std::is_same_v<Json, json>)
    return parse_json(text, kStoredJsonDepth);
  else
    return parse_ordered_json(text, kStoredJsonDepth);
}

std::string error_text(const sqlite::Error& error) { return error.message; }

// The payload of the one row a target statement names; none for no row or a
// payload that is not JSON.
std::expected<std::optional<ordered_json>, std::string> read_payload_by_row(sqlite::Connection& db,
                                                                            std::string_view sql, std::int64_t row_id) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(error_text(statement.error()));
  if (auto bound = statement->bind(1, row_id); !bound) return std::unexpected(error_text(bound.error()));
  auto more = statement->step();
  if (!more) return std::unexpected(error_text(more.error()));
  // No row is not an error here; the caller decides whether it is one.
  if (!*more) return std::nullopt;
  auto payload = statement->text_view(0);
  if (!payload) return std::unexpected(error_text(payload.error()));
  // Parsed while the statement is still alive, since the view points into its current row. Text
  // that is no JSON gives an empty result, the same as a missing row.
  return parse_payload<ordered_json>(*payload);
}

// The neighbours one statement gives, in its order; rows whose payload is
// not a JSON text are left out, and a failure while stepping ends the list.
std::expected<std::vector<ordered_json>, std::string> read_thread_neighbours(sqlite::Connection& db,
                                                                             std::string_view sql,
                                                                             const std::string& thread_id,
                                                                             const std::string& sent_sort,
                                                                             std::int64_t row_id, std::uint64_t limit) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(error_text(statement.error()));
  // Both neighbour queries number their parameters alike: thread, sort key, row id, limit.
  auto bound = statement->bind_all(
      {std::string_view(thread_id), std::string_view(sent_sort), row_id, static_cast<std::int64_t>(limit)});
  if (!bound) return std::unexpected(error_text(bound.error()));
  std::vector<ordered_json> out;
  while (true) {
    auto more = statement->step();
    if (!more || !*more) return out;
    auto payload = statement->text_view(0);
    // A payload that cannot be read as text is skipped here, whereas for the target it is an
    // error.
    if (!payload) continue;
    // The SQL limit has already counted the rows dropped here, so with a limit of 3 and one
    // unreadable payload the list has 2.
    if (auto parsed = parse_payload<ordered_json>(*payload)) out.push_back(std::move(*parsed));
  }
}

}  // namespace

std::optional<json> parse_stored_payload(std::string_view stored) { return parse_payload<json>(stored); }

std::optional<ordered_json> parse_stored_ordered_payload(std::string_view stored) {
  return parse_payload<ordered_json>(stored);
}

shell::WrittenJson written_context(const HitContext& context) {
  ordered_json out = ordered_json::object();
  out["before"] = context.before;
  // Written as null when there is no target, so the key is present either way.
  out["target"] = context.target ? *context.target : ordered_json(nullptr);
  out["after"] = context.after;
  return shell::written_json(out);
}

std::expected<HitContext, std::string> read_hit_context(std::string_view kind, const std::string& path,
                                                        std::int64_t row_id, std::uint64_t around) {
  auto db = open_store_read_only(path);
  if (!db) return std::unexpected(std::move(db.error()));
  HitContext context;
  // Any other kind is read as a message. For these two a missing row is a success with an empty
  // target.
  if (kind == "ip" || kind == "email") {
    auto target = read_payload_by_row(
        *db,
        kind == "ip" ? "SELECT payload FROM ip_logs WHERE row_id = ?1" : "SELECT payload FROM emails WHERE row_id = ?1",
        row_id);
    if (!target) return std::unexpected(std::move(target.error()));
    context.target = std::move(*target);
    return context;
  }

  auto target = read_payload_by_row(*db, "SELECT payload FROM messages WHERE row_id = ?1", row_id);
  if (!target) return std::unexpected(std::move(target.error()));
  context.target = std::move(*target);

  auto position = db->prepare("SELECT thread_id, sent_sort FROM messages WHERE row_id = ?1");
  if (!position) return std::unexpected(error_text(position.error()));
  if (auto bound = position->bind(1, row_id); !bound) return std::unexpected(error_text(bound.error()));
  auto found = position->step();
  if (!found) return std::unexpected(error_text(found.error()));
  // For a message, unlike the other kinds, a missing row is an error, as there is no position to
  // search around.
  if (!*found) return std::unexpected(std::string("Query returned no rows"));
  // A message without a thread may hold NULL there; it shares the thread ''.
  auto thread_id = position->column_is_null(0) ? sqlite::Result<std::string>("") : position->text(0);
  if (!thread_id) return std::unexpected(error_text(thread_id.error()));
  auto sent_sort = position->text(1);
  if (!sent_sort) return std::unexpected(error_text(sent_sort.error()));

  // Sorted descending so that the limit keeps the rows nearest the target; ascending, it would
  // keep the oldest of the thread. Equal sort keys are split by row_id, so a row falls on one side
  // only and the target on neither.
  auto before =
      read_thread_neighbours(*db,
                             "SELECT payload FROM messages WHERE IFNULL(thread_id, '') = ?1 AND (sent_sort < ?2 "
                             "OR (sent_sort = ?2 AND row_id < ?3)) ORDER BY sent_sort DESC, row_id DESC LIMIT ?4",
                             *thread_id, *sent_sort, row_id, around);
  if (!before) return std::unexpected(std::move(before.error()));
  // Reversed back to reading order: with keys 10, 20, 30 before the target and around = 2, the
  // query gives 30, 20 and the list becomes 20, 30.
  context.before.assign(std::make_move_iterator(before->rbegin()), std::make_move_iterator(before->rend()));
  // Ascending order already starts with the nearest row, so this list is kept as it comes.
  auto after =
      read_thread_neighbours(*db,
                             "SELECT payload FROM messages WHERE IFNULL(thread_id, '') = ?1 AND (sent_sort > ?2 "
                             "OR (sent_sort = ?2 AND row_id > ?3)) ORDER BY sent_sort ASC, row_id ASC LIMIT ?4",
                             *thread_id, *sent_sort, row_id, around);
  if (!after) return std::unexpected(std::move(after.error()));
  context.after = std::move(*after);
  return context;
}

}  // namespace zarvo::analysis
