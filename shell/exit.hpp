#pragma once
// Ending the process: every registered exit step runs (stopping back-end
// children, closing windows), then the process ends with the given code.
#include <functional>

namespace zarvo::shell {

void register_exit_step(std::function<void()> step);
[[noreturn]] void exit_process(int code);

}  // namespace zarvo::shell
