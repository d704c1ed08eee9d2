#pragma once
// Questions about a path that never throw: what cannot be read answers false,
// and a folder that cannot be listed has no entries.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zarvo::desktop {

// Links are followed by all three.
inline bool path_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

inline bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

inline bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Calls `visit` with each entry of `folder` in listing order while it answers
// true; stops at the first entry the listing cannot read.
template <class Visit>
void for_each_entry(const std::filesystem::path& folder, Visit visit) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec || !visit(*it)) return;
  }
}

// The same walk for large trees: `visit(name, is_folder)` gets each entry's
// name and whether it is a folder (links followed), read from the listing's
// own entry type where the file system gives one, so only links and entries
// of unknown type cost a stat. Nothing is made per entry but the call.
template <class Visit>
void for_each_typed_entry(const std::string& folder, Visit visit) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  for (;;) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool folder_entry = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      folder_entry = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (!visit(name, folder_entry)) return;
  }
}

}  // namespace zarvo::desktop
