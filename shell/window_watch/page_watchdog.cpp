#include "shell/window_watch/page_watchdog.hpp"

#include <thread>

#include <fmt/format.h>

#include "shell/folders/app_dirs.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/logs/logs.hpp"
#include "shell/dispatch/threads.hpp"

namespace zarvo::shell {

namespace {
constexpr std::uint64_t kLeavingIgnoredAfterArmingMs = 2000;
constexpr std::uint64_t kWaitBeforeReloadMs = 30000;
constexpr std::uint32_t kMaxReloads = 3;

constexpr std::string_view kArmingMarker = R"("phase":"mainThreadWatchArmed")";
constexpr std::string_view kLeavingMarker = R"("phase":"pageLeaving")";
constexpr std::string_view kNotPersistedMarker = R"("persisted":false)";
}  // namespace

PageWatchState& page_watch_state() {
  static PageWatchState state;
  return state;
}

std::uint64_t watchdog_now_ms() {
  const std::uint64_t now = now_unix_ms();
  return now == 0 ? 1 : now;
}

std::expected<void, std::string> write_frontend_diagnostic(std::string line) {
  return write_frontend_diagnostic_at(std::move(line), watchdog_now_ms());
}

std::expected<void, std::string> write_frontend_diagnostic_at(std::string line, std::uint64_t now_ms) {
  // One line of the log per call: a raw line break would start a line of its
  // own that reads as a stamped record of the program. The page's one-line
  // JSON never holds them raw, so the escapes read back as they were meant.
  if (line.find_first_of("\r\n") != std::string::npos) {
    std::string escaped;
    escaped.reserve(line.size() + 8);
    for (char c : line) {
      if (c == '\r')
        escaped += "\\r";
      else if (c == '\n')
        escaped += "\\n";
      else
        escaped.push_back(c);
    }
    line = std::move(escaped);
  }
  auto& state = page_watch_state();
  if (line.find(kArmingMarker) != std::string::npos) {
    state.watch_armed_at_ms.store(now_ms);
    state.page_leaving_at_ms.store(0);
    state.page_reload_attempts.store(0);
  } else if (line.find(kLeavingMarker) != std::string::npos && line.find(kNotPersistedMarker) != std::string::npos) {
    const std::uint64_t armed = state.watch_armed_at_ms.load();
    const std::uint64_t since = now_ms > armed ? now_ms - armed : 0;
    if (armed == 0 || since > kLeavingIgnoredAfterArmingMs) state.page_leaving_at_ms.store(now_ms);
  }
  if (auto written = append_log_line(kDiagnosticsLog, line); !written)
    return std::unexpected("Failed to write frontend diagnostic log: " + written.error());
  return {};
}

std::optional<std::string> page_watchdog_tick(std::uint64_t now_ms, const std::function<bool()>& reload) {
  auto& state = page_watch_state();
  const std::uint64_t leaving = state.page_leaving_at_ms.load();
  const std::uint64_t waited = now_ms > leaving ? now_ms - leaving : 0;
  if (leaving == 0 || waited < kWaitBeforeReloadMs) return std::nullopt;
  const std::uint32_t attempt = state.page_reload_attempts.fetch_add(1) + 1;
  std::string action;
  if (attempt > kMaxReloads) {
    state.page_leaving_at_ms.store(0);
    action = "gaveUp";
  } else {
    state.page_leaving_at_ms.store(now_ms);
    action = reload() ? "reload" : "reloadFailed";
  }
  (void)write_frontend_diagnostic_at(
      fmt::format(R"({{"phase":"pageNeverArrived","waitedSecs":{},"attempt":{},"action":"{}"}})", waited / 1000,
                  attempt, action),
      now_ms);
  return action;
}

void run_page_watchdog(const std::function<bool()>& reload, const WatchdogClock& clock) {
  for (;;) {
    clock.sleep(std::chrono::milliseconds(kWatchdogPeriodMs));
    if (clock.exiting()) return;
    (void)page_watchdog_tick(clock.now_ms(), reload);
  }
}

void start_page_watchdog(std::function<bool()> reload) {
  spawn_named_thread("page-watchdog", [reload = std::move(reload)] {
    run_page_watchdog(reload,
                      WatchdogClock{[](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                                    watchdog_now_ms, is_exiting});
  });
}

}  // namespace zarvo::shell
