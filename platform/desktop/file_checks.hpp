#pragma once
// Questions about a path that never throw: what cannot be read answers false,
// and a folder that cannot be listed has no entries.
#include <filesystem>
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

}  // namespace zarvo::desktop
