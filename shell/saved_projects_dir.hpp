#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace zarvo::shell {

// The saved-projects folder, created: the trimmed path in
// "saved-projects-location.txt" of the data folder, else
// "Zarvo/saved-projects" in the Documents folder. Read afresh on every call.
std::expected<std::filesystem::path, std::string> saved_projects_dir();

}  // namespace zarvo::shell
