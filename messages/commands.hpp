#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::messages {

void register_messages_commands(shell::CommandTable& table);

}  // namespace zarvo::messages
