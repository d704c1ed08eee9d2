#include "backend_runner/tasks.hpp"

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/process/child.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::backend_runner {

namespace {
struct BackendTask {
  std::string kind;
  CancelFlag cancel;
  pid_t pid;  // 0 for a step the program does itself

  // Sets the flag and ends the task's process group, if it has one.
  std::expected<void, std::string> stop() const {
    cancel->exchange(true);
    if (pid <= 0) return {};
    return process::kill_group(pid);
  }
};

// In order of registration. Killing under this lock is safe and quick: a
// kill only reaches a group whose leader the run has not reaped yet.
std::mutex registry_mutex;
std::vector<BackendTask> registry;
}  // namespace

void register_backend_task(std::string kind, CancelFlag cancel, pid_t pid) {
  std::lock_guard lock(registry_mutex);
  registry.push_back(BackendTask{std::move(kind), std::move(cancel), pid});
}

void unregister_backend_task(pid_t pid) {
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [pid](const BackendTask& task) { return task.pid == pid; });
}

void cancel_parse_predecessors() {
  std::vector<BackendTask> taken;
  {
    std::lock_guard lock(registry_mutex);
    std::erase_if(registry, [&](BackendTask& task) {
      if (task.kind != "parse") return false;
      taken.push_back(std::move(task));
      return true;
    });
  }
  for (const auto& task : taken) (void)task.stop();
}

bool backend_task_running(std::string_view kind) {
  std::lock_guard lock(registry_mutex);
  if (registry.empty()) return false;
  if (kind.empty()) return true;
  for (const auto& task : registry)
    if (task.kind == kind) return true;
  return false;
}

std::expected<bool, std::string> cancel_backend_task(std::string_view kind) {
  std::lock_guard lock(registry_mutex);
  for (const auto& task : registry) {
    if (task.kind != kind) continue;
    auto killed = task.stop();
    if (killed) return true;
    // Its process is gone already: nothing was left to cancel.
    if (text::ascii_lower(killed.error()).find("no such process") != std::string::npos) return false;
    return std::unexpected(fmt::format("Failed to cancel {} task: {}", kind, killed.error()));
  }
  return false;
}

void stop_all_backend_tasks() {
  std::lock_guard lock(registry_mutex);
  for (const auto& task : registry) (void)task.stop();
}

OwnTaskStep::OwnTaskStep(std::string kind) : cancel_(std::make_shared<std::atomic<bool>>(false)) {
  std::lock_guard lock(registry_mutex);
  registry.push_back(BackendTask{std::move(kind), cancel_, 0});
}

OwnTaskStep::~OwnTaskStep() {
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [this](const BackendTask& task) { return task.cancel == cancel_; });
}

}  // namespace zarvo::backend_runner
