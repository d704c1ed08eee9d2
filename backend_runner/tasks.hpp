#pragma once
// The back-end children that are running, by kind ("parse", "export",
// "tower-dump"), so that work of a kind can be asked about, cancelled, and
// stopped before the program exits or relaunches.
//
// Cancelling sets the run's flag, so it reports "Operation canceled." once its
// child has ended, and kills the child's whole process group. It never removes
// an entry: each run removes its own when its child has ended.
#include <sys/types.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zarvo::backend_runner {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Whether a task of `kind` runs; the empty kind asks about any task.
bool backend_task_running(std::string_view kind);

// Cancels the oldest task of `kind`: true when one was there, false when none
// was (or its process was already gone), or "Failed to cancel {} task: {}".
std::expected<bool, std::string> cancel_backend_task(std::string_view kind);

// Cancels every task; for the exit and relaunch paths.
void stop_all_backend_tasks();

// The runner's side.
void register_backend_task(std::string kind, CancelFlag cancel, pid_t pid);
// Removes every entry of that process.
void unregister_backend_task(pid_t pid);
// Takes every "parse" task out of the registry and cancels it: a new parse
// replaces the earlier ones.
void cancel_parse_predecessors();

// A step of a kind's work that the program does itself once the child has
// ended (a parse's preparation of the stores it wrote), registered while the
// object lives: cancelling the kind, a new parse or the exit path set its
// flag, which the step asks; there is no process to kill.
class OwnTaskStep {
 public:
  explicit OwnTaskStep(std::string kind);
  ~OwnTaskStep();
  OwnTaskStep(const OwnTaskStep&) = delete;
  OwnTaskStep& operator=(const OwnTaskStep&) = delete;

  bool cancelled() const { return cancel_->load(); }

 private:
  CancelFlag cancel_;
};

}  // namespace zarvo::backend_runner
