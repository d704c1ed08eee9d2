#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::app {

// Every command the program answers, bound to its subsystem's handler.
shell::CommandTable build_command_table();

}  // namespace zarvo::app
