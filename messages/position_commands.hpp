#pragma once
// The commands that place a message in the reader's list and show it among
// its neighbours.
#include "shell/dispatcher.hpp"

namespace zarvo::messages {

void register_position_commands(shell::CommandTable& table);

}  // namespace zarvo::messages
