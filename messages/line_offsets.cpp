/*
 * Finds the byte at which a line begins and counts a file's lines without reading the whole file
 * each time. `count_file_lines` and, for lines from 256 on, `go_to_line` ask `line_starts`, which
 * returns a kept result for the same unchanged file or reads the file once and keeps what it
 * found. The reading uses explicit offsets, so the descriptor's own position moves only in the
 * last step of `go_to_line`.
 */
#include "messages/line_offsets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/desktop/user_dirs.hpp"

namespace zarvo::messages {

namespace {

// Also the most that is passed by hand: from a kept start at most 255 line feeds remain to be
// found.
constexpr std::uint64_t kStep = 256;
constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::size_t kFilesKept = 8;

// The change time is what catches a rewrite of equal size whose modification time was set back.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modified_s, modified_ns, changed_s, changed_ns;
  bool operator==(const FileIdentity&) const = default;
};

struct LineStarts {
  FileIdentity identity;
  std::uint64_t lines = 0;
  std::vector<std::uint64_t> starts;  // of lines 0, kStep, 2 * kStep, ...
};

std::unexpected<std::string> os_failure(int error) { return std::unexpected(desktop::os_error_text(error)); }

// May return fewer bytes than asked for, so callers move on by the returned count; 0 means the end
// of the file.
ssize_t read_at(int fd, char* into, std::size_t size, std::uint64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(at));
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::expected<LineStarts, std::string> read_line_starts(int fd, const FileIdentity& identity) {
  LineStarts out{identity, 0, {}};
  std::vector<char> buffer(kBufferSize);
  std::uint64_t at = 0;
  // Carried from one buffer to the next, so a line that crosses the border is noted once.
  bool line_open = false;  // bytes read past the last line feed
  for (;;) {
    const ssize_t got = read_at(fd, buffer.data(), buffer.size(), at);
    if (got < 0) return os_failure(errno);
    if (got == 0) break;
    const char* begin = buffer.data();
    const char* end = begin + got;
    for (const char* p = begin; p < end;) {
      if (!line_open) {
        // `lines` counts finished lines, so it is the number of the line that begins here. A start
        // is noted only once a byte follows, so a final line feed adds none.
        if (out.lines % kStep == 0) out.starts.push_back(at + static_cast<std::uint64_t>(p - begin));
        line_open = true;
      }
      const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!feed) break;
      ++out.lines;
      line_open = false;
      p = feed + 1;
    }
    at += static_cast<std::uint64_t>(got);
  }
  if (line_open) ++out.lines;  // a last line without a line feed
  return out;
}

// The shared pointer keeps a result usable after another thread has dropped it from the list.
std::expected<std::shared_ptr<const LineStarts>, std::string> line_starts(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  const FileIdentity identity{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                              st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  static std::mutex mutex;
  static std::list<std::shared_ptr<const LineStarts>> kept;  // least recently used first
  {
    const std::lock_guard held(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (!((*it)->identity == identity)) continue;
      kept.splice(kept.end(), kept, it);
      return kept.back();
    }
  }
  // The lock is not held while reading, so a large file does not hold up the others.
  auto read = read_line_starts(fd, identity);
  if (!read) return std::unexpected(std::move(read.error()));
  auto starts = std::make_shared<const LineStarts>(std::move(*read));
  const std::lock_guard held(mutex);
  // Drops what was kept for an earlier state of this file, or by another thread meanwhile, so that
  // a file takes one of the eight places.
  std::erase_if(kept, [&](const auto& entry) {
    return entry->identity.device == identity.device && entry->identity.inode == identity.inode;
  });
  while (kept.size() >= kFilesKept) kept.pop_front();
  kept.push_back(starts);
  return starts;
}

// The offset `count` lines on from `at`; the end of the file when it has
// fewer.
std::expected<std::uint64_t, std::string> pass_lines(int fd, std::uint64_t at, std::uint64_t count) {
  std::vector<char> buffer(count ? kBufferSize : 0);
  while (count > 0) {
    const ssize_t got = read_at(fd, buffer.data(), buffer.size(), at);
    if (got < 0) return os_failure(errno);
    if (got == 0) break;
    const char* begin = buffer.data();
    const char* end = begin + got;
    const char* p = begin;
    for (; count > 0; --count) {
      const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!feed) break;
      p = feed + 1;
    }
    // Once the last line feed is found, only the bytes up to it count; otherwise the whole buffer
    // was passed.
    at += static_cast<std::uint64_t>(count == 0 ? p - begin : got);
  }
  return at;
}

std::expected<void, std::string> seek(int fd, std::uint64_t at) {
  if (::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) return os_failure(errno);
  return {};
}

}  // namespace

std::expected<std::uint64_t, std::string> count_file_lines(int fd) {
  auto found = line_starts(fd);
  if (!found) return std::unexpected(std::move(found.error()));
  return (*found)->lines;
}

std::expected<void, std::string> go_to_line(int fd, std::uint64_t line) {
  // The first lines are passed from the top, without reading the file.
  if (line < kStep) {
    auto at = pass_lines(fd, 0, line);
    if (!at) return std::unexpected(std::move(at.error()));
    return seek(fd, *at);
  }
  auto found = line_starts(fd);
  if (!found) return std::unexpected(std::move(found.error()));
  const LineStarts& starts = **found;
  // Also keeps the index into `starts` in range.
  if (line >= starts.lines) {
    if (::lseek(fd, 0, SEEK_END) < 0) return os_failure(errno);
    return {};
  }
  auto at = pass_lines(fd, starts.starts[line / kStep], line % kStep);
  if (!at) return std::unexpected(std::move(at.error()));
  return seek(fd, *at);
}

}  // namespace zarvo::messages
