#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::shell {

// The shell's own commands (files and temporary screenshots). `exit_app` and
// `copy_file` are answered by the dispatcher itself.
void register_shell_commands(CommandTable& table);

}  // namespace zarvo::shell
