#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::stores {

void register_stores_commands(shell::CommandTable& table);

}  // namespace zarvo::stores
