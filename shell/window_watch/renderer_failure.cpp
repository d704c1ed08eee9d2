#include "shell/window_watch/renderer_failure.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "platform/process/child.hpp"

namespace zarvo::shell {

namespace {
constexpr std::uint64_t kReloadQuietSecs = 30;

constexpr const char* kRestartMessage =
    "Zarvo's display stopped working, and Zarvo has to restart.\n\nA parse that was running has stopped. When Zarvo "
    "opens again it brings back your unsaved workspace, and any parse that finished before this happened.";
constexpr const char* kWithoutGpuNote =
    "\n\nUntil Zarvo is next closed, it will draw its window without the graphics card, which the display problem "
    "came from. Scrolling and maps may be a little slower.";
}  // namespace

std::string display_restart_message(bool without_gpu) {
  return std::string(kRestartMessage) + (without_gpu ? kWithoutGpuNote : "");
}

bool started_without_gpu() {
  const char* value = std::getenv(kBrowserArgumentsVariable);
  if (!value) return false;
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == "--disable-gpu") return true;
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return false;
}

bool relaunch_self(bool without_gpu, const fs::path& executable, std::span<const std::string> arguments) {
  process::SpawnRequest request{executable.string(), {arguments.begin(), arguments.end()}};
  if (without_gpu)
    request.environment = process::apply_environment_changes(
        std::move(request.environment), {{kBrowserArgumentsVariable, kBrowserArgumentsWithoutGpu}});
  return process::spawn_detached(request).has_value();
}

DisplayFailureResponder::DisplayFailureResponder(Hooks hooks) : hooks_(std::move(hooks)) {}

std::string DisplayFailureResponder::on_process_failed(const ProcessFailure& failure) {
  const std::uint64_t now = hooks_.now_secs();
  if (failure.kind == static_cast<std::uint32_t>(ProcessFailureKind::GpuProcessExited)) gpu_failures_.fetch_add(1);
  std::string action;
  if (failure.kind == static_cast<std::uint32_t>(ProcessFailureKind::BrowserProcessExited)) {
    action = "restart";
  } else if (failure.kind == static_cast<std::uint32_t>(ProcessFailureKind::RenderProcessExited) ||
             failure.kind == static_cast<std::uint32_t>(ProcessFailureKind::RenderProcessUnresponsive)) {
    const std::uint64_t since = now > last_reload_secs_ ? now - last_reload_secs_ : 0;
    if (last_reload_secs_ != 0 && since < kReloadQuietSecs) {
      action = "none-reloaded-recently";
    } else {
      last_reload_secs_ = now;
      action = "reload";
    }
  } else {
    action = "none";
  }
  hooks_.write_diagnostic(
      fmt::format(R"({{"phase":"rendererProcessFailed","kind":{},"action":"{}","reason":{},"exitCode":{}}})",
                  failure.kind, action, failure.reason, failure.exit_code));
  if (action == "reload")
    (void)hooks_.reload();
  else if (action == "restart")
    restart_after_display_failure();
  return action;
}

void DisplayFailureResponder::restart_after_display_failure() {
  if (hooks_.exiting()) return;
  if (restart_started_.exchange(true)) return;
  const bool without_gpu = gpu_failures_.load() != 0;
  hooks_.show_warning(display_restart_message(without_gpu));
  hooks_.stop_backend_tasks();
  hooks_.release_single_instance();
  bool relaunched = false;
  if (auto executable = hooks_.executable_path()) relaunched = hooks_.relaunch(without_gpu, *executable);
  hooks_.write_diagnostic(
      fmt::format(R"({{"phase":"restartAfterWebviewLost","relaunched":{},"withoutGpu":{}}})", relaunched, without_gpu));
  hooks_.end_process(0);
}

void DisplayFailureResponder::watch_unavailable() {
  hooks_.write_diagnostic(R"({"phase":"rendererWatchUnavailable"})");
}

}  // namespace zarvo::shell
