#pragma once
// A store file as it stands: which file (device and inode, so a store put in
// place of another under the same path is not taken for it) and which
// version of it; the time is kept to the nanosecond, so a rewrite within the
// same second is still seen.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zarvo::stores {

struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  bool operator==(const FileVersion&) const = default;
};

// Nothing when the path names no file that can be looked at.
inline std::optional<FileVersion> file_version(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileVersion{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

}  // namespace zarvo::stores
