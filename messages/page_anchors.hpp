#pragma once
// Every 256th position of a message list in the reader's order, kept for the
// whole process, so that a page deep in the list is read by seeking the
// store's (sent_sort, row_id) index from the nearest kept position before it
// instead of stepping over every message ahead of it. The reader's order is
// the dated messages by (sent_sort, row_id), then the undated ones the same
// way; each run has its own positions. Lists are found again only while the
// store is unchanged (the query cache's key).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/poisonable_mutex.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

inline constexpr std::uint64_t kAnchorStep = 256;

struct ListAnchor {
  std::string sent_sort;
  std::int64_t row_id = 0;
};

// One run of the list: its length and the key at each multiple of the step.
struct AnchoredRun {
  std::uint64_t size = 0;
  std::vector<ListAnchor> anchors;
};

struct ListAnchors {
  AnchoredRun dated, undated;
  std::uint64_t total() const { return dated.size + undated.size; }
};

using ListAnchorsRef = std::shared_ptr<const ListAnchors>;

// The WHERE text behind "FROM messages" that adds `clauses` to `where` (empty
// or " WHERE ..." as the filter builds it).
std::string with_clauses(const std::string& where, const std::vector<std::string>& clauses);

// The clause that picks a run, and the run's order.
std::string run_clause(bool dated);
std::string run_order(bool reverse);

class ListAnchorCache {
 public:
  explicit ListAnchorCache(std::size_t max_entries = 16) : max_entries_(max_entries) {}

  // The anchors of "FROM messages{where}" with `values` bound, in the
  // reader's order (`reverse` for newest first); read from `db` on a miss.
  std::expected<ListAnchorsRef, std::string> anchors(stores::sqlite::Connection& db, const std::string& path,
                                                     const std::string& where, const std::vector<std::string>& values,
                                                     bool reverse);

 private:
  struct Entry {
    std::string key;
    ListAnchorsRef anchors;
  };
  const std::size_t max_entries_;
  sync::PoisonableMutex mutex_;
  std::list<Entry> entries_;  // least recently used first
};

// The process-wide cache of the page reader.
ListAnchorCache& list_anchor_cache();

}  // namespace zarvo::messages
