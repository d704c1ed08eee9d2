#include "shell/files/system_opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "platform/desktop/user_dirs.hpp"
#include "platform/process/child.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::shell {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kShortestLink = 7;

// The argv of the desktop's opener for one target.
std::vector<std::string> opener_argv(const std::string& target) {
  if (process::find_on_path("xdg-open")) return {"xdg-open", target};
  return {"gio", "open", target};
}

bool path_details_readable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string outside_option_syntax(const std::string& path) {
  if (!path.starts_with('-')) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? "./" + path : absolute.string();
}
}  // namespace

std::vector<std::string> path_opener_argv(const std::string& path) { return opener_argv(outside_option_syntax(path)); }

std::string path_as_given(std::string_view path) { return std::string(text::trim_unicode_whitespace(path)); }

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(desktop::os_error_text(EINVAL));
  process::SpawnRequest request{argv.front(), {argv.begin() + 1, argv.end()}};
  request.stdout_to = request.stderr_to = process::Output::discard;
  return process::spawn_detached(request);
}

bool is_system_link(std::string_view text) {
  if (text.size() < kShortestLink) return false;
  const std::string lower = text::ascii_lower(text.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("file://") ||
         lower.starts_with("mailto:");
}

bool would_run_when_opened(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  const std::string name = text::ascii_lower(fs::path(path).filename().string());
  for (std::string_view suffix : {".desktop", ".sh", ".appimage"})
    if (name.ends_with(suffix)) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<char, 4> head{};
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  const std::string_view start(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
  return start.starts_with("#!") || start ==
                                        "\x7f"
                                        "ELF";
}

std::expected<OpenOutcome, std::string> open_target_with_system(std::string_view target, const PathResolver& resolve,
                                                                const OpenerLauncher& launch) {
  const std::string_view trimmed = text::trim_unicode_whitespace(target);
  const bool link = is_system_link(trimmed);
  const std::string to_open = link ? std::string(trimmed) : resolve(target);
  if (to_open.empty()) return std::unexpected(std::string("Target path/URL is empty"));
  if (!link && !path_details_readable(to_open)) return std::unexpected("File does not exist: " + to_open);
  if (!link && would_run_when_opened(to_open)) {
    if (auto revealed = reveal_path_with_system(to_open, launch); !revealed) return std::unexpected(revealed.error());
    return OpenOutcome::revealed;
  }
  if (auto launched = launch(link ? opener_argv(to_open) : path_opener_argv(to_open)); !launched)
    return std::unexpected("Failed to launch system opener: " + launched.error());
  return OpenOutcome::opened;
}

std::expected<void, std::string> reveal_path_with_system(std::string_view path, const OpenerLauncher& launch) {
  const std::string given = path_as_given(path);
  if (given.empty()) return std::unexpected(std::string("Target path/URL is empty"));
  if (!path_details_readable(given)) return std::unexpected("File does not exist: " + given);
  std::error_code ec;
  fs::path item = fs::absolute(given, ec).lexically_normal();
  if (!item.has_filename()) item = item.parent_path();  // "folder/" names the folder itself
  fs::path folder = ec ? fs::path("/") : item.parent_path();
  if (auto launched = launch(path_opener_argv(folder.string())); !launched)
    return std::unexpected("Failed to launch system opener: " + launched.error());
  return {};
}

}  // namespace zarvo::shell
