#include "platform/desktop/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#include <fmt/format.h>

#include "platform/crypto/random.hpp"
#include "platform/desktop/user_dirs.hpp"

namespace zarvo::desktop {

namespace fs = std::filesystem;

StagedFile::StagedFile(fs::path destination, fs::path temporary, int fd)
    : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.temporary_.clear();
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::expected<StagedFile, std::string> StagedFile::create(const fs::path& destination, unsigned mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temporary = destination;
    temporary.replace_filename(fmt::format("{}.{}.part", destination.stem().string(), crypto::random_hex(8)));
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return StagedFile(destination, std::move(temporary), fd);
    if (errno != EEXIST && errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return std::unexpected(os_error_text(EEXIST));
}

std::expected<StagedFile, std::string> StagedFile::create_named(const fs::path& destination,
                                                                const fs::path& temporary) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return StagedFile(destination, temporary, fd);
    if (errno != EEXIST && errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return std::unexpected(os_error_text(EEXIST));
}

std::expected<void, std::string> StagedFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> StagedFile::copy_from(int source) {
  bool in_kernel = true;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(source, nullptr, fd_, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) return {};
      if (n > 0) continue;
      if (errno == EINTR) continue;
      // Kernels and file systems that cannot copy between these two files.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        return std::unexpected(os_error_text(errno));
      in_kernel = false;
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (auto written = write_all(std::span(buffer).first(static_cast<std::size_t>(n))); !written) return written;
  }
}

std::expected<void, std::string> StagedFile::flush() {
  if (::fdatasync(fd_) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> StagedFile::commit(OnFailedRename on_failed_rename) {
  return commit_as(destination_, on_failed_rename);
}

namespace {
// Flushes the folder's entry for a file just renamed into it. A folder that
// cannot be opened for reading (one the user may write to but not list), and
// file systems that cannot flush a folder (EINVAL), keep the rename as
// durable as they make it: the file is in place, so that is no failure.
std::expected<void, std::string> sync_folder_of(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return std::unexpected(os_error_text(err));
  return {};
}
}  // namespace

std::expected<void, std::string> StagedFile::commit_as(const fs::path& destination, OnFailedRename on_failed_rename) {
  const auto fail = [this](int err) -> std::expected<void, std::string> {
    discard();
    return std::unexpected(os_error_text(err));
  };
  if (::fdatasync(fd_) != 0) return fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temporary_.c_str(), destination.c_str()) != 0) {
    const int err = errno;
    if (on_failed_rename == OnFailedRename::keep) temporary_.clear();
    return fail(err);
  }
  temporary_.clear();
  return sync_folder_of(destination);
}

namespace {
std::expected<void, std::string> fill_and_commit(std::expected<StagedFile, std::string> staged,
                                                 std::string_view bytes) {
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (auto written = staged->write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); !written)
    return written;
  return staged->commit();
}
}  // namespace

std::expected<void, std::string> replace_file(const fs::path& destination, std::string_view bytes) {
  return fill_and_commit(StagedFile::create(destination), bytes);
}

std::expected<void, std::string> replace_file_via(const fs::path& destination, const fs::path& temporary,
                                                  std::string_view bytes) {
  return fill_and_commit(StagedFile::create_named(destination, temporary), bytes);
}

}  // namespace zarvo::desktop
