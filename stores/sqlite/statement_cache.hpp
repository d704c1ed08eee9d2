#pragma once
// Prepared statements kept by their SQL text for one connection, so that a
// text run again and again (one per record, one per place) is compiled once.
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/statement.hpp"

namespace zarvo::stores::sqlite {

class StatementCache {
 public:
  // A statement lent out by the cache. While it is lent the cache holds no
  // copy, so the same text may be lent twice at once (each gets its own
  // statement). Giving it back resets it, so that no read stays open on the
  // connection between uses, and keeps it for the next caller.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)),
          sql_(std::move(other.sql_)),
          statement_(std::move(other.statement_)) {}
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Statement& operator*() { return statement_; }
    Statement* operator->() { return &statement_; }

   private:
    friend class StatementCache;
    Lease(StatementCache& cache, std::string sql, Statement statement)
        : cache_(&cache), sql_(std::move(sql)), statement_(std::move(statement)) {}
    StatementCache* cache_;
    std::string sql_;
    Statement statement_;
  };

  // The cache must not outlive `db`, and the leases must not outlive it.
  explicit StatementCache(Connection& db, std::size_t capacity = 16) : db_(db), capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement for `sql`, prepared on first use (Connection::prepare's
  // rules and errors).
  Result<Lease> get(std::string_view sql);

  // How many statements wait in the cache (not those lent out).
  std::size_t size() const { return kept_.size(); }

 private:
  void give_back(std::string sql, Statement statement);

  Connection& db_;
  std::size_t capacity_;
  // Most recently given back first; the last one is dropped when full.
  std::list<std::pair<std::string, Statement>> kept_;
};

}  // namespace zarvo::stores::sqlite
