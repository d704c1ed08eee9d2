#pragma once
// Bounded searches for a file by name below a folder, and the nearest part of
// a lost path that still exists. Names are compared with A-Z folded; folders
// that cannot be listed and entries that cannot be read are passed over.
// Links to folders are not entered, so a link back up the tree (or into
// /proc) cannot make a search run away.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::sources {

namespace fs = std::filesystem;

// Appends files named `name` found within `depth` levels (1: the folder's
// own files) to `found`, in listing order, and stops once it holds two.
void find_files_named(const fs::path& folder, std::string_view name, std::size_t depth, std::vector<fs::path>& found);

// The first such file, depth first in listing order: a folder met early is
// searched completely before the entries after it.
std::optional<fs::path> find_first_file_named(const fs::path& folder, std::string_view name, std::size_t depth);

// The path itself when it exists, else its closest existing ancestor, cutting
// components at "\" and "/" alike.
std::optional<std::string> nearest_existing_ancestor(std::string_view path);

}  // namespace zarvo::sources
