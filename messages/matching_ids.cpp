/*
 * Counts the messages that pass a filter and collects their ids when the count is within the
 * limit. SQLite stores are answered by a count followed by an ordered query, or, when there is a
 * search text, from a list of matching row ids. JSON-lines stores are answered through a metadata
 * index if it exists and can decide the filter, else by scanning each line. All four ways share
 * the same id rules and the same two reply builders, so they differ in how they find matches and
 * not in the shape of the answer.
 */
#include "messages/matching_ids.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/json_lines.hpp"
#include "messages/message_page.hpp"
#include "messages/query_cache.hpp"
#include "messages/row_filter.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::messages {

namespace {

using Result = std::expected<std::string, std::string>;
using stores::sqlite::Connection;
using stores::sqlite::Value;

// The id column, else a text `id` at the top of the payload. The payload is
// looked into only when it is JSON, and an id that is no text is no id, so
// one odd message cannot fail the whole listing.
constexpr const char* kIdExpression =
    "COALESCE(NULLIF(message_id, ''), CASE WHEN json_valid(payload) AND json_type(payload, '$.id') = 'text' "
    "THEN json_extract(payload, '$.id') END, '')";

// The doubled braces are fmt's escape for a literal brace; the single pair takes the total.
std::string limited_reply(std::uint64_t total) {
  return fmt::format(R"({{"ok":true,"total":{},"ids":[],"limited":true}})", total);
}

// Strict dumping throws on bytes that are not UTF-8, and the catch turns that into an error
// result. The ids arriving here have already been through keep_id, which replaces such bytes.
Result listed_reply(std::uint64_t total, const std::vector<std::string>& ids) {
  std::string list;
  try {
    list = json(ids).dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return std::unexpected(std::string("Failed to serialize matching message IDs: ") + e.what());
  }
  return fmt::format(R"({{"ok":true,"total":{},"ids":{},"limited":false}})", total, list);
}

// An id is listed as the messages are, bytes that are not UTF-8 as U+FFFD.
void keep_id(std::vector<std::string>& ids, std::string_view id) {
  // Trimming serves only the blank test. The id is stored with its spaces, so " spaced " is listed
  // as it is and "  " is left out.
  if (!text::trim_unicode_whitespace(id).empty()) ids.push_back(text::utf8_lossy(id));
}

// The `id` of a store line when it is a text.
void keep_line_id(std::vector<std::string>& ids, std::string_view line) {
  // A line that is no object, or whose id is missing or not a string, adds nothing here. The
  // callers count the match themselves, so the total still includes it.
  const auto message = parse_json(line);
  if (message && message->is_object())
    if (auto id = message->find("id"); id != message->end() && id->is_string())
      keep_id(ids, id->get_ref<const std::string&>());
}

// Takes the ordered row ids of the whole match first and then loads the message ids one row at a
// time. The list's size is the total, so a match over the limit is answered before a single id is
// read.
Result cached_ids(Connection& db, const MatchingIdsRequest& r, const MessageWhere& where) {
  auto row_ids = cached_matching_row_ids(db, r.path, where.where, where.values, message_order_by(r.reverse));
  if (!row_ids) return std::unexpected(std::move(row_ids.error()));
  const auto& list = **row_ids;
  if (list.size() > r.limit) return limited_reply(list.size());
  auto statement = db.prepare(std::string("SELECT ") + kIdExpression + " FROM messages WHERE row_id = ?");
  if (!statement) return std::unexpected("Failed to prepare matching IDs: " + statement.error().message);
  std::vector<std::string> ids;
  for (const std::int64_t row_id : list) {
    // Collecting the failures of one row in a lambda leaves a single place for the reset and the
    // error text.
    auto loaded = [&]() -> stores::sqlite::Result<> {
      if (auto bound = statement->bind_all({row_id}); !bound) return bound;
      auto row = statement->step();
      if (!row) return std::unexpected(std::move(row.error()));
      // A listed row id that no longer finds a row fails the request instead of quietly shortening
      // the ids.
      if (!*row)
        return std::unexpected(stores::sqlite::Error{SQLITE_NOTFOUND, fmt::format("no message has row id {}", row_id)});
      auto id = statement->text_view(0);
      if (!id) return std::unexpected(std::move(id.error()));
      keep_id(ids, *id);
      return {};
    }();
    // The statement is reused for the next row id, and SQLite refuses new values on a stepped
    // statement until it is reset. The id has been copied into `ids` by then.
    statement->reset();
    if (!loaded) return std::unexpected("Failed to load matching ID: " + loaded.error().message);
  }
  return listed_reply(list.size(), ids);
}

// Counts first and reads ids only when the count is within the limit. Both statements use the same
// filter text and bound values, so they select by the same conditions.
Result counted_ids(Connection& db, const MatchingIdsRequest& r, const MessageWhere& where) {
  const std::vector<Value> bound(where.values.begin(), where.values.end());
  auto count = [&]() -> stores::sqlite::Result<std::int64_t> {
    auto statement = db.prepare("SELECT COUNT(*) FROM messages" + where.where);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto done = statement->bind_values(bound); !done) return std::unexpected(std::move(done.error()));
    return statement->single_int64();
  }();
  if (!count) return std::unexpected("Failed to count SQLite messages: " + count.error().message);
  const auto total = static_cast<std::uint64_t>(*count);
  // The test is strictly greater: with a limit of 7, 7 matches are listed and 8 are not. A limit
  // of 0 still gives an unlimited reply when nothing matches.
  if (total > r.limit) return limited_reply(total);

  auto statement = db.prepare(
      fmt::format("SELECT {} FROM messages{} ORDER BY {}", kIdExpression, where.where, message_order_by(r.reverse)));
  if (!statement) return std::unexpected("Failed to prepare SQLite matching ID query: " + statement.error().message);
  if (auto done = statement->bind_values(bound); !done)
    return std::unexpected("Failed to query SQLite matching message IDs: " + done.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite matching message ID: " + row.error().message);
    if (!*row) break;
    auto id = statement->text_view(0);
    if (!id) return std::unexpected("Failed to read SQLite matching message ID: " + id.error().message);
    keep_id(ids, *id);
  }
  return listed_reply(total, ids);
}

// Works in two passes: the index tells which store lines match, then the store is read for the ids
// on those lines. The filter is tested on the index records alone and not repeated on the store
// lines.
Result index_ids(const MatchingIdsRequest& r) {
  auto index = open_json_lines_file(r.metadata_path);
  if (!index) return std::unexpected("Failed to open message metadata index: " + index.error());
  std::uint64_t matched = 0;
  std::unordered_set<std::uint64_t> recorded;
  std::uint64_t last_recorded = 0;
  {
    LineReader reader(index->get());
    // `c` advances for lines that are no record as well, so a record without its own line number
    // stands for the store line at the same position.
    for (std::uint64_t c = 0;; ++c) {
      auto line = reader.next();
      if (!line) break;
      if (!*line) return std::unexpected("Failed to read message metadata index: " + line->error());
      auto row = parse_message_store_index_row(**line);
      if (!row || !index_row_matches_filter(*row, r.filter)) continue;
      // Past the limit the matches are still counted, to keep the total exact, but their line
      // numbers are no longer needed.
      if (++matched > r.limit) continue;
      const std::uint64_t number = row->line.value_or(c);
      recorded.insert(number);
      last_recorded = std::max(last_recorded, number);
    }
  }
  index->reset();
  if (matched > r.limit) return limited_reply(matched);

  // Opened even when no record matched, so a store that cannot be opened is an error and not an
  // empty answer.
  auto store = open_json_lines_file(r.path);
  if (!store) return std::unexpected("Failed to open message store: " + store.error());
  std::vector<std::string> ids;
  if (!recorded.empty()) {
    LineReader reader(store->get());
    // Lines after the last recorded one give nothing, so reading ends there.
    for (std::uint64_t c = 0; c <= last_recorded; ++c) {
      if (!recorded.contains(c)) {
        if (!reader.skip()) break;
        continue;
      }
      auto line = reader.next();
      // A record may name a line beyond the end of the store. It stays in the total but gives no
      // id.
      if (!line) break;
      if (!*line) return std::unexpected("Failed to read message store: " + line->error());
      keep_line_id(ids, **line);
    }
  }
  // The ids were gathered in store order whatever the order of the index records, so reversing
  // them is enough.
  if (r.reverse) std::reverse(ids.begin(), ids.end());
  return listed_reply(matched, ids);
}

// Reads the whole store once, testing the filter on the raw line. Ids are collected only up to the
// limit, and the counting goes on to the end, so the ids gathered so far are dropped if the total
// turns out too large.
Result scanned_ids(const MatchingIdsRequest& r) {
  auto store = open_json_lines_file(r.path);
  if (!store) return std::unexpected("Failed to open message store: " + store.error());
  const RowFilter filter(r.filter);
  std::uint64_t matched = 0;
  std::vector<std::string> ids;
  LineReader reader(store->get());
  for (;;) {
    auto line = reader.next();
    if (!line) break;
    if (!*line) return std::unexpected("Failed to read message store: " + line->error());
    if (!filter.matches(**line)) continue;
    if (++matched <= r.limit) keep_line_id(ids, **line);
  }
  if (matched > r.limit) return limited_reply(matched);
  if (r.reverse) std::reverse(ids.begin(), ids.end());
  return listed_reply(matched, ids);
}

}  // namespace

// An absent limit becomes 500 and a larger one than 5000 is cut, so 10000 gives 5000. An explicit
// 0 stays 0, because the default replaces only an absent value. The index path is trimmed, but the
// store path is kept as it came.
MatchingIdsRequest make_matching_ids_request(std::string path, std::string_view metadata_path,
                                             std::optional<std::uint64_t> limit, bool reverse,
                                             const MessageListFilter& filter) {
  MatchingIdsRequest request;
  request.path = std::move(path);
  request.metadata_path = std::string(text::trim_unicode_whitespace(metadata_path));
  request.limit = std::min(limit.value_or(kDefaultMatchingIds), kMaxMatchingIds);
  request.reverse = reverse;
  request.filter = normalise_message_filter(filter);
  return request;
}

Result read_matching_message_ids(const MatchingIdsRequest& request) {
  return is_sqlite_store_path(request.path) ? read_sqlite_matching_ids(request) : read_json_lines_matching_ids(request);
}

// A search text sends the request to the row-id list; filters without one are counted and queried
// directly.
Result read_sqlite_matching_ids(const MatchingIdsRequest& request) {
  auto db = stores::open_case_store(request.path, "messages");
  if (!db) return std::unexpected(std::move(db.error()));
  auto where = build_message_where(*db, request.filter);
  if (!where) return std::unexpected(std::move(where.error()));
  return request.filter.search.empty() ? counted_ids(*db, request, *where) : cached_ids(*db, request, *where);
}

// An index path that names nothing falls back to the scan. One that exists but cannot be opened is
// reported as an error by index_ids, with no fallback.
Result read_json_lines_matching_ids(const MatchingIdsRequest& request) {
  const bool indexed =
      !request.metadata_path.empty() && path_names_entry(request.metadata_path) && index_can_answer(request.filter);
  return indexed ? index_ids(request) : scanned_ids(request);
}

}  // namespace zarvo::messages
