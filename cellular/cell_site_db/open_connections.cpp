#include "cellular/cell_site_db/open_connections.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

std::mutex counts_lock;
std::map<std::string, std::size_t>& counts() {
  // Never destroyed: a job thread may close a connection during exit.
  static auto* all = new std::map<std::string, std::size_t>();
  return *all;
}

// One spelling per folder: absolute, links resolved as far as the folder
// exists, without "." or ".." and without a separator at its end.
std::string folder_key(const fs::path& folder) {
  std::error_code ec;
  fs::path normal = fs::weakly_canonical(folder, ec);
  if (ec) normal = fs::absolute(folder, ec).lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal.string();
}

class Counted {
 public:
  explicit Counted(std::string key) : key_(std::move(key)) {
    std::lock_guard lock(counts_lock);
    ++counts()[key_];
  }
  ~Counted() {
    std::lock_guard lock(counts_lock);
    if (auto found = counts().find(key_); found != counts().end() && --found->second == 0) counts().erase(found);
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  std::string key_;
};

}  // namespace

sql::Result<> count_cell_site_connection(sql::Connection& db, const std::filesystem::path& folder) {
  // SQLite has no close hook of its own in the versions we link; it does
  // destroy a function's state when the connection closes, so the count
  // rides on a function that nothing calls.
  auto counted = std::make_shared<Counted>(folder_key(folder));
  return db.create_scalar_function(
      "zarvo_counted_connection", 0, [counted](sql::FunctionCall& call) { call.result_null(); }, SQLITE_DIRECTONLY);
}

std::size_t open_cell_site_connections(const std::filesystem::path& folder) {
  std::lock_guard lock(counts_lock);
  const auto found = counts().find(folder_key(folder));
  return found == counts().end() ? 0 : found->second;
}

}  // namespace zarvo::cell_site_db
