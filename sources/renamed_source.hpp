#pragma once
// Finding the folder a missing source folder was renamed or moved to: the one
// folder below a chosen root under which most of the case's known files exist.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::sources {

// The folder below `root` (breadth first, at most `max_depth` levels down,
// links to folders not entered) that holds the most of `relative`; nothing
// when none does or two folders tie for the most. `folder_limit` bounds the
// folders examined.
std::optional<std::string> find_renamed_source(std::string_view root, const std::vector<std::string>& relative,
                                               std::size_t max_depth = 5, std::size_t folder_limit = 20'000);

}  // namespace zarvo::sources
