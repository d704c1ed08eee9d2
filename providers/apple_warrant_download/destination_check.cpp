/*
 * Tells whether a folder can take a download, as a JSON reply with its free space, its root, one
 * blocking problem and a list of warnings. A path that is no folder, or a folder where a test file
 * cannot be made, ends the check early with the problem set and no warnings. Otherwise the path's
 * length and a cloud-synced location are looked at, and these only warn.
 */
#include "providers/apple_warrant_download/destination_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/crypto/random.hpp"
#include "platform/desktop/disk_space.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "providers/apple_warrant_download/helpers.hpp"

namespace zarvo::providers {

namespace {

// Windows' path limit, less what the deepest files of a return take below
// the chosen folder.
constexpr std::size_t kPathRoom = 260 - 165;

// Cuts the 32 hex digits into the usual groups of 8, 4, 4, 4 and 12.
std::string hyphenated_uuid() {
  const std::string hex = crypto::random_uuid_hex();
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

// Creates a file of a fresh name in the folder and removes it again; the
// system's reason when it cannot be made. Made exclusively, so the test
// never opens (or empties) a file or link that is already there.
std::optional<std::string> write_test_failure(const fs::path& folder) {
  const fs::path probe = folder / (".zarvo-write-check-" + hyphenated_uuid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // errno is read at once, before another call can change it.
  if (fd < 0) return desktop::os_error_text(errno);
  ::unlink(probe.c_str());
  ::close(fd);
  return std::nullopt;
}

// Counts characters, not bytes, so "é" counts as one though UTF-8 takes two. next_code_point moves
// `pos` forward itself.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) text::next_code_point(text, pos);
  return count;
}

// The name must begin a path component but need not fill it: "/home/a/OneDrive - Firm" matches,
// "/home/a/myonedrive" does not. Case is ignored.
bool in_cloud_folder(std::string_view path) {
  const std::string lower = text::unicode_lower(path);
  for (const std::string_view name : {"onedrive", "dropbox", "google drive", "icloud drive"})
    for (const char separator : {'\\', '/'})
      if (lower.find(std::string(1, separator) + std::string(name)) != std::string::npos) return true;
  return false;
}

}  // namespace

shell::WrittenJson check_apple_download_destination(std::string_view destination) {
  const std::string_view trimmed = text::trim_unicode_whitespace(destination);
  const fs::path folder(trimmed);
  ordered_json reply;
  // Set up front so that early replies carry the same keys. free_bytes stays null when the free
  // space is not known.
  reply["free_bytes"] = nullptr;
  reply["free_text"] = "";
  reply["drive"] = "";
  reply["problem"] = "";
  reply["warnings"] = ordered_json::array();
  std::error_code ec;
  // With the error code this does not throw; an empty or unreadable path simply counts as no
  // folder.
  if (!fs::is_directory(folder, ec)) {
    reply["problem"] = "Choose a folder that exists.";
    return shell::written_json(reply);
  }
  reply["drive"] = folder.has_root_path() ? folder.root_path().string() : "";
  if (const auto free = desktop::free_disk_bytes(folder)) {
    reply["free_bytes"] = *free;
    reply["free_text"] = size_text(*free);
  }
  if (const auto failure = write_test_failure(folder)) {
    reply["problem"] = fmt::format("Zarvo cannot write to this folder ({}). Choose another.", *failure);
    return shell::written_json(reply);
  }
  const std::size_t length = code_points(trimmed);
  // Clamped because the subtraction is unsigned: a path of 100 characters would otherwise wrap to
  // a huge room and give no warning.
  const std::size_t room = length < kPathRoom ? kPathRoom - length : 0;
  // With 95 characters of room in all, paths of 88 or more get the stronger warning, 51 to 87 the
  // milder one, and 50 or fewer none.
  if (room < 8)
    reply["warnings"].push_back(
        fmt::format("This folder's path is long ({} characters). The deepest files of a return would pass Windows' "
                    "260-character limit even with shortened names, and Explorer and other programs may not open them. "
                    "A short folder such as C:\\Cases avoids this.",
                    length));
  else if (room < 45)
    reply["warnings"].push_back(fmt::format(
        "This folder's path is long ({} characters), so many file names in the return will be shortened to stay "
        "inside Windows' 260-character limit. The original names are kept in the download log. A shorter folder "
        "keeps them as Apple named them.",
        length));
  if (in_cloud_folder(trimmed))
    reply["warnings"].push_back(
        "This folder is synced to a cloud service, which would start uploading the return - many gigabytes of "
        "evidence - as it downloads. A folder outside it is usually better.");
  return shell::written_json(reply);
}

}  // namespace zarvo::providers
