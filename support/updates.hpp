#pragma once
// What the updater leaves on disk.
#include <filesystem>
#include <vector>

namespace zarvo::support {

// Installer downloads the updater no longer needs. The program does not
// download installers yet, so there are none.
inline std::vector<std::filesystem::path> stale_update_files() { return {}; }

}  // namespace zarvo::support
