#include "media/preview_cache.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/process/child.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/files/ffmpeg.hpp"

namespace zarvo::media {

namespace {

constexpr std::string_view kNoDiagnostics = "No ffmpeg diagnostic output was captured.";

// A file name's stem: nothing for "", "." and ".."; the whole name when its
// only "." is the first character.
std::optional<std::string_view> name_stem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Reads both pipes as data arrives on either, so a child that fills one
// while we wait on the other never blocks; ends when both are closed.
std::expected<void, std::string> drain_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buffer[65536];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(desktop::os_error_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return {};
}

}  // namespace

std::uint64_t media_cache_key(std::string_view path, std::string_view tag) {
  struct stat st{};
  long long seconds = 0;
  if (::stat(std::string(path).c_str(), &st) == 0 && st.st_mtim.tv_sec > 0) seconds = st.st_mtim.tv_sec;
  return cache_text_hash(fmt::format("{}|{}|{}", path, seconds, tag));
}

std::string safe_file_stem(std::string_view text) {
  std::string_view s = text.substr(0, text.find('?'));
  const std::size_t slash = s.find_last_of("/\\");
  if (slash != std::string_view::npos) s = s.substr(slash + 1);
  const auto stem = name_stem(s);
  if (!stem) return "media";
  std::string out;
  std::size_t pos = 0;
  while (pos < stem->size()) {
    const char32_t c = text::next_code_point(*stem, pos);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out += kept ? static_cast<char>(c) : '_';
  }
  return out.empty() ? "media" : out;
}

std::string cache_file_stem(std::string_view source, bool remote) {
  if (!remote) {
    if (const auto stem = name_stem(text::final_path_component(source))) return std::string(*stem);
  }
  return safe_file_stem(source);
}

std::string cache_file_name(std::string_view stem, std::uint64_t key, std::string_view extension) {
  return fmt::format("{}-{:x}.{}", stem, key, extension);
}

fs::path call_temporary_path(const fs::path& cache_file) {
  static std::atomic<std::uint64_t> calls{0};
  const std::string name =
      fmt::format("{}.{}-{}.part{}", cache_file.stem().string(), ::getpid(), calls++, cache_file.extension().string());
  return cache_file.parent_path() / name;
}

std::expected<fs::path, std::string> preview_folder(std::string_view kind_folder) {
  fs::path folder = desktop::temp_dir() / kind_folder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  return folder;
}

bool cache_hit(const fs::path& cache_file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(cache_file, ec))) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::utimensat(AT_FDCWD, cache_file.c_str(), times, 0);
  return true;
}

std::string ffmpeg_diagnostics(std::string_view stderr_bytes, std::string_view stdout_bytes, Diagnostics rule) {
  const std::string err = text::utf8_lossy(stderr_bytes);
  std::string joined(text::trim_unicode_whitespace(err));
  std::size_t limit = 800;
  if (rule == Diagnostics::errors_and_output) {
    limit = 1200;
    const std::string out = text::utf8_lossy(stdout_bytes);
    const std::string_view trimmed_out = text::trim_unicode_whitespace(out);
    if (!joined.empty() && !trimmed_out.empty()) joined += '\n';
    joined += trimmed_out;
  }
  if (joined.empty()) return std::string(kNoDiagnostics);
  return std::string(text::utf8_prefix_chars(joined, limit));
}

std::expected<void, std::string> run_ffmpeg_preview(const std::vector<std::string>& args, const fs::path& output,
                                                    const FfmpegTexts& texts, Diagnostics rule) {
  const auto ffmpeg = shell::find_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::string(texts.not_available));
  // Without its banner (version and build configuration, longer than the
  // diagnostic kept), ffmpeg's standard error starts with why it failed.
  std::vector<std::string> argv{"-hide_banner"};
  argv.insert(argv.end(), args.begin(), args.end());
  process::SpawnRequest request{ffmpeg->string(), std::move(argv)};
  request.stdout_to = request.stderr_to = process::Output::capture;
  auto child = process::spawn(request);
  if (!child) return std::unexpected(fmt::format(fmt::runtime(texts.cannot_start), child.error()));
  const process::UniqueFd out_fd = child->take_stdout();
  const process::UniqueFd err_fd = child->take_stderr();
  std::string out, err;
  if (auto drained = drain_both(out_fd.get(), err_fd.get(), out, err); !drained)
    return std::unexpected(fmt::format(fmt::runtime(texts.cannot_start), drained.error()));
  // Both streams closed is not yet the end: wait for ffmpeg itself.
  const auto code = child->wait_ended();
  (void)child->reap();
  if (!code) return std::unexpected(fmt::format(fmt::runtime(texts.cannot_start), code.error()));
  if (*code != 0)
    return std::unexpected(
        fmt::format(fmt::runtime(texts.exited), static_cast<std::int32_t>(*code), ffmpeg_diagnostics(err, out, rule)));
  std::error_code ec;
  const auto size = fs::file_size(output, ec);
  if (ec || size == 0) return std::unexpected(std::string(texts.no_output));
  return {};
}

std::expected<void, std::string> clear_media_temp_cache() {
  const fs::path temp = desktop::temp_dir();
  const fs::path folders[] = {shell::work_subdir("media-cache"), temp / kTempMediaCacheFolder, temp / kTranscodeFolder,
                              temp / "zarvodesk-media-open"};
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) continue;
    fs::remove_all(folder, ec);
    if (ec)
      return std::unexpected(
          fmt::format("Failed clearing temp media cache {}: {}", folder.string(), desktop::os_error_text(ec)));
  }
  return {};
}

}  // namespace zarvo::media
