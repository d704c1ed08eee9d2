#pragma once
// What walks of folder trees share: the guard against entering a folder
// twice, and the test of cloud placeholder files, whose content a walk must
// not download by reading them.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/desktop/file_checks.hpp"

namespace zarvo::desktop {

// Folders already walked, by (device, inode): walks follow links, and a link
// back up the tree must not send them round for ever.
class VisitedFolders {
 public:
  // False for a folder entered before, and for one whose details cannot be read.
  bool first_visit(const std::string& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return seen_.emplace(st.st_dev, st.st_ino).second;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// One entry of a listing: its path and whether it is a folder (links
// followed).
struct ListedEntry {
  std::filesystem::path path;
  bool folder = false;
};

// The folder's entries sorted by name bytes, so that a walk's order does not
// depend on the file system's; or why the folder cannot be listed. Folders
// are told by the listing's entry types, so only links cost a stat.
inline std::expected<std::vector<ListedEntry>, std::error_code> sorted_entries(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    ::closedir(dir);
  } else {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  std::vector<std::pair<std::string, bool>> names;
  for_each_typed_entry(folder, [&](std::string_view name, bool is_folder) {
    names.emplace_back(name, is_folder);
    return true;
  });
  std::sort(names.begin(), names.end());
  std::vector<ListedEntry> entries;
  entries.reserve(names.size());
  const std::filesystem::path base(folder);
  for (auto& [name, is_folder] : names) entries.push_back({base / name, is_folder});
  return entries;
}

// Whether a file is a cloud placeholder whose content is not on this machine.
using OnlineOnlyCheck = std::function<bool(const std::filesystem::path&)>;
// This system has no placeholder files: the answer is always "no".
inline bool never_online_only(const std::filesystem::path&) { return false; }
// Hands a placeholder file that was downloaded to be read back to the cloud,
// so that it is kept online only again. Its outcome is never looked at.
using MakeOnlineOnly = std::function<void(const std::string& path)>;
// Nothing is online only here, so nothing is handed back.
inline void make_online_only(const std::string&) {}

}  // namespace zarvo::desktop
