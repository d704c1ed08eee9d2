#pragma once
// The saved-projects folder the user chose, kept in
// "saved-projects-location.txt" of the data folder.
#include <expected>
#include <string>
#include <string_view>

namespace zarvo::projects {

// The folder in use (created when missing) as UTF-8, U+FFFD for the rest.
std::expected<std::string, std::string> saved_projects_location();

// Stores the trimmed `path`, which must name an existing folder, as the new
// location and answers it. A refused path leaves the location file as it was.
std::expected<std::string, std::string> set_saved_projects_location(std::string_view path);

}  // namespace zarvo::projects
