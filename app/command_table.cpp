#include "app/command_table.hpp"

#include "backend_runner/commands.hpp"
#include "messages/commands.hpp"
#include "shell/commands.hpp"
#include "stores/commands.hpp"
#include "support/commands.hpp"

namespace zarvo::app {

shell::CommandTable build_command_table() {
  shell::CommandTable table;
  shell::register_shell_commands(table);
  stores::register_stores_commands(table);
  support::register_support_commands(table);
  backend_runner::register_backend_runner_commands(table);
  messages::register_messages_commands(table);
  return table;
}

}  // namespace zarvo::app
