#pragma once
// The actions of the one `tower_dump` command of the tower-dump window: each
// checks its arguments first, then either hands the action to the back end
// or answers it from the store itself.
#include <string>
#include <string_view>

#include "cellular/tower_dump/reader_handover.hpp"
#include "platform/json/json.hpp"
#include "shell/dispatch/command.hpp"

namespace zarvo::tower_dump {

// The folder of the stores under the data folder.
inline constexpr const char* kStoresFolder = "tower-dump-stores";

// Runs `action` with `args`. Handed to the back end: "read", "describe",
// "detect", "forget", "clear", "export"; answered here: "search" (its
// `args` an object or an array), "imsis", "precision_values", "new_store". Any other name (compared byte for byte)
// fails with "Unknown tower dump action: {}". A check that refuses the
// arguments comes before any file or process work.
shell::CommandResult tower_dump_dispatch(BackendAccess& backend, std::string_view action, const json& args);

}  // namespace zarvo::tower_dump
