/*
 * Reads one page of a filtered, ordered message list and writes the reply as JSON text. A path
 * ending in ".sqlite" is read here; any other goes to the JSON-lines reader. For SQLite the filter
 * becomes a where clause, and then one of two ways is taken: a slice of the cached list of
 * matching row ids, or a read that starts at a cached anchor near the offset. Both put dated
 * messages before undated ones and report the length of the whole list, so a caller sees no
 * difference.
 */
#include "messages/message_page.hpp"

#include <vector>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/list_payload.hpp"
#include "messages/page_anchors.hpp"
#include "messages/query_cache.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Value;

std::string page_reply(std::uint64_t offset, std::uint64_t total, const std::string& messages) {
  // Doubled braces stand for single ones in a format string. `messages` is inserted as it is, so
  // it must already be comma-joined JSON.
  return fmt::format(R"({{"ok":true,"offset":{},"total":{},"messages":[{}]}})", offset, total, messages);
}

void add_message(std::string& messages, std::string_view payload, std::int64_t row_id) {
  // The empty text marks the first entry, so one string can be carried over from the dated to the
  // undated run and still get its comma.
  if (!messages.empty()) messages += ',';
  append_list_entry(messages, slim_message_for_list(payload, static_cast<std::uint64_t>(row_id)));
}

// Filters by app, thread, dates, direction or missing content alone take the anchored way instead.
bool needs_row_id_list(const NormalisedMessageFilter& f) {
  return !f.search.empty() || !f.author.empty() || !f.excluded_sections.empty() || !f.included_categories.empty();
}

std::expected<std::string, std::string> cached_page(Connection& db, const MessagePageRequest& request,
                                                    const MessageWhere& where) {
  // The ids are asked for in list order, so a page is simply a slice of them.
  auto row_ids =
      cached_matching_row_ids(db, request.path, where.where, where.values, message_order_by(request.reverse));
  if (!row_ids) return std::unexpected(std::move(row_ids.error()));
  auto statement = db.prepare("SELECT payload FROM messages WHERE row_id = ?");
  if (!statement) return std::unexpected("Failed to prepare result page: " + statement.error().message);

  const auto& ids = **row_ids;
  std::string messages;
  // An offset past the end gives an empty page with the true total. Capping the limit by what is
  // left also keeps the sum from overflowing: with 1030 ids, offset 1000 and limit 500, the end is
  // 1000 + 30.
  const std::uint64_t start = std::min<std::uint64_t>(request.offset, ids.size());
  const std::uint64_t end = start + std::min<std::uint64_t>(request.limit, ids.size() - start);
  for (std::uint64_t i = start; i < end; ++i) {
    const std::int64_t row_id = ids[i];
    // Failures are gathered in a lambda so that the reset below runs on every path. The payload is
    // a view into the statement's row and has to be used before that reset.
    auto loaded = [&]() -> stores::sqlite::Result<> {
      if (auto bound = statement->bind_all({row_id}); !bound) return bound;
      auto row = statement->step();
      if (!row) return std::unexpected(std::move(row.error()));
      // A listed id whose row is not found fails the page; skipping it would make the page shorter
      // than the total implies.
      if (!*row)
        return std::unexpected(stores::sqlite::Error{SQLITE_NOTFOUND, fmt::format("no message has row id {}", row_id)});
      auto payload = statement->text_view(0);
      if (!payload) return std::unexpected(std::move(payload.error()));
      add_message(messages, *payload, row_id);
      return {};
    }();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    statement->reset();
    if (!loaded) return std::unexpected("Failed to load search result: " + loaded.error().message);
  }
  return page_reply(request.offset, ids.size(), messages);
}

// Appends up to `want` messages of one run from its `position` on: the
// nearest kept key at or before the position is sought in the index and at
// most a step of messages is passed over, so a page costs the same at every
// depth. Only the window's payloads are read.
stores::sqlite::Result<std::uint64_t> read_run_window(Connection& db, const MessageWhere& where, bool dated,
                                                      bool reverse, const AnchoredRun& run, std::uint64_t position,
                                                      std::uint64_t want, std::string& messages) {
  // The quotient picks the anchor and the remainder becomes the OFFSET: if the step were 100,
  // position 250 would use anchor 2 and pass over 50. `position` must be below the run's size,
  // which anchored_page sees to.
  const ListAnchor& anchor = run.anchors[position / kAnchorStep];
  const std::string order = run_order(reverse);
  // The pair is compared by sort key first and row id second, as in the order itself. Equality is
  // included because the anchor is the first message of its step.
  const std::string seek = reverse ? "(sent_sort, row_id) <= (?, ?)" : "(sent_sort, row_id) >= (?, ?)";
  // The inner query settles the window by row id; the outer one fetches the payloads and must sort
  // again, since IN keeps no order.
  auto statement =
      db.prepare(fmt::format("SELECT row_id, payload FROM messages WHERE row_id IN "
                             "(SELECT row_id FROM messages{0} ORDER BY {1} LIMIT ? OFFSET ?) ORDER BY {1}",
                             with_clauses(where.where, {run_clause(dated), seek}), order));
  if (!statement) return std::unexpected(std::move(statement.error()));
  // Values are bound by position: the filter's own, the anchor's key and row id, then LIMIT and
  // OFFSET.
  std::vector<Value> bound(where.values.begin(), where.values.end());
  bound.emplace_back(std::string_view(anchor.sent_sort));
  bound.emplace_back(anchor.row_id);
  bound.emplace_back(static_cast<std::int64_t>(want));
  bound.emplace_back(static_cast<std::int64_t>(position % kAnchorStep));
  if (auto done = statement->bind_values(bound); !done) return std::unexpected(std::move(done.error()));
  std::uint64_t added = 0;
  for (;; ++added) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return added;
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected(std::move(row_id.error()));
    auto payload = statement->text_view(1);
    if (!payload) return std::unexpected(std::move(payload.error()));
    add_message(messages, *payload, *row_id);
  }
}

std::expected<std::string, std::string> anchored_page(Connection& db, const MessagePageRequest& request,
                                                      const MessageWhere& where) {
  auto anchors = list_anchor_cache().anchors(db, request.path, where.where, where.values, request.reverse);
  if (!anchors) return std::unexpected(std::move(anchors.error()));
  const ListAnchors& list = **anchors;

  std::string messages;
  std::uint64_t position = request.offset;
  std::uint64_t want = request.limit;
  // Dated messages come first in either direction; `reverse` only turns the order inside a run.
  for (bool dated : {true, false}) {
    const AnchoredRun& run = dated ? list.dated : list.undated;
    if (want == 0) break;
    // `position` counts from the start of the current run. With 120 dated messages, offset 130
    // skips them and becomes position 10 among the undated. An empty run is skipped here too, so
    // its anchors are not indexed.
    if (position >= run.size) {
      position -= run.size;
      continue;
    }
    // A page may cross from one run to the next. With 120 dated and 30 undated messages, offset
    // 110 and limit 50 read 10 dated ones, then all 30 undated from position 0.
    auto added = read_run_window(db, where, dated, request.reverse, run, position, std::min(want, run.size - position),
                                 messages);
    if (!added) return std::unexpected("Failed to read SQLite message: " + added.error().message);
    // The minimum keeps the unsigned count from wrapping below zero.
    want -= std::min(want, *added);
    position = 0;
  }
  return page_reply(request.offset, list.total(), messages);
}

}  // namespace

MessagePageRequest make_message_page_request(std::string path, std::string_view metadata_path, std::uint64_t offset,
                                             std::uint64_t limit, bool reverse, std::optional<std::uint64_t> total,
                                             const MessageListFilter& filter) {
  MessagePageRequest request;
  request.path = std::move(path);
  request.metadata_path = std::string(text::trim_unicode_whitespace(metadata_path));
  request.offset = offset;
  // A larger limit is lowered without an error, so a caller may get fewer messages than it asked
  // for.
  request.limit = std::min(limit, kMaxPageMessages);
  request.reverse = reverse;
  request.total = total;
  request.filter = normalise_message_filter(filter);
  return request;
}

bool is_sqlite_store_path(std::string_view path) { return text::ascii_lower(path).ends_with(".sqlite"); }

std::string message_order_by(bool reverse) {
  // The CASE key stays ascending in both directions, which keeps rows with '' or '!' as sort key
  // at the end. The row id settles equal sort keys, so neighbouring pages neither repeat nor miss
  // a message.
  return reverse ? "CASE WHEN sent_sort IN ('', '!') THEN 1 ELSE 0 END ASC, sent_sort DESC, row_id DESC"
                 : "CASE WHEN sent_sort IN ('', '!') THEN 1 ELSE 0 END ASC, sent_sort ASC, row_id ASC";
}

std::expected<std::string, std::string> read_message_page(const MessagePageRequest& request) {
  return is_sqlite_store_path(request.path) ? read_sqlite_message_page(request) : read_json_lines_message_page(request);
}

std::expected<std::string, std::string> read_sqlite_message_page(const MessagePageRequest& request) {
  auto db = stores::open_case_store(request.path, "messages");
  if (!db) return std::unexpected(std::move(db.error()));
  auto where = build_message_where(*db, request.filter);
  if (!where) return std::unexpected(std::move(where.error()));
  // Both ways get the same where clause and differ only in how they find the window.
  return needs_row_id_list(request.filter) ? cached_page(*db, request, *where) : anchored_page(*db, request, *where);
}

}  // namespace zarvo::messages
