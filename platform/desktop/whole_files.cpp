#include "platform/desktop/whole_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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
  // Closes now, so that a failure of the close itself can be reported.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::unexpected<std::string> system_failure() { return std::unexpected(os_error_text(errno)); }

template <class Buffer>
std::expected<Buffer, std::string> read_file_into(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return system_failure();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return system_failure();
  // Room for the whole file and one byte more, so that a file that does not
  // grow meanwhile is read without moving the buffer.
  Buffer out;
  out.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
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

std::expected<StagedFile, std::string> StagedFile::write(const fs::path& target, std::string_view bytes) {
  fs::path part = target;
  part += ".part";
  const auto fail = [&part](int error) {
    ::unlink(part.c_str());
    return std::unexpected(os_error_text(error));
  };
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // Without the flush a crash of the machine soon after the rename could
  // leave an empty file where the old one was.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  return StagedFile(target, std::move(part));
}

std::expected<void, std::string> StagedFile::commit() {
  if (::rename(part_.c_str(), target_.c_str()) != 0) return std::unexpected(os_error_text(errno));
  part_.clear();
  return {};
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), part_(std::exchange(other.part_, fs::path())) {}

StagedFile::~StagedFile() {
  if (!part_.empty()) ::unlink(part_.c_str());
}

std::expected<void, std::string> replace_file(const fs::path& target, std::string_view bytes) {
  auto staged = StagedFile::write(target, bytes);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return staged->commit();
}

}  // namespace zarvo::desktop
