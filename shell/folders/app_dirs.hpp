#pragma once
// The program's data folder, its work folders, and the start-up clean-up.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zarvo::shell {

namespace fs = std::filesystem;

// Resolves and creates the data folder: $ZARVO_TEST_DATA_ROOT when present,
// else "Zarvo" beside the shell's per-user application-data folder.
std::expected<fs::path, std::string> app_data_dir();

// The data folder recorded by setup_app; empty before setup or when it could
// not be resolved.
const fs::path& data_dir();

// `name` under the data folder (under the temporary folder while none is
// set), created when missing.
fs::path work_subdir(std::string_view name);

std::uint64_t now_unix_secs();
std::uint64_t now_unix_ms();

// The work folders under the data folder, and the cache folders in the
// temporary folder, both cleared of entries older than a week at start.
inline constexpr const char* kWorkFolders[] = {"message-stores",  "ip-log-stores",    "record-stores", "media-cache",
                                               "media-originals", "media-thumbnails", "media-stores",  "parse-runs"};
inline constexpr const char* kCacheFolders[] = {"zarvodesk-image-thumbnails", "zarvodesk-video-thumbnails",
                                                "zarvodesk-media-transcode"};

// The settings files setup carries over from the shell's per-user folder.
inline constexpr const char* kCarriedSettingsFiles[] = {"saved-projects-location.txt", "instagram-session.json"};

// The window steps of setup belong to the shell that owns the window; each is
// optional.
struct SetupHooks {
  std::function<void()> attach_renderer_watch;
  std::function<void()> start_page_watchdog;
  std::function<void()> start_bookmark_shortcuts;
};

// The setup step: data folder, settings carried over, logs folder, clean-ups,
// then the window steps. Never fails.
void setup_app(const SetupHooks& hooks = {});

void copy_legacy_app_files(const fs::path& data_folder);
void cleanup_old_entries(const fs::path& folder, std::uint64_t days);
void cleanup_temp_by_prefix(std::string_view prefix, std::uint64_t days);

}  // namespace zarvo::shell
