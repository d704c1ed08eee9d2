#pragma once
// Where the program's shipped resources are: "resources" beside the
// executable, which the build fills and an installation ships.
#include <filesystem>
#include <optional>

namespace zarvo::desktop {

// The "resources" folder beside the running executable (named through
// /proc/self/exe); nothing when the executable's path cannot be read.
std::optional<std::filesystem::path> resource_dir();

}  // namespace zarvo::desktop
