#include "platform/desktop/user_dirs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace zarvo::desktop {

namespace {
std::expected<fs::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::unexpected(std::string("the home folder is unknown (HOME is not set)"));
}

std::expected<fs::path, std::string> xdg_or(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return fs::path(value);
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

// A folder we may keep private files in: a real folder (not a link), ours,
// and closed to everyone else.
bool private_folder_ok(const fs::path& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

fs::path make_private_temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  fs::path fixed = base / fmt::format("zarvo-{}", getuid());
  if (mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    if (private_folder_ok(fixed)) return fixed;
  }
  // Someone else holds the fixed name: take a fresh random folder instead.
  std::string pattern = (base / "zarvo-XXXXXX").string();
  if (mkdtemp(pattern.data())) return fs::path(pattern);
  return fixed;
}
}  // namespace

std::expected<fs::path, std::string> xdg_data_home() { return xdg_or("XDG_DATA_HOME", ".local/share"); }

std::expected<fs::path, std::string> xdg_cache_home() { return xdg_or("XDG_CACHE_HOME", ".cache"); }

std::expected<fs::path, std::string> shell_app_data_dir() {
  auto data = xdg_data_home();
  if (!data) return data;
  return *data / kAppIdentifier;
}

std::expected<fs::path, std::string> web_view_data_dir() {
  auto shell = shell_app_data_dir();
  if (!shell) return shell;
  return *shell / "main-software-video";
}

std::expected<fs::path, std::string> documents_dir() {
  auto home = home_dir();
  if (!home) return home;
  // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
  fs::path config = *home / ".config";
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/') config = value;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) return *home / fs::path(value.substr(5)).relative_path();
    if (value.starts_with("/")) return fs::path(value);
  }
  return *home / "Documents";
}

fs::path temp_dir() {
  static std::mutex mutex;
  static fs::path cached;
  std::lock_guard lock(mutex);
  // Checked on every call: the folder may have been removed by a clean-up.
  if (cached.empty() || !private_folder_ok(cached)) cached = make_private_temp_dir();
  return cached;
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::string os_error_text(int errno_value) {
  char buffer[256];
  // Threads of ours report errors at the same time; the GNU strerror_r may
  // return a static text instead of filling the buffer.
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errno_value);
}

}  // namespace zarvo::desktop
