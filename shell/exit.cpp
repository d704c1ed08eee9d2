#include "shell/exit.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "shell/threads.hpp"

namespace zarvo::shell {

namespace {
std::mutex steps_mutex;
std::vector<std::function<void()>> steps;
}  // namespace

void register_exit_step(std::function<void()> step) {
  std::lock_guard lock(steps_mutex);
  steps.push_back(std::move(step));
}

void exit_process(int code) {
  std::vector<std::function<void()>> to_run;
  {
    std::lock_guard lock(steps_mutex);
    to_run = steps;
  }
  for (const auto& step : to_run) run_guarded("exit", step);
  std::fflush(nullptr);
  // Worker threads may still be running: end without running static
  // destructors underneath them.
  _exit(code);
}

}  // namespace zarvo::shell
