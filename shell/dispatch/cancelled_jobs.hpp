#pragma once
// The ids of a kind of job whose cancellation was asked for and whose job has
// not ended yet. A job names itself with an id its caller chose, so a cancel
// may arrive before the job has started; the job takes its id out when it
// ends, on every path, so that the next job with that id runs normally.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zarvo::shell {

// The lock is held for one lookup, insertion or removal, never longer.
class CancelledJobs {
 public:
  void add(std::string id);
  bool contains(std::string_view id) const;
  void remove(std::string_view id);

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

}  // namespace zarvo::shell
