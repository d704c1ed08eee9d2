#pragma once
#include "shell/dispatcher.hpp"

namespace zarvo::geo {

// geocode_address and reverse_geocode.
void register_geo_commands(shell::CommandTable& table);

}  // namespace zarvo::geo
