#pragma once
// Finding a lost return's files again below a folder (loose, or inside zips),
// and telling which of a case's returns hold a profile's source files. Both
// compare path keys: trimmed, "\" as the only separator, no trailing "\",
// lower-cased, so texts recorded on Windows and on Linux compare alike.
// Nothing here fails: unreadable folders, entries and zips are passed over.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/folder_walks.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

std::string return_path_key(std::string_view path);
// The part after the last "\" of a key (all of it without one).
std::string_view last_key_component(std::string_view key);
// A key that names a place without a starting folder: a drive ("d:\..."),
// a network path ("\\srv\...") or a Linux path from the root ("\home\...").
bool is_absolute_key(std::string_view key);

// Online-only zips are counted, never opened, so looking does not download them.
using desktop::never_online_only;
using desktop::OnlineOnlyCheck;

struct ReturnSearchLimits {
  std::size_t entries = 400'000;  // entries offered before the search ends
  std::size_t per_name = 64;      // entries kept under one file name
};

struct ReturnFilesFound {
  std::vector<std::optional<std::string>> found;
  std::optional<std::string> root;
  std::size_t unopened = 0;
};

// Where each of `files` (the lost return's recorded source files, a path or
// "zip!member") lies now below `folder`, and where the return itself lies.
ReturnFilesFound find_return_files(std::string_view folder, std::string_view lost,
                                   const std::vector<std::string>& files,
                                   const OnlineOnlyCheck& online_only = never_online_only,
                                   const ReturnSearchLimits& limits = {});

// For each profile, for each root: whether the root holds one of the
// profile's source files. `name_limit` is the number of names a folder walk
// keeps before the folder counts as holding every relative file.
std::vector<std::vector<bool>> returns_holding_files(const std::vector<std::string>& roots,
                                                     const std::vector<std::vector<std::string>>& profiles,
                                                     std::size_t name_limit = 400'000);

}  // namespace zarvo::sources
