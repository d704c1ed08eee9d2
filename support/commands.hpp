#pragma once
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::support {

// The front end's error-log and diagnostic-line commands, and the update
// check, download and installer start.
void register_support_commands(shell::CommandTable& table);

}  // namespace zarvo::support
