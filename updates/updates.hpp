#pragma once
// The release installer on disk: downloading it into the updates folder with
// its published SHA-256 checked, handing a downloaded one to the system to
// install, and the downloads the updater no longer needs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/files/system_opener.hpp"
#include "shell/folders/app_info.hpp"

namespace zarvo::updates {

namespace fs = std::filesystem;

// "updates" in the program's folder of the user's cache ($XDG_CACHE_HOME,
// else ~/.cache), else "zarvo-updates" in the private temporary folder.
fs::path updates_dir();

// The version text with each character but ASCII letters, digits, "-" and
// "." replaced by one "_".
std::string version_for_file_names(std::string_view version);
// "Zarvo-Setup-{version for file names}.deb"
std::string installer_file_name(std::string_view version);

// Set for as long as a download runs; one download at a time.
extern std::atomic<bool> update_download_running;

// (received, total, stage): one "update-download-progress" payload.
using ProgressEmitter = std::function<void(std::uint64_t received, std::uint64_t total, std::string_view stage)>;

struct DownloadRequest {
  std::string url;
  std::string version;
  std::string expected_sha256;
  // The installer's size as the release publishes it; 0 when it names none.
  std::uint64_t size_bytes = 0;
};

// How long a download waits for the answer, and then for each further piece
// of it, before it gives up; the download as a whole has no limit.
inline constexpr std::chrono::seconds kDownloadIdleLimit{30};

// Downloads the installer (or reuses the one already there when its checksum
// matches exactly) and answers its full path. An installer whose checksum
// differs from the published one is deleted, never kept. The download is
// bounded by the published size, else by the length the server declares
// (with neither it is refused), and starts only when the disk has room for
// it; it follows no redirect to another host, and a failed one leaves no
// ".part" file.
std::expected<fs::path, std::string> download_update(const DownloadRequest& request, const ProgressEmitter& emit);

// Hands a downloaded installer to the system opener (the desktop's package
// installer, which asks the user before installing). Only a regular file
// inside the updates folder whose checksum is the published one is handed
// on, by the canonical path it was checked at; one with another checksum is
// deleted.
std::expected<void, std::string> install_update(const std::string& installer_path, std::string_view expected_sha256,
                                                const shell::OpenerLauncher& launch = shell::launch_detached);

// The files of the updates folder that may be deleted: every ".deb.part",
// and the installers of the running version or older ones. Nothing while a
// download runs.
std::vector<fs::path> stale_update_files(std::string_view running_version = shell::kAppVersion);

}  // namespace zarvo::updates
