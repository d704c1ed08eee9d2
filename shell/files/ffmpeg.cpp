#include "shell/files/ffmpeg.hpp"

#include <cstdlib>
#include <string>

#include "platform/desktop/file_checks.hpp"
#include "platform/process/child.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::shell {

namespace {
constexpr std::string_view kPackagePrefix = "gyan.ffmpeg_";

std::optional<fs::path> in_package_folder(const fs::path& package) {
  if (auto pinned = package / "ffmpeg-8.1.2-full_build" / "bin" / "ffmpeg"; desktop::path_present(pinned))
    return pinned;
  std::error_code ec;
  for (fs::directory_iterator it(package, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    if (auto nested = it->path() / "bin" / "ffmpeg"; desktop::path_present(nested)) return nested;
  }
  if (auto plain = package / "ffmpeg" / "bin" / "ffmpeg"; desktop::path_present(plain)) return plain;
  return std::nullopt;
}

std::optional<fs::path> in_packages(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root / "Microsoft" / "WinGet" / "Packages", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !text::ascii_lower(name).starts_with(kPackagePrefix)) continue;
    if (auto found = in_package_folder(it->path())) return found;
  }
  return std::nullopt;
}
}  // namespace

bool ffmpeg_on_path_works() {
  process::SpawnRequest request{"ffmpeg", {"-version"}};
  request.stdout_to = request.stderr_to = process::Output::discard;
  auto child = process::spawn(request);
  return child && child->reap() == 0;
}

FfmpegSearch default_ffmpeg_search() {
  FfmpegSearch search;
  if (auto exe = process::executable_path()) search.base_folders.push_back(exe->parent_path());
  search.path_ffmpeg_works = ffmpeg_on_path_works;
  if (const char* root = std::getenv("LOCALAPPDATA")) search.package_root = fs::path(root);
  return search;
}

std::optional<fs::path> find_ffmpeg(const FfmpegSearch& search) {
  for (const fs::path& base : search.base_folders)
    for (const char* relative : {"resources/ffmpeg/ffmpeg", "ffmpeg/ffmpeg"})
      if (desktop::is_file(base / relative)) return base / relative;
  if (search.path_ffmpeg_works && search.path_ffmpeg_works()) return fs::path("ffmpeg");
  if (search.package_root) return in_packages(*search.package_root);
  return std::nullopt;
}

}  // namespace zarvo::shell
