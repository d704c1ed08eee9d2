#include "platform/desktop/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/desktop/user_dirs.hpp"

namespace zarvo::desktop {

namespace {
std::atomic<int> lock_fd{-1};
}

fs::path single_instance_lock_path(std::string_view name) {
  fs::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) folder = runtime;
  }
  if (folder.empty()) folder = temp_dir();
  return folder / (std::string(name) + ".lock");
}

InstanceLock acquire_single_instance(const fs::path& lock_file) {
  const int fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
  }
  int expected = -1;
  if (!lock_fd.compare_exchange_strong(expected, fd)) close(fd);
  return InstanceLock::Acquired;
}

void release_single_instance() {
  const int fd = lock_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

}  // namespace zarvo::desktop
