#pragma once
// The saved-project list: every project file of the saved-projects folder,
// newest first, with the room it takes on disk.
#include <expected>
#include <string>

namespace zarvo::projects {

// The JSON text of an array of metadata records, each with all ten members
// ("caseNumber" always a text), ordered by "updatedAt" from the greatest text
// down, ties in listing order. Trusts a sidecar only when it is fresh and has
// a case number; otherwise reads the project file and writes its sidecar
// anew. Deletes sidecars whose project file is gone. A project file that
// cannot be read is left out.
std::expected<std::string, std::string> list_saved_projects();

}  // namespace zarvo::projects
