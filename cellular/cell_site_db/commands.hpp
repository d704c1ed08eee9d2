#pragma once
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::cell_site_db {

// cell_site_db {action, args}.
void register_cell_site_db_commands(shell::CommandTable& table);

}  // namespace zarvo::cell_site_db
