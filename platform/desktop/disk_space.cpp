#include "platform/desktop/disk_space.hpp"

#include <sys/statvfs.h>

#include <mutex>

namespace zarvo::desktop {

namespace {

std::mutex probe_lock;
FreeSpaceProbe replaced_probe;

}  // namespace

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) {
  {
    const std::lock_guard guard(probe_lock);
    if (replaced_probe) return replaced_probe(path);
  }
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

void set_free_disk_bytes_probe(FreeSpaceProbe probe) {
  const std::lock_guard guard(probe_lock);
  replaced_probe = std::move(probe);
}

}  // namespace zarvo::desktop
