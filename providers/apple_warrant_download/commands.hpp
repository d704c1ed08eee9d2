#pragma once
// The Apple download's commands.
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::providers {

void register_apple_download_commands(shell::CommandTable& table);

}  // namespace zarvo::providers
