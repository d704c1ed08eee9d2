/*
 * Downloads an installer, checks it against the published SHA-256, starts it on request and lists
 * leftovers that can go. A download streams through InstallerWriter into a ".part" file that takes
 * the final name only once its checksum matches; guards remove the part file and clear the running
 * flag on every other way out. Installation trusts nothing from the download step and checks the
 * file's place and checksum again. All three operations work on updates_dir(), and the atomic flag
 * keeps a second download and the stale-file listing away from one in progress.
 */
#include "updates/updates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/disk_space.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "updates/update_check.hpp"
#include "updates/version_id.hpp"

namespace zarvo::updates {

// Set by download_update for as long as it runs and read by stale_update_files, which would
// otherwise list the ".part" file being written.
std::atomic<bool> update_download_running{false};

namespace {

constexpr std::size_t kPieceBytes = 256 * 1024;
// Compared after each flushed buffer, so with full 256 KiB pieces progress is told on every
// sixteenth.
constexpr std::uint64_t kProgressStep = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kInstallerStartPause{600};
constexpr std::string_view kInstallerPrefix = "Zarvo-Setup-";
constexpr std::string_view kInstallerSuffix = ".deb";
// Must stay equal to kInstallerSuffix plus the ".part" that download_update appends, or leftovers
// would no longer be recognised.
constexpr std::string_view kPartSuffix = ".deb.part";
constexpr const char* kChecksumMismatch =
    "The downloaded file does not match the checksum published for this release, so it has been discarded. Try "
    "again, or download it from the website.";
constexpr const char* kInstallerMismatch =
    "The installer does not match the checksum published for this release, so it has been discarded. Download it "
    "again.";
constexpr const char* kNoSize =
    "Neither the release nor the download server gives the installer's size, so it was not downloaded. Try again "
    "later, or download it from the website.";
constexpr const char* kNotDownloadedHere = "That installer is not one this application downloaded.";
constexpr const char* kInstallerGone = "The downloaded installer is no longer there. Download it again.";

// Owns one descriptor and closes it once, which is why it cannot be copied; a negative value means
// it holds none.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; the error is the system's text.
  std::expected<void, std::string> close() {
    // The member is cleared first, so the destructor cannot close the same number again after
    // another open has reused it. On Linux an interrupted close has already released the
    // descriptor, so EINTR counts as closed.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(desktop::os_error_text(errno));
    return {};
  }

 private:
  int fd_;
};

// Reads errno, so it must be called before anything else that could change it.
std::string os_error_now() { return desktop::os_error_text(errno); }

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The checksum text of the installer already at `path`, read in the download's
// pieces; nothing when it cannot be opened (a link included) or read.
std::optional<std::string> existing_installer_checksum(const fs::path& path, std::vector<char>& buffer) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) return std::nullopt;
  // Asks about the open descriptor and not the path, so the file tested is the very one read
  // below.
  struct stat st{};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return crypto::hex_text(digest.finish());
}

// Surrounding whitespace and letter case do not matter, but the published text must have 64
// characters, the hex form of 32 bytes. An empty checksum therefore matches nothing, and a release
// without one can be neither downloaded nor installed.
bool checksum_matches(std::string_view expected, const std::string& actual) {
  const std::string_view trimmed = text::trim_unicode_whitespace(expected);
  return trimmed.size() == 64 && text::ascii_equal_ignoring_case(trimmed, actual);
}

std::string too_large_text(std::uint64_t published) {
  return fmt::format(
      "The download is larger than the {} bytes published for this release, so it has been discarded. Try again, or "
      "download it from the website.",
      published);
}

// The body of one download: each piece goes to the ".part" file and the
// checksum through one buffer, and progress is told every 4 MiB.
class InstallerWriter {
 public:
  // Keeps references to the emitter and the buffer, so both must outlive the writer. The buffer
  // must not be empty, or take() would loop without consuming anything.
  InstallerWriter(fs::path part_path, std::uint64_t published_size, const ProgressEmitter& emit,
                  std::vector<char>& buffer)
      : part_path_(std::move(part_path)),
        published_size_(published_size),
        emit_(emit),
        buffer_(buffer),
        digest_(crypto::DigestAlgorithm::sha256) {}

  // The ".part" file, created afresh once the answer's body is about to
  // come: an old one is removed, and the new one is made exclusively, never
  // through a link planted at its name. The body is bounded by the published
  // size, else by the declared length, and must fit on the disk.
  bool start(std::optional<std::uint64_t> declared_length) {
    // 0 stands for an unknown length here and is passed on as such in the progress reports.
    expected_ = declared_length.value_or(0);
    remove_quietly(part_path_);
    const std::uint64_t bound = published_size_ > 0 ? published_size_ : expected_;
    // A declared length of 0 is let through, since it is still an answer about the size; only the
    // lack of both sizes is refused.
    if (bound == 0 && !declared_length) {
      failure_ = kNoSize;
      return false;
    }
    // When the free space cannot be found out the check is skipped, and a full disk then shows up
    // as a write error in flush().
    if (auto free = desktop::free_disk_bytes(part_path_.parent_path()); free && *free < bound) {
      failure_ = fmt::format(
          "There is not enough free disk space for the download: {} bytes are needed and {} are free.", bound, *free);
      return false;
    }
    file_ = std::make_unique<FileHandle>(
        ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file_->get() < 0) {
      failure_ = fmt::format("Could not write to the download folder: {}", os_error_now());
      return false;
    }
    return true;
  }

  // Gathers pieces of whatever size into full buffers. With 200 KiB of 256 KiB filled, a 100 KiB
  // piece gives 56 KiB, causes a flush, and leaves 44 KiB at the start of the buffer.
  bool take(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - filled_);
      std::copy_n(bytes.data(), n, buffer_.data() + filled_);
      filled_ += n;
      bytes.remove_prefix(n);
      if (filled_ == buffer_.size() && !flush()) return false;
    }
    return true;
  }

  // The rest of the buffer written and the file closed.
  bool finish() {
    // Closing is checked too, because some file systems report a failed write only then.
    if (!flush()) return false;
    if (auto closed = file_->close(); !closed) {
      failure_ = fmt::format("Could not write the download: {}", closed.error());
      return false;
    }
    return true;
  }

  // Also true when the open in start() failed, so failure() has to be looked at first.
  bool started() const { return file_ != nullptr; }
  const std::optional<std::string>& failure() const { return failure_; }
  std::uint64_t received() const { return received_; }
  std::uint64_t expected() const { return expected_; }
  // Call it once and after finish(): bytes still waiting in the buffer have not reached the
  // digest.
  std::string checksum() { return crypto::hex_text(digest_.finish()); }

 private:
  bool flush() {
    std::string_view piece(buffer_.data(), filled_);
    // Reset before writing, so a failed flush drops its bytes; that is acceptable only because a
    // failure ends the download.
    filled_ = 0;
    std::string_view left = piece;
    // write may take fewer bytes than offered, so the loop goes on with the rest. The digest and
    // the count move only after the whole piece is written.
    while (!left.empty()) {
      const ssize_t n = ::write(file_->get(), left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure_ = fmt::format("Could not write the download: {}", os_error_now());
        return false;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    digest_.update(piece);
    received_ += piece.size();
    if (received_ - last_told_ >= kProgressStep) {
      emit_(received_, expected_, "downloading");
      last_told_ = received_;
    }
    return true;
  }

  fs::path part_path_;
  std::uint64_t published_size_;
  const ProgressEmitter& emit_;
  std::vector<char>& buffer_;
  crypto::Digest digest_;
  std::unique_ptr<FileHandle> file_;
  std::size_t filled_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t last_told_ = 0;
  std::uint64_t expected_ = 0;
  std::optional<std::string> failure_;
};

// Must be created only after the flag was won, otherwise a refused second call would clear the
// flag of the download still running.
struct RunningFlag {
  ~RunningFlag() { update_download_running.store(false); }
};

// The ".part" file goes with every download that does not end in the
// installer, so nothing half-written stays on the disk.
struct PartFileGuard {
  // A reference, so the path must be declared before the guard and live longer than it.
  const fs::path& path;
  bool kept = false;
  ~PartFileGuard() {
    if (!kept) remove_quietly(path);
  }
};

// "a" lies at or beneath "folder", component by component.
bool lies_inside(const fs::path& a, const fs::path& folder) {
  // Comparing components keeps "/c/updates-old/x" out of "/c/updates", which a plain text prefix
  // would let in. Something must remain after the folder, so the folder itself gives false. Both
  // paths should be canonical, as ".." is compared like any other name.
  auto [folder_end, a_at] = std::mismatch(folder.begin(), folder.end(), a.begin(), a.end());
  return folder_end == folder.end() && a_at != a.end();
}

}  // namespace

// Falls back to the temporary folder when there is no cache folder. The download, the installation
// and the clean-up must agree on this place, so they all ask here.
fs::path updates_dir() {
  if (auto cache = desktop::xdg_cache_home()) return *cache / desktop::kAppIdentifier / "updates";
  return desktop::temp_dir() / "zarvo-updates";
}

// The version comes from outside, so everything but ASCII letters, digits, "-" and "." is
// replaced; without a slash it cannot lead into another folder. "1.2+é" becomes "1.2__", and
// different versions can end up with the same name.
std::string version_for_file_names(std::string_view version) {
  std::string out;
  std::size_t pos = 0;
  while (pos < version.size()) {
    const char c = version[pos];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') {
      out += c;
      ++pos;
    } else {
      text::next_code_point(version, pos);  // one "_" for the whole character
      out += '_';
    }
  }
  return out;
}

std::string installer_file_name(std::string_view version) {
  return fmt::format("{}{}{}", kInstallerPrefix, version_for_file_names(version), kInstallerSuffix);
}

std::expected<fs::path, std::string> download_update(const DownloadRequest& request, const ProgressEmitter& emit) {
  // exchange tests and sets in one step, so of two calls at the same moment only one goes on.
  if (update_download_running.exchange(true)) return std::unexpected(std::string("An update is already downloading."));
  RunningFlag clear_when_done;

  const fs::path folder = updates_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("Could not create the download folder: {}", desktop::os_error_text(ec)));
  const fs::path final_path = folder / installer_file_name(request.version);
  fs::path part_path = final_path;
  part_path += ".part";

  std::vector<char> buffer(kPieceBytes);
  // symlink_status looks at the name itself, so a link with no target also counts as present and
  // is removed.
  if (fs::exists(fs::symlink_status(final_path, ec))) {
    const auto existing = existing_installer_checksum(final_path, buffer);
    if (existing && !request.expected_sha256.empty() && *existing == request.expected_sha256) {
      // Nothing is transferred, so 1 of 1 simply reports a complete download.
      emit(1, 1, "done");
      return final_path;
    }
    remove_quietly(final_path);
  }

  auto client = update_http_client(kDownloadIdleLimit, BodyReading::pieces);
  if (!client) return std::unexpected(fmt::format("Could not prepare the update request: {}", client.error()));

  // Declared before the writer, so on leaving the writer goes first and closes the file, and the
  // guard then removes it.
  PartFileGuard part_file{part_path};
  InstallerWriter writer(part_path, request.size_bytes, emit, buffer);
  // A published size also caps the body; 0 means unknown and sets no cap, in which case start()
  // insists on a declared length. The callbacks return false on a failure and leave its reason in
  // the writer.
  auto answer = client->send({
      .url = request.url,
      .redirects = http::Redirects::same_host,
      .body_only_on_success = true,
      .max_body_bytes = request.size_bytes > 0 ? std::optional(request.size_bytes) : std::nullopt,
      .body_sink = [&](std::string_view bytes) { return writer.take(bytes); },
      .on_body_start = [&](long, std::optional<std::uint64_t> length,
                           const http::Fields&) { return writer.start(length); },
  });
  // The writer's own reason comes first: a full disk or missing size would otherwise be reported
  // as a mere interruption of the transfer.
  if (writer.failure()) return std::unexpected(*writer.failure());
  if (!answer) {
    const auto& failure = answer.error();
    if (failure.kind == http::FailureKind::too_large) return std::unexpected(too_large_text(request.size_bytes));
    if (writer.started()) return std::unexpected(fmt::format("The download was interrupted: {}", failure.message));
    return std::unexpected(fmt::format("Could not start the download: {}", failure.message));
  }
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("The download server returned HTTP {}", answer->status));
  // Covers a successful answer for which the body callback never ran. An empty file is then
  // created if a size was published, and the checksum below decides about it.
  if (!writer.started() && !writer.start(std::nullopt)) return std::unexpected(*writer.failure());
  if (!writer.finish()) return std::unexpected(*writer.failure());

  if (!checksum_matches(request.expected_sha256, writer.checksum()))
    return std::unexpected(std::string(kChecksumMismatch));
  // Both names lie in one folder, so the rename replaces the name in a single step and nobody sees
  // a half-written installer under it. The guard is told to keep its hands off only after this has
  // worked.
  fs::rename(part_path, final_path, ec);
  if (ec) return std::unexpected(fmt::format("Could not finish the download: {}", desktop::os_error_text(ec)));
  part_file.kept = true;
  // An undeclared length leaves the total at 0, so the larger number is used: 5,000,000 received
  // of 0 expected is told as 5,000,000 of 5,000,000.
  emit(writer.received(), std::max(writer.expected(), writer.received()), "done");
  return final_path;
}

std::expected<void, std::string> install_update(const std::string& installer_path, std::string_view expected_sha256,
                                                const shell::OpenerLauncher& launch) {
  std::error_code ec;
  if (installer_path.empty() || !fs::is_regular_file(installer_path, ec))
    return std::unexpected(std::string(kInstallerGone));
  const fs::path installer = fs::canonical(installer_path, ec);
  if (ec) return std::unexpected(std::string(kNotDownloadedHere));
  // The folder is resolved as well, because a cache folder reached through a link would otherwise
  // never match the resolved installer path.
  const fs::path folder = fs::canonical(updates_dir(), ec);
  if (ec || !lies_inside(installer, folder)) return std::unexpected(std::string(kNotDownloadedHere));
  // The canonical path is what is handed on, so it must still be the regular
  // file that was checked, not a link put there since.
  struct stat st{};
  if (::lstat(installer.c_str(), &st) != 0) return std::unexpected(std::string(kInstallerGone));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotDownloadedHere));
  // Whatever put the file there, it is started only as the release published it.
  std::vector<char> buffer(kPieceBytes);
  const auto checksum = existing_installer_checksum(installer, buffer);
  if (!checksum) return std::unexpected(std::string(kInstallerGone));
  // The file is deleted only after the folder check above, so a path from elsewhere is refused but
  // left untouched.
  if (!checksum_matches(expected_sha256, *checksum)) {
    remove_quietly(installer);
    return std::unexpected(std::string(kInstallerMismatch));
  }

  if (auto started = launch(shell::path_opener_argv(installer.string())); !started)
    return std::unexpected(fmt::format("Could not start the installer: {}", started.error()));
  // Gives the installer a moment to take the file before this program ends.
  std::this_thread::sleep_for(kInstallerStartPause);
  return {};
}

// Only names the files and leaves their removal to the caller. A missing or unreadable folder
// gives an empty list.
std::vector<fs::path> stale_update_files(std::string_view running_version) {
  if (update_download_running.load()) return {};
  std::vector<fs::path> stale;
  std::error_code ec;
  fs::directory_iterator entries(updates_dir(), ec);
  if (ec) return {};
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // With no download running, a part file is a leftover whatever its version.
    bool is_stale = name.ends_with(kPartSuffix);
    if (!is_stale && name.starts_with(kInstallerPrefix) && name.ends_with(kInstallerSuffix) &&
        name.size() > kInstallerPrefix.size() + kInstallerSuffix.size()) {
      // Cuts the version out of the name: "Zarvo-Setup-0.2.1.deb" has 21 characters, less 12 and 4
      // leaves the 5 of "0.2.1".
      const std::string_view version = std::string_view(name).substr(
          kInstallerPrefix.size(), name.size() - kInstallerPrefix.size() - kInstallerSuffix.size());
      // Installers up to and including the running version are stale: at 0.2.1, those for 0.2.0
      // and 0.2.1 are listed and 0.3.0 stays. A name whose version cannot be parsed is left alone.
      is_stale = parse_version(version) && !is_newer_version(version, running_version);
    }
    if (is_stale) stale.push_back(it->path());
  }
  return stale;
}

}  // namespace zarvo::updates
