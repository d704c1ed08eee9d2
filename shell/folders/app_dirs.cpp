#include "shell/folders/app_dirs.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::shell {

namespace {
constexpr std::uint64_t kSecondsPerDay = 86400;

std::once_flag data_dir_once;
fs::path data_dir_slot;

bool test_root_present() { return std::getenv("ZARVO_TEST_DATA_ROOT") != nullptr; }

// Modification time in Unix seconds, links followed; nothing when unreadable.
std::optional<std::int64_t> modified_secs(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

void remove_if_older(const fs::directory_entry& entry, std::int64_t cutoff) {
  auto modified = modified_secs(entry.path());
  if (!modified || *modified >= cutoff) return;
  std::error_code ec;
  if (fs::is_directory(entry.path(), ec))
    fs::remove_all(entry.path(), ec);
  else
    fs::remove(entry.path(), ec);
}

std::int64_t cutoff_for(std::uint64_t days) {
  return static_cast<std::int64_t>(now_unix_secs()) - static_cast<std::int64_t>(days * kSecondsPerDay);
}
}  // namespace

std::expected<fs::path, std::string> app_data_dir() {
  std::error_code ec;
  if (const char* root = std::getenv("ZARVO_TEST_DATA_ROOT")) {
    fs::path path(root);
    fs::create_directories(path, ec);
    if (ec) return std::unexpected("Failed to create the test data directory: " + desktop::os_error_text(ec));
    return path;
  }
  auto shell_dir = desktop::shell_app_data_dir();
  if (!shell_dir) return std::unexpected("Failed to locate app data directory: " + shell_dir.error());
  if (!shell_dir->has_parent_path() || shell_dir->parent_path() == *shell_dir)
    return std::unexpected(std::string("Failed to locate app data parent directory."));
  fs::path path = shell_dir->parent_path() / "Zarvo";
  fs::create_directories(path, ec);
  if (ec) return std::unexpected("Failed to create Zarvo app data directory: " + desktop::os_error_text(ec));
  return path;
}

const fs::path& data_dir() { return data_dir_slot; }

fs::path work_subdir(std::string_view name) {
  const fs::path& base = data_dir_slot;
  fs::path path = (base.empty() ? desktop::temp_dir() : base) / fs::path(name);
  std::error_code ec;
  fs::create_directories(path, ec);
  return path;
}

std::uint64_t now_unix_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

std::uint64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

void copy_legacy_app_files(const fs::path& data_folder) {
  if (test_root_present()) return;
  auto old_dir = desktop::shell_app_data_dir();
  std::error_code ec;
  if (!old_dir || old_dir->lexically_normal() == data_folder.lexically_normal() || !fs::exists(*old_dir, ec)) return;
  for (const char* name : kCarriedSettingsFiles) {
    const fs::path from = *old_dir / name;
    const fs::path to = data_folder / name;
    if (fs::exists(from, ec) && !fs::exists(to, ec)) fs::copy_file(from, to, fs::copy_options::skip_existing, ec);
  }
}

void cleanup_old_entries(const fs::path& folder, std::uint64_t days) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const std::int64_t cutoff = cutoff_for(days);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    remove_if_older(*it, cutoff);
  }
}

void cleanup_temp_by_prefix(std::string_view prefix, std::uint64_t days) {
  std::error_code ec;
  fs::directory_iterator it(desktop::temp_dir(), ec);
  if (ec) return;
  const std::int64_t cutoff = cutoff_for(days);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !name.starts_with(prefix)) continue;
    remove_if_older(*it, cutoff);
  }
}

void setup_app(const SetupHooks& hooks) {
  if (auto folder = app_data_dir()) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    copy_legacy_app_files(*folder);
    prepare_logs_dir(*folder);
    std::call_once(data_dir_once, [&] { data_dir_slot = *folder; });
  }
  for (const char* name : kWorkFolders) cleanup_old_entries(work_subdir(name), 7);
  for (const char* name : kCacheFolders) cleanup_old_entries(desktop::temp_dir() / name, 7);
  cleanup_temp_by_prefix("zarvodesk-parse-", 1);
  cleanup_temp_by_prefix("zarvo-screenshot-", 1);
  if (hooks.attach_renderer_watch) hooks.attach_renderer_watch();
  if (hooks.start_page_watchdog) hooks.start_page_watchdog();
  if (hooks.start_bookmark_shortcuts) hooks.start_bookmark_shortcuts();
}

}  // namespace zarvo::shell
