#pragma once
// Renaming, deleting and revealing saved projects as a whole: the project
// file, its data folder and its sidecar move, or go, together.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "shell/files/system_opener.hpp"

namespace zarvo::projects {

namespace fs = std::filesystem;

// Renames a project file or data folder without replacing anything already
// at `to`, except `from` itself (a new letter case on a case-blind file
// system); the system's text on failure.
using ProjectRenamer = std::function<std::expected<void, std::string>(const fs::path& from, const fs::path& to)>;
std::expected<void, std::string> rename_without_replacing(const fs::path& from, const fs::path& to);

// Moves the project `old_id` of `folder` to `new_id` (both validated): sets
// the metadata's "id", its "name" when one is given and its "updatedAt",
// renames the project file and the data folder, points the stores at the
// moved folder, and writes the project file (through "{id}.pending") and its
// sidecar. A later step that fails puts the files back under the old names.
// Answers the project as it now is.
std::expected<json, std::string> rename_saved_project_files(const fs::path& folder, std::string_view old_id,
                                                            std::string_view new_id,
                                                            const std::optional<std::string>& name,
                                                            const ProjectRenamer& rename = rename_without_replacing);

// The command bodies. rename answers the project's compact JSON text; sync
// answers the id the project now has.
std::expected<std::string, std::string> rename_saved_project(std::string_view project_id,
                                                             std::string_view new_project_id,
                                                             std::string_view new_name);
std::expected<std::string, std::string> sync_saved_project_file_name(std::string_view project_id,
                                                                     std::string_view new_project_id);
std::expected<void, std::string> delete_saved_project(std::string_view project_id);
// Shows the saved-projects folder and answers its path.
std::expected<std::string, std::string> reveal_saved_project(
    std::string_view project_id, const shell::OpenerLauncher& launch = shell::launch_detached);

}  // namespace zarvo::projects
