#include "sources/nested_archives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <tuple>
#include <vector>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/errors.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_extraction.hpp"

namespace zarvo::sources {

namespace {

// The member text under which a repaired copy is kept. Every "!" of a chain
// separates its parts, so no member of a chain can be this text.
constexpr std::string_view kRepairedKey = "!repaired";

constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr std::uint64_t kRepairTail = 16u << 20;
constexpr std::int64_t kProbeReach = 64;
// A kept file walked through again is marked as used at most this often.
// Each mark changes its modification time, and the archive index cache then
// parses the zip again, so a mark per member read would parse it per read.
constexpr std::chrono::seconds kRefreshInterval{60};

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kCentralHeaderSize = 46;

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool write_exact(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Where the local header of an entry recorded at `recorded` really starts:
// the nearest position holding the signature, trying after before before.
std::optional<std::uint32_t> find_local_header(int fd, std::uint64_t length, std::uint32_t recorded) {
  for (std::int64_t distance = 0; distance <= kProbeReach; ++distance) {
    for (const std::int64_t sign : {1, -1}) {
      if (distance == 0 && sign < 0) continue;
      const std::int64_t at = static_cast<std::int64_t>(recorded) + sign * distance;
      if (at < 0 || static_cast<std::uint64_t>(at) + 4 > length) continue;
      std::uint8_t bytes[4];
      if (read_exact(fd, static_cast<std::uint64_t>(at), bytes) && get32(bytes, 0) == kLocalSignature) {
        return static_cast<std::uint32_t>(at);
      }
    }
  }
  return std::nullopt;
}

bool is_kept_archive(const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(nested_archives_dir(), ec);
  if (ec) return false;
  const fs::path parent = fs::weakly_canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  return !ec && parent == folder;
}

void mark_used(const fs::path& kept) {
  struct stat st{};
  if (::stat(kept.c_str(), &st) != 0) return;
  const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  if (std::chrono::system_clock::now() - modified < kRefreshInterval) return;
  ::utimensat(AT_FDCWD, kept.c_str(), nullptr, 0);
}

std::expected<void, std::string> copy_file_into(const fs::path& source, desktop::StagedFile& out) {
  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(desktop::os_error_text(errno));
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(desktop::os_error_text(errno));
  if (auto room =
          ExtractionRoom::reserve(source.string(), static_cast<std::uint64_t>(st.st_size), out.temporary_path());
      !room) {
    return std::unexpected(room.error());
  }
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(desktop::os_error_text(errno));
    if (n == 0) return {};
    if (auto written = out.write_all(std::span(buffer).first(static_cast<std::size_t>(n))); !written) return written;
  }
}

// The central directory before a zip's last end record, with every entry
// pointing at the local header found nearest to where it said.
struct RepairedDirectory {
  std::vector<std::uint8_t> bytes;
  std::size_t entries = 0;
  std::uint64_t length = 0;  // of the file, where the repair is appended
  bool moved = false;        // some entry now points elsewhere
};

std::optional<RepairedDirectory> repaired_directory(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  RepairedDirectory repaired;
  repaired.length = static_cast<std::uint64_t>(st.st_size);
  // The new end record must point at the appended directory with 32 bits.
  if (repaired.length >= (1ull << 32)) return std::nullopt;

  const std::uint64_t tail_start = repaired.length > kRepairTail ? repaired.length - kRepairTail : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(repaired.length - tail_start));
  if (!read_exact(fd, tail_start, tail)) return std::nullopt;

  std::optional<std::size_t> end;
  for (std::size_t i = tail.size() >= 4 ? tail.size() - 3 : 0; i-- > 0;) {
    if (get32(tail, i) == kEndSignature) {
      end = i;
      break;
    }
  }
  if (!end || tail.size() - *end < 16) return std::nullopt;
  const std::uint32_t size = get32(tail, *end + 12);
  if (size > *end || size < 4) return std::nullopt;
  std::vector<std::uint8_t>& directory = repaired.bytes;
  directory.assign(tail.begin() + static_cast<std::ptrdiff_t>(*end - size),
                   tail.begin() + static_cast<std::ptrdiff_t>(*end));
  if (get32(directory, 0) != kCentralSignature) return std::nullopt;

  std::vector<std::size_t> entries;
  for (std::size_t at = 0; at + kCentralHeaderSize <= directory.size() && get32(directory, at) == kCentralSignature;) {
    entries.push_back(at);
    at += kCentralHeaderSize + get16(directory, at + 28) + get16(directory, at + 30) + get16(directory, at + 32);
  }
  if (entries.empty()) return std::nullopt;
  for (const std::size_t at : entries) {
    const std::uint32_t recorded = get32(directory, at + 42);
    if (recorded == 0xFFFFFFFFu) continue;
    const auto found = find_local_header(fd, repaired.length, recorded);
    if (!found) continue;
    put32(directory, at + 42, *found);
    repaired.moved = repaired.moved || *found != recorded;
  }
  repaired.entries = entries.size();
  return repaired;
}

// Whether a repair of the zip at `path` would point some entry elsewhere;
// reads the file only.
bool repair_moves_a_header(const fs::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const auto repaired = repaired_directory(fd.get());
  return repaired && repaired->moved;
}

// What made the zip at a path need its repaired copy.
enum class Damage {
  // The reader refused the zip.
  refused,
  // The zip opens, but a member's local header is not where its directory says.
  misplaced_header,
};

bool is_misplaced_header_error(std::string_view error) {
  return error.ends_with(zip::invalid_archive(zip::kInvalidLocalHeader));
}

}  // namespace

fs::path nested_archives_dir() {
  fs::path dir = media_open_dir() / "nested-archives";
  std::error_code ec;
  fs::create_directory(dir, ec);
  return dir;
}

std::expected<fs::path, std::string> nested_archive_path(const fs::path& parent, std::string_view member) {
  struct stat st{};
  if (::stat(parent.c_str(), &st) != 0) {
    return std::unexpected(
        fmt::format("Failed opening archive {}: {}", parent.string(), desktop::os_error_text(errno)));
  }
  // A kept archive's modified time only records when a walk last used it, so
  // it must not rename what is kept below it; its length still tells an
  // in-place repair apart.
  const std::int64_t seconds = is_kept_archive(parent) ? 0 : std::max<std::int64_t>(0, st.st_mtim.tv_sec);
  const std::string key = fmt::format("{}|{}|{}|{}", text::utf8_lossy(parent.native()), member,
                                      static_cast<std::uint64_t>(st.st_size), seconds);
  const crypto::Sha256Digest digest = crypto::sha256(key);
  return nested_archives_dir() / (crypto::hex_text(std::span(digest).first(16)) + ".zip");
}

std::shared_ptr<std::mutex> kept_archive_lock(const fs::path& kept) {
  static std::mutex map_lock;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  const std::lock_guard guard(map_lock);
  auto& lock = locks[kept.native()];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

bool is_invalid_checksum_error(std::string_view error) {
  return error.find(zip::kInvalidChecksum) != std::string_view::npos;
}

std::expected<void, std::string> write_nested_archive(desktop::StagedFile& out, zip::EntryReader& reader,
                                                      ExtractionRoom& room) {
  const auto failed_reading = [](const std::string& error) {
    return std::unexpected(fmt::format("Failed reading a nested archive: {}", error));
  };
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) {
      if (is_invalid_checksum_error(n.error())) return {};
      return failed_reading(n.error());
    }
    if (*n == 0) return {};
    if (auto taken = room.take(*n); !taken) return failed_reading(taken.error());
    if (auto written = out.write_all(std::span(buffer).first(*n)); !written) {
      return std::unexpected(fmt::format("Failed writing a nested archive: {}", written.error()));
    }
  }
}

bool repair_central_directory(const fs::path& path) {
  const Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const auto repaired = repaired_directory(fd.get());
  if (!repaired) return false;
  std::vector<std::uint8_t> appended = repaired->bytes;
  const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(repaired->entries, 0xFFFF));
  append32(appended, kEndSignature);
  append32(appended, 0);
  append16(appended, count);
  append16(appended, count);
  append32(appended, static_cast<std::uint32_t>(repaired->bytes.size()));
  append32(appended, static_cast<std::uint32_t>(repaired->length));
  append16(appended, 0);
  return write_exact(fd.get(), repaired->length, appended);
}

void prune_nested_archives(const fs::path& keep) {
  struct Kept {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::uint64_t length;
    fs::path path;
  };
  std::vector<Kept> files;
  std::error_code ec;
  fs::directory_iterator it(nested_archives_dir(), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size), it->path()});
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.length;
  std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) {
    return std::tie(a.seconds, a.nanoseconds, a.length, a.path) < std::tie(b.seconds, b.nanoseconds, b.length, b.path);
  });
  for (const auto& f : files) {
    if (total <= kNestedArchiveBudget) return;
    if (f.path == keep) continue;
    if (::unlink(f.path.c_str()) == 0) total -= std::min(total, f.length);
  }
}

namespace {

// The repaired copy of the zip at `path`, made when missing; `error` is the
// answer when a repair does not help. A kept archive is a copy already and is
// repaired in place.
std::expected<SharedArchive, std::string> open_repaired_copy(const fs::path& path, const std::string& error,
                                                             Damage damage) {
  const bool kept = is_kept_archive(path);
  fs::path target = path;
  if (!kept) {
    auto repaired = nested_archive_path(path, kRepairedKey);
    if (!repaired) return std::unexpected(repaired.error());
    target = std::move(*repaired);
  }
  const auto lock = kept_archive_lock(target);
  const std::lock_guard guard(*lock);

  if (kept && damage == Damage::refused) {
    if (auto again = open_shared_archive(path)) return again;
    if (!repair_central_directory(path)) return std::unexpected(error);
  } else if (kept) {
    // The file opens; a repair that moves no header would only lengthen it
    // on every failed read. Another thread may have repaired it meanwhile.
    if (repair_moves_a_header(path)) repair_central_directory(path);
  } else {
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
      // A zip that opens is copied only when its repair will point a member
      // at another header, not for a member that no repair can reach.
      if (damage == Damage::misplaced_header && !repair_moves_a_header(path)) return std::unexpected(error);
      auto copy = desktop::StagedFile::create(target);
      if (!copy) return std::unexpected(fmt::format("Failed copying a damaged archive: {}", copy.error()));
      if (auto copied = copy_file_into(path, *copy); !copied) {
        return std::unexpected(fmt::format("Failed copying a damaged archive: {}", copied.error()));
      }
      if (!repair_central_directory(copy->temporary_path())) return std::unexpected(error);
      if (auto committed = copy->commit(); !committed) {
        return std::unexpected(fmt::format("Failed keeping a repaired archive: {}", committed.error()));
      }
      prune_nested_archives(target);
    }
  }
  auto repaired = open_shared_archive(target);
  if (!repaired) return std::unexpected(error);
  return repaired;
}

// The member of `archive`, opened from the zip at `path`. A member whose local
// header is misplaced is taken from the repaired copy, once; when that fails
// too, the first error stands.
std::expected<zip::EntryReader, std::string> open_member_or_repaired(const fs::path& path, const SharedArchive& archive,
                                                                     std::string_view member) {
  auto reader = open_archive_member(archive, member);
  if (reader || !is_misplaced_header_error(reader.error())) return reader;
  auto repaired = open_repaired_copy(path, reader.error(), Damage::misplaced_header);
  if (!repaired) return std::unexpected(repaired.error());
  auto again = open_archive_member(*repaired, member);
  if (!again) return std::unexpected(reader.error());
  return again;
}

// The innermost zip of a chain on disk: the outer zip, or the kept copy of the
// last nested one.
std::expected<fs::path, std::string> keep_chain(std::span<const std::string> parts) {
  if (parts.empty()) return std::unexpected(std::string("Invalid archive source"));
  fs::path current = parts.front();
  for (const std::string& member : parts.subspan(1)) {
    auto target = nested_archive_path(current, member);
    if (!target) return std::unexpected(target.error());
    const auto lock = kept_archive_lock(*target);
    const std::lock_guard guard(*lock);
    std::error_code ec;
    if (fs::is_regular_file(*target, ec)) {
      mark_used(*target);
      current = std::move(*target);
      continue;
    }

    auto parent = open_archive_or_repaired_copy(current);
    if (!parent) return std::unexpected(parent.error());
    const auto missing = [&](const std::string& error) {
      return std::unexpected(fmt::format("Nested archive {} not found: {}", member, error));
    };
    auto reader = open_member_or_repaired(current, *parent, member);
    if (!reader) return missing(reader.error());
    auto room = ExtractionRoom::reserve(member, reader->size(), *target);
    if (!room) return std::unexpected(room.error());
    auto out = desktop::StagedFile::create(*target);
    if (!out) return missing(fmt::format("Failed writing a nested archive: {}", out.error()));
    if (auto written = write_nested_archive(*out, *reader, *room); !written) return missing(written.error());
    if (auto committed = out->commit(); !committed) {
      return std::unexpected(fmt::format("Failed keeping a nested archive: {}", committed.error()));
    }
    prune_nested_archives(*target);
    current = std::move(*target);
  }
  return current;
}

}  // namespace

std::expected<SharedArchive, std::string> open_archive_or_repaired_copy(const fs::path& path) {
  auto first = open_shared_archive(path);
  if (first) return first;
  return open_repaired_copy(path, first.error(), Damage::refused);
}

std::expected<SharedArchive, std::string> extract_nested_archive(std::span<const std::string> parts) {
  auto innermost = keep_chain(parts);
  if (!innermost) return std::unexpected(innermost.error());
  return open_archive_or_repaired_copy(*innermost);
}

std::expected<zip::EntryReader, std::string> extract_nested_member(std::span<const std::string> parts,
                                                                   std::string_view member) {
  auto innermost = keep_chain(parts);
  if (!innermost) return std::unexpected(innermost.error());
  auto archive = open_archive_or_repaired_copy(*innermost);
  if (!archive) return std::unexpected(archive.error());
  return open_member_or_repaired(*innermost, *archive, member);
}

}  // namespace zarvo::sources
