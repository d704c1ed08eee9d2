#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::backend_runner {

// Parsing, the questions asked of the back end before a parse, the space
// check, and cancelling back-end work.
void register_backend_runner_commands(shell::CommandTable& table);

}  // namespace zarvo::backend_runner
