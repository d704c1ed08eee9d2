/*
 * Reads whole files into memory and creates new ones, handing failures back as text or, for
 * writing, as an errno. The readers share one template, which gets its descriptor from
 * open_regular_file, closes it through a small owning class and reads until the end. The UTF-8
 * reader adds a check on the finished text. System messages are built from errno, so each has to
 * be made before another call can change it.
 */
#include "platform/desktop/whole_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::desktop {

namespace {
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<std::string> system_failure() { return std::unexpected(os_error_text(errno)); }

std::unexpected<std::string> not_regular(const struct stat& st) {
  return std::unexpected(os_error_text(S_ISDIR(st.st_mode) ? EISDIR : ENOENT));
}

template <class Buffer>
std::expected<Buffer, std::string> read_file_into(const fs::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // From here the descriptor is closed on every return, the failing ones included.
  Fd fd(*opened);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return system_failure();
  // Room for the whole file and one byte more, so that a file that does not
  // grow meanwhile is read without moving the buffer.
  Buffer out;
  // A 10-byte file gets 11 bytes: one read fills 10 and the next, with a byte of room left,
  // returns 0. A reported size of 0 proves nothing, so reading then starts with 65536.
  out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() + out.size() / 2);
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure();
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}
}  // namespace

std::expected<int, std::string> open_regular_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return system_failure();
  if (!S_ISREG(st.st_mode)) return not_regular(st);
  // The path may name a FIFO by the time it is opened: without O_NONBLOCK
  // the open would wait for a writer. Reads of a regular file ignore it.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_failure();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat itself failed, st still holds the regular mode from stat, so errno is the reason;
    // otherwise st shows the new kind. The text is made before close, which may change errno.
    auto failure = S_ISREG(st.st_mode) ? system_failure() : not_regular(st);
    ::close(fd);
    return failure;
  }
  return fd;
}

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  return read_file_into<std::string>(path);
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file_bytes(const fs::path& path) {
  return read_file_into<std::vector<std::uint8_t>>(path);
}

std::expected<std::string, std::string> read_utf8_file(const fs::path& path) {
  auto text = read_whole_file(path);
  if (text && !text::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<void, int> write_new_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  int failure = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // Past the O_EXCL open the file is this call's own, so a failed write may remove it; EEXIST has
  // returned earlier and left the other file alone.
  if (failure == 0) return {};
  ::unlink(path.c_str());
  return std::unexpected(failure);
}

}  // namespace zarvo::desktop
