#pragma once
// The Instagram commands: the kept session's status, the sign-in window and
// sign-out, and the profile lookup.
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::providers {

void register_instagram_commands(shell::CommandTable& table);

}  // namespace zarvo::providers
