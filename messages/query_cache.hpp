#pragma once
// The complete ordered list of matching row ids of the last few costly
// queries of SQLite message stores, for the whole process, so that the next
// page of the same list, or its ids, need no new evaluation. An entry is
// found again only while the store file and its write-ahead log are
// unchanged: the key carries a stamp of both.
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

// Shared read-only with every caller; an evicted list lives on while a
// caller holds it.
using RowIdList = std::shared_ptr<const std::vector<std::int64_t>>;

class MessageQueryCache {
 public:
  // At most `max_entries` lists of at most `max_row_ids` row ids in all; a
  // longer list is answered but never kept.
  explicit MessageQueryCache(std::size_t max_entries = 4, std::size_t max_row_ids = 2'000'000)
      : max_entries_(max_entries), max_row_ids_(max_row_ids) {}

  // The row ids of "SELECT row_id FROM messages{where} ORDER BY {order}"
  // with `values` bound, run on `db` on a miss. `db` must have the SQL
  // functions the WHERE text calls registered.
  std::expected<RowIdList, std::string> matching_row_ids(stores::sqlite::Connection& db, const std::string& path,
                                                         const std::string& where,
                                                         const std::vector<std::string>& values,
                                                         const std::string& order);

 private:
  struct Entry {
    std::string key;
    RowIdList row_ids;
  };
  const std::size_t max_entries_;
  const std::size_t max_row_ids_;
  sync::PoisonableMutex mutex_;
  std::list<Entry> entries_;  // least recently used first
};

// The process-wide cache that the page reader and the matching-id reader
// share.
MessageQueryCache& message_query_cache();

inline std::expected<RowIdList, std::string> cached_matching_row_ids(stores::sqlite::Connection& db,
                                                                     const std::string& path, const std::string& where,
                                                                     const std::vector<std::string>& values,
                                                                     const std::string& order) {
  return message_query_cache().matching_row_ids(db, path, where, values, order);
}

// The key of a query's cached answer: the query, its bound values and the
// store's freshness stamp, so that a changed store is never answered from it.
std::string message_query_key(const std::string& path, const std::string& where, const std::vector<std::string>& values,
                              const std::string& order);

// "{store}|{log}|{log header word}": the size, last-write and creation times
// of the store file and of its "-wal" file ("missing" when there is none),
// and the log header's first checksum word ("unreadable" without one).
std::string store_freshness_stamp(const std::string& path);

}  // namespace zarvo::messages
