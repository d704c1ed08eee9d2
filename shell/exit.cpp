#include "shell/exit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "shell/threads.hpp"

namespace zarvo::shell {

namespace {
std::mutex steps_mutex;
std::vector<std::function<void()>> steps;
bool steps_ran = false;
std::atomic<bool> exiting{false};
}  // namespace

void register_exit_step(std::function<void()> step) {
  std::lock_guard lock(steps_mutex);
  steps.push_back(std::move(step));
}

void run_exit_steps() {
  std::vector<std::function<void()>> to_run;
  {
    std::lock_guard lock(steps_mutex);
    if (steps_ran) return;
    steps_ran = true;
    to_run = steps;
  }
  for (const auto& step : to_run) run_guarded("exit", step);
}

void exit_process(int code) {
  mark_exiting();
  run_exit_steps();
  std::fflush(nullptr);
  // Worker threads may still be running: end without running static
  // destructors underneath them.
  _exit(code);
}

void mark_exiting() { exiting.exchange(true); }

bool is_exiting() { return exiting.load(); }

}  // namespace zarvo::shell
