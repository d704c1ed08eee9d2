#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::sources {

// The return-source commands: the relocation list and the report of return
// zips without unpacked copies.
void register_sources_commands(shell::CommandTable& table);

}  // namespace zarvo::sources
