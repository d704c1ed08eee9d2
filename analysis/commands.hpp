#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::analysis {

void register_analysis_commands(shell::CommandTable& table);

}  // namespace zarvo::analysis
