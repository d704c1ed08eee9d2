#pragma once
#include "shell/dispatcher.hpp"
#include "sources/provenance.hpp"

namespace zarvo::sources {

// The return-source commands: the relocation list, the report of return zips
// without unpacked copies, and opening a value's source file, which is there
// only when `open_with_system` is given.
void register_sources_commands(shell::CommandTable& table, SystemOpener open_with_system = {});

}  // namespace zarvo::sources
