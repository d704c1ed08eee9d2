#pragma once
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::tower_dump {

// `tower_dump` and `lookup_imei_tac`.
void register_tower_dump_commands(shell::CommandTable& table);

}  // namespace zarvo::tower_dump
