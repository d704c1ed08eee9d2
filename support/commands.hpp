#pragma once
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::support {

// The support commands: the front end's error-log and diagnostic lines, the
// process memory snapshots, the support log bundle, and the update check,
// download and installer start.
void register_support_commands(shell::CommandTable& table);

}  // namespace zarvo::support
