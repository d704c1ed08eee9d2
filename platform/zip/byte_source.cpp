#include "platform/zip/byte_source.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/zip/errors.hpp"

namespace zarvo::zip {
namespace {

bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }

  std::expected<void, std::string> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (!range_fits(offset, out.size(), size_)) return std::unexpected(io_error("unexpected end of file"));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(io_error(desktop::os_error_text(errno)));
      }
      // The file shrank after it was opened.
      if (n == 0) return std::unexpected(io_error("unexpected end of file"));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, std::string> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (!range_fits(offset, out.size(), bytes_.size())) return std::unexpected(io_error("unexpected end of file"));
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::expected<std::shared_ptr<const ByteSource>, std::string> open_file_source(const std::filesystem::path& path) {
  auto fd = desktop::open_regular_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat st{};
  if (::fstat(*fd, &st) != 0) {
    const int err = errno;
    ::close(*fd);
    return std::unexpected(desktop::os_error_text(err));
  }
  return std::make_shared<FileSource>(*fd, static_cast<std::uint64_t>(st.st_size));
}

std::shared_ptr<const ByteSource> memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

}  // namespace zarvo::zip
