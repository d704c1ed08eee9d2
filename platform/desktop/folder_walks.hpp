#pragma once
// What walks of folder trees share: the guard against entering a folder
// twice, and the test of cloud placeholder files, whose content a walk must
// not download by reading them.
#include <sys/stat.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zarvo::desktop {

// Folders already walked, by (device, inode): walks follow links, and a link
// back up the tree must not send them round for ever.
class VisitedFolders {
 public:
  // False for a folder entered before, and for one whose details cannot be read.
  bool first_visit(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return seen_.emplace(st.st_dev, st.st_ino).second;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// The paths of the folder's entries sorted by name bytes, so that a walk's
// order does not depend on the file system's; or why the folder cannot be
// listed. Entries that cannot be read end the listing there.
inline std::expected<std::vector<std::filesystem::path>, std::error_code> sorted_entry_paths(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::filesystem::path> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(folder / name);
  return paths;
}

// Whether a file is a cloud placeholder whose content is not on this machine.
using OnlineOnlyCheck = std::function<bool(const std::filesystem::path&)>;
// This system has no placeholder files: the answer is always "no".
inline bool never_online_only(const std::filesystem::path&) { return false; }

}  // namespace zarvo::desktop
