#include "stores/sqlite/statement_cache.hpp"

namespace zarvo::stores::sqlite {

StatementCache::Lease::~Lease() {
  if (cache_ == nullptr) return;
  statement_.reset();
  cache_->give_back(std::move(sql_), std::move(statement_));
}

Result<StatementCache::Lease> StatementCache::get(std::string_view sql) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != sql) continue;
    Lease lease(*this, std::move(it->first), std::move(it->second));
    kept_.erase(it);
    return lease;
  }
  auto statement = db_.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return Lease(*this, std::string(sql), std::move(*statement));
}

void StatementCache::give_back(std::string sql, Statement statement) {
  if (capacity_ == 0) return;
  if (kept_.size() >= capacity_) kept_.pop_back();
  kept_.emplace_front(std::move(sql), std::move(statement));
}

}  // namespace zarvo::stores::sqlite
