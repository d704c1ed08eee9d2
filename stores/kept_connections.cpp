#include "stores/kept_connections.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace zarvo::stores {

namespace fs = std::filesystem;

StoreStamp store_stamp(const std::string& path) { return {file_version(path), file_version(path + "-wal")}; }

KeptConnection::~KeptConnection() {
  if (is_open() && keeper_) keeper_->give_back(path_, stamp_, std::move(*this));
}

std::expected<KeptConnection, std::string> KeptConnections::take(const std::string& path, const Opener& open) {
  std::vector<Idle> stale;  // closed once the lock is let go
  std::optional<sqlite::Connection> found;
  StoreStamp stamp;
  {
    const std::lock_guard held(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      StoreStamp now = store_stamp(it->path);
      if (now != it->stamp || !now.file) {
        stale.push_back(std::move(*it));
        it = idle_.erase(it);
      } else if (!found && it->path == path) {
        found = std::move(it->db);
        stamp = std::move(now);
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (found) return KeptConnection(std::move(*found), this, path, std::move(stamp));
  // Stamped before it opens, so that a change while it opens is a change
  // while it is out.
  stamp = store_stamp(path);
  auto opened = open();
  if (!opened) return std::unexpected(std::move(opened.error()));
  return KeptConnection(std::move(*opened), this, path, std::move(stamp));
}

void KeptConnections::give_back(const std::string& path, const StoreStamp& stamp, sqlite::Connection db) {
  if (!db.autocommit() || sqlite3_next_stmt(db.handle(), nullptr) != nullptr) return;
  if (!stamp.file || store_stamp(path) != stamp) return;
  std::optional<Idle> evicted;
  const std::lock_guard held(mutex_);
  if (idle_.size() >= max_idle_) {
    evicted.emplace(std::move(idle_.front()));
    idle_.pop_front();
  }
  idle_.push_back({path, stamp, std::move(db)});
}

void KeptConnections::close_under(const fs::path& path) {
  const fs::path under = path.lexically_normal();
  std::vector<Idle> closing;
  const std::lock_guard held(mutex_);
  for (auto it = idle_.begin(); it != idle_.end();) {
    const fs::path kept = fs::path(it->path).lexically_normal();
    const auto [end, rest] = std::mismatch(under.begin(), under.end(), kept.begin(), kept.end());
    // An empty last component is the trailing "/" of a folder.
    if (end == under.end() || (std::next(end) == under.end() && end->empty())) {
      closing.push_back(std::move(*it));
      it = idle_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t KeptConnections::idle_count() {
  const std::lock_guard held(mutex_);
  return idle_.size();
}

KeptConnections& kept_connections() {
  static KeptConnections keeper;
  return keeper;
}

}  // namespace zarvo::stores
