#pragma once
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::support {

// The support commands: the front end's error-log and diagnostic lines, the
// process memory snapshots and the support log bundle.
void register_support_commands(shell::CommandTable& table);

}  // namespace zarvo::support
