/*
 * Scans the filtered message list in the reader's order and notes the sort key and row id at
 * regular steps, along with the number of rows. The list is read as two runs, dated and then
 * undated, each by its own query built from the clause and order helpers here. The results are
 * kept in a cache behind a mutex, which drops the least recently used entry when it is full.
 */
#include "messages/page_anchors.hpp"

#include <fmt/format.h>

#include "messages/query_cache.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;

std::expected<AnchoredRun, std::string> read_run(Connection& db, const std::string& where,
                                                 const std::vector<std::string>& values, bool dated, bool reverse) {
  // The added clause has no placeholders, so `values` has to fit those of `where` alone.
  auto statement = db.prepare(fmt::format("SELECT sent_sort, row_id FROM messages{} ORDER BY {}",
                                          with_clauses(where, {run_clause(dated)}), run_order(reverse)));
  if (!statement) return std::unexpected("Failed to prepare SQLite message query: " + statement.error().message);
  std::vector<stores::sqlite::Value> bound(values.begin(), values.end());
  if (auto done = statement->bind_values(bound); !done)
    return std::unexpected("Failed to query SQLite messages: " + done.error().message);
  AnchoredRun run;
  // The size grows for skipped rows too, so it ends as the full row count. Row 0 is an anchor
  // whenever the run has rows; with a step of 100, 250 rows would give anchors at 0, 100 and 200.
  for (;; ++run.size) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite message: " + row.error().message);
    if (!*row) return run;
    if (run.size % kAnchorStep != 0) continue;
    auto row_id = statement->integer(1);
    if (!row_id) return std::unexpected("Failed to read SQLite message: " + row_id.error().message);
    run.anchors.push_back({std::string(statement->column_text(0)), *row_id});
  }
}

}  // namespace

std::string with_clauses(const std::string& where, const std::vector<std::string>& clauses) {
  std::string out;
  constexpr std::string_view kWhere = " WHERE ";
  // `where` is either empty or starts with exactly this word and its spaces. The parentheses keep
  // an OR inside the filter: " WHERE a OR b" with clause c becomes " WHERE (a OR b) AND (c)".
  if (where.starts_with(kWhere)) out = fmt::format(" WHERE ({})", std::string_view(where).substr(kWhere.size()));
  for (const std::string& clause : clauses) out += fmt::format("{}({})", out.empty() ? " WHERE " : " AND ", clause);
  return out;
}

// A NULL key would satisfy neither clause and drop out of both runs, so rows must be keyed
// beforehand.
std::string run_clause(bool dated) { return dated ? "sent_sort NOT IN ('', '!')" : "sent_sort IN ('', '!')"; }

// The row id settles equal keys, and both columns turn together, so one direction mirrors the
// other within a run.
std::string run_order(bool reverse) { return reverse ? "sent_sort DESC, row_id DESC" : "sent_sort ASC, row_id ASC"; }

std::expected<ListAnchorsRef, std::string> ListAnchorCache::anchors(Connection& db, const std::string& path,
                                                                    const std::string& where,
                                                                    const std::vector<std::string>& values,
                                                                    bool reverse) {
  // The direction belongs in the key because steps are counted from the other end: of 4 rows at a
  // step of 2, forward notes the first and third, reverse the fourth and second.
  const std::string key = "anchors-v1|" + message_query_key(path, where, values, reverse ? "reverse" : "forward");
  {
    // The lock ends with this block, so scanning the store does not hold up other callers.
    auto guard = mutex_.lock();
    if (!guard) return std::unexpected("Message page cache lock failed");
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      // Moving a hit to the back keeps the front the least recently used.
      entries_.splice(entries_.end(), entries_, it);
      return entries_.back().anchors;
    }
  }

  ListAnchors found;
  for (bool dated : {true, false}) {
    auto run = read_run(db, where, values, dated, reverse);
    if (!run) return std::unexpected(std::move(run.error()));
    (dated ? found.dated : found.undated) = std::move(*run);
  }
  // Shared ownership lets a caller go on using its anchors after the entry is dropped.
  auto anchors = std::make_shared<const ListAnchors>(std::move(found));

  auto guard = mutex_.lock();
  if (!guard) return std::unexpected("Message page cache lock failed");
  while (!entries_.empty() && entries_.size() >= max_entries_) entries_.pop_front();
  entries_.push_back({key, anchors});
  return ListAnchorsRef(anchors);
}

ListAnchorCache& list_anchor_cache() {
  static ListAnchorCache cache;
  return cache;
}

}  // namespace zarvo::messages
