#include "shell/files/screenshots.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::shell {

namespace {
namespace fs = std::filesystem;
constexpr std::string_view kPrefix = "zarvo-screenshot-";
constexpr std::string_view kSuffix = ".png";

std::atomic<std::uint64_t> last_number{0};

bool own_screenshot_name(const std::string& name) {
  if (!text::is_valid_utf8(name) || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view digits =
      std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// Component by component, so "a/b/" and "a/b" are the same folder.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto strip = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& part : p)
      if (!part.empty() && part != ".") parts.push_back(part.string());
    return parts;
  };
  return strip(a) == strip(b);
}
}  // namespace

std::expected<std::string, std::string> create_temp_screenshot_path() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0)
    return std::unexpected(std::string("Failed to create screenshot temp file name: the clock reads before 1970"));
  const auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  std::uint64_t previous = last_number.load();
  std::uint64_t number;
  do {
    number = ms > previous ? ms : previous + 1;
  } while (!last_number.compare_exchange_weak(previous, number));
  return (desktop::temp_dir() / fmt::format("{}{}{}", kPrefix, number, kSuffix)).string();
}

std::expected<void, std::string> remove_temp_screenshot(const std::string& path) {
  const fs::path given(path);
  if (!own_screenshot_name(given.filename().string()) || !same_folder(given.parent_path(), desktop::temp_dir()))
    return std::unexpected(
        fmt::format("Zarvo only removes its own temporary screenshots; it will not remove {}", path));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(given, ec))) return {};
  if (!fs::remove(given, ec) && ec)
    return std::unexpected("Failed to remove the temporary screenshot: " + desktop::os_error_text(ec));
  return {};
}

}  // namespace zarvo::shell
