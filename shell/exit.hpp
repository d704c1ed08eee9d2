#pragma once
// Ending the process: every registered exit step runs (stopping back-end
// children, closing windows), then the process ends with the given code.
#include <functional>

namespace zarvo::shell {

void register_exit_step(std::function<void()> step);
// Runs the registered steps once; later calls do nothing. The restart path
// runs them before it starts the new copy of the program.
void run_exit_steps();
[[noreturn]] void exit_process(int code);

// Set once the program is on its way out (exit_app, the end of the window
// loop); never cleared. The page watchdog and the restart path stand down.
void mark_exiting();
bool is_exiting();

}  // namespace zarvo::shell
