#include "shell/dispatch/cancelled_jobs.hpp"

namespace zarvo::shell {

void CancelledJobs::add(std::string id) {
  std::lock_guard lock(mutex_);
  ids_.insert(std::move(id));
}

bool CancelledJobs::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

void CancelledJobs::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(id); it != ids_.end()) ids_.erase(it);
}

}  // namespace zarvo::shell
