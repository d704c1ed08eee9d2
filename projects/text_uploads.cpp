/*
 * Collects texts that arrive in pieces and hands each over as one SpooledText. begin_text_upload
 * enters an empty upload in a shared list, appends find it by id, and taking or cancelling removes
 * it, after which appends to that id fail. The list's lock covers only the lookup, and each upload
 * has its own lock for its text, so a slow write to one does not hold up the others. A SpooledText
 * starts in memory and moves to an unlinked file once it outgrows kHeldBytes; read_at serves both
 * forms.
 */
#include "projects/text_uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "platform/sync/poisonable_mutex.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::projects {

namespace {

// Both the longest text kept in memory and the window is_utf8 reads by; a text of exactly
// 1,048,576 bytes still stays in memory.
constexpr std::size_t kHeldBytes = 1'048'576;
constexpr const char* kSpoolFolder = "text-uploads";

std::string keep_failure(std::string_view why) { return fmt::format("Failed to keep the upload: {}", why); }

// A file that no folder lists: created in the data folder and unlinked at
// once, so it goes when it is closed, even when the program is killed.
std::expected<int, std::string> unnamed_file() {
  auto data = shell::app_data_dir();
  if (!data) return std::unexpected(keep_failure(data.error()));
  const std::filesystem::path folder = *data / kSpoolFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(keep_failure(desktop::os_error_text(ec)));
  std::string name = (folder / "upload-XXXXXX").string();
  // mkostemp writes the chosen name over the X's, and the unlink below needs that name. O_CLOEXEC
  // keeps the descriptor out of programs this process executes.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(keep_failure(desktop::os_error_text(errno)));
  ::unlink(name.c_str());
  return fd;
}

// One open upload; appends to it are written outside the list's lock.
struct Upload {
  std::mutex lock;
  SpooledText text;  // under `lock`
};

struct TextUploadList {
  sync::PoisonableMutex lock;
  // Shared pointers let an append finish on an upload that has since left the map; std::less<>
  // allows lookup by string_view.
  std::map<std::string, std::shared_ptr<Upload>, std::less<>> entries;  // under `lock`
  std::uint64_t last_stamp = 0;                                         // under `lock`
};

TextUploadList& uploads() {
  static TextUploadList list;
  return list;
}

std::string unavailable() { return "The upload list is unavailable."; }
std::string not_open(std::string_view id) { return fmt::format("No upload {} is open.", id); }

std::uint64_t clock_nanos() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

// The open upload, or why there is none.
std::expected<std::shared_ptr<Upload>, std::string> open_upload(std::string_view upload_id, bool take) {
  TextUploadList& list = uploads();
  auto guard = list.lock.lock();
  if (!guard) return std::unexpected(unavailable());
  const auto entry = list.entries.find(upload_id);
  if (entry == list.entries.end()) return std::unexpected(not_open(upload_id));
  std::shared_ptr<Upload> upload = entry->second;
  if (take) list.entries.erase(entry);
  return upload;
}

}  // namespace

SpooledText::SpooledText() = default;

// The source is left with descriptor -1, so its destructor does not close the file the new object
// now owns.
SpooledText::SpooledText(SpooledText&& other) noexcept
    : held_(std::move(other.held_)), fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

SpooledText& SpooledText::operator=(SpooledText&& other) noexcept {
  // Moving onto itself must do nothing, or the descriptor would be closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    held_ = std::move(other.held_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SpooledText::~SpooledText() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<SpooledText, std::string> SpooledText::of(std::string_view text) {
  SpooledText out;
  if (auto appended = out.append(text); !appended) return std::unexpected(std::move(appended.error()));
  return out;
}

std::expected<SpooledText, std::string> SpooledText::open_file(const std::filesystem::path& path) {
  auto fd = desktop::open_regular_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat st{};
  if (::fstat(*fd, &st) != 0) {
    // The error text is made before close, which may change errno.
    std::string why = desktop::os_error_text(errno);
    ::close(*fd);
    return std::unexpected(std::move(why));
  }
  SpooledText out;
  out.fd_ = *fd;
  out.size_ = static_cast<std::uint64_t>(st.st_size);
  return out;
}

std::expected<bool, std::string> SpooledText::is_utf8() const {
  // One window, after the bytes of a character the last window's end cut.
  std::string window;
  for (std::uint64_t offset = 0;;) {
    const std::size_t carried = window.size();
    window.resize(carried + kHeldBytes);
    auto read = read_at(offset, window.data() + carried, kHeldBytes);
    if (!read) return std::unexpected(std::move(read.error()));
    window.resize(carried + *read);
    // Bytes still carried at the end of the text are a character that was never completed, so the
    // answer is false; an empty text counts as valid.
    if (*read == 0) return carried == 0;
    offset += *read;
    // The bytes after the last lead byte wait for the next window when they
    // are fewer than that byte begins.
    std::size_t whole = window.size();
    // Steps back over continuation bytes to the last lead byte. A window ending in E2 82 finds E2
    // at back 2, which begins three bytes, so both bytes are carried over. With no lead byte in
    // reach the window is checked as it stands.
    for (std::size_t back = 1; back <= 3 && back <= window.size(); ++back) {
      const auto byte = static_cast<unsigned char>(window[window.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) whole = window.size() - back;
      break;
    }
    if (!text::is_valid_utf8(std::string_view(window).substr(0, whole))) return false;
    window.erase(0, whole);
  }
}

std::expected<void, std::string> SpooledText::append(std::string_view bytes) {
  if (fd_ < 0 && held_.size() + bytes.size() <= kHeldBytes) {
    held_.append(bytes);
    size_ += bytes.size();
    return {};
  }
  if (fd_ < 0) {
    auto fd = unnamed_file();
    if (!fd) return std::unexpected(std::move(fd.error()));
    fd_ = *fd;
    // The held text goes to the file through this same function, one call deep since fd_ is now
    // set; size_ restarts at 0 because it is also the write position.
    std::string held = std::move(held_);
    held_.clear();
    size_ = 0;
    if (auto moved = append(held); !moved) return moved;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    // pwrite may take fewer bytes than asked, so the loop goes on from done. A result of 0 sets no
    // errno and is reported as a full disk.
    if (n <= 0) return std::unexpected(keep_failure(desktop::os_error_text(n < 0 ? errno : ENOSPC)));
    done += static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<std::size_t, std::string> SpooledText::read_at(std::uint64_t offset, char* out, std::size_t n) const {
  // Checked first because size_ - offset would wrap around for an offset past the end.
  if (offset >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  if (fd_ < 0) {
    std::copy_n(held_.data() + offset, n, out);
    return n;
  }
  for (std::size_t done = 0; done < n;) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(desktop::os_error_text(errno));
    // The file ended before size_, as when it is cut short after open_file; the bytes read so far
    // are the answer.
    if (got == 0) return done;
    done += static_cast<std::size_t>(got);
  }
  return n;
}

std::expected<std::string, std::string> SpooledText::whole() const {
  std::string out(size_, '\0');
  auto read = read_at(0, out.data(), out.size());
  if (!read) return std::unexpected(std::move(read.error()));
  out.resize(*read);
  return out;
}

std::expected<std::string, std::string> begin_text_upload() {
  TextUploadList& list = uploads();
  // With last_stamp at 500, a clock reading 500 or 400 gives 501, and one reading 900 gives 900.
  const std::uint64_t now = clock_nanos();
  auto guard = list.lock.lock();
  if (!guard) return std::unexpected(unavailable());
  // The clock may stand still between two calls, or step back.
  list.last_stamp = std::max(now, list.last_stamp + 1);
  std::string id = fmt::format("upload-{}-{}", list.last_stamp, ::getpid());
  list.entries.insert_or_assign(id, std::make_shared<Upload>());
  return id;
}

std::expected<std::uint64_t, std::string> append_text_upload(std::string_view upload_id, std::string_view chunk) {
  auto upload = open_upload(upload_id, false);
  if (!upload) return std::unexpected(std::move(upload.error()));
  std::lock_guard lock((*upload)->lock);
  if (auto appended = (*upload)->text.append(chunk); !appended) return std::unexpected(std::move(appended.error()));
  return (*upload)->text.size();
}

// An unknown id is ignored. Dropping the last pointer destroys the text and closes its file; an
// append still running holds its own pointer until it ends.
void cancel_text_upload(std::string_view upload_id) { (void)open_upload(upload_id, true); }

std::expected<SpooledText, std::string> take_text_upload(std::string_view upload_id) {
  auto upload = open_upload(upload_id, true);
  if (!upload) return std::unexpected(std::move(upload.error()));
  // An append begun before the take ends first.
  std::lock_guard lock((*upload)->lock);
  return std::move((*upload)->text);
}

}  // namespace zarvo::projects
