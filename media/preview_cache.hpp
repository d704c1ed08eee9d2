#pragma once
// What the picture and video previews share: the cache folders in the
// program's private temporary folder, the key and the file names of their
// entries, the hit rule, running ffmpeg and wording its failures, and the
// command that empties the media caches.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sources/media_cache.hpp"

namespace zarvo::media {

namespace fs = std::filesystem;

inline constexpr std::string_view kImageThumbnailsFolder = "zarvodesk-image-thumbnails";
inline constexpr std::string_view kVideoThumbnailsFolder = "zarvodesk-video-thumbnails";
inline constexpr std::string_view kTranscodeFolder = "zarvodesk-media-transcode";
inline constexpr std::string_view kTempMediaCacheFolder = "zarvodesk-media-cache";

// The hash that names every derived or copied media file. It lives with the
// archive members' cache names in sources/, which are named by it as well.
using sources::cache_text_hash;

// The hash of "{path}|{mtime}|{tag}", mtime in whole seconds since 1970 (0
// when the file's metadata cannot be read or the time lies before 1970).
std::uint64_t media_cache_key(std::string_view path, std::string_view tag);

// A stem of ASCII letters, digits, "-" and "_" from a path or address: the
// last component's stem before any "?", every other character as "_",
// "media" when nothing is left.
std::string safe_file_stem(std::string_view text);

// The stem a cache file is named by: a local path's own file stem as it is
// ("\" and "/" both separate, a trailing separator is ignored), or
// `safe_file_stem` when it has none; always `safe_file_stem` for an address.
std::string cache_file_stem(std::string_view source, bool remote);

// "{stem}-{key in hex}.{extension}".
std::string cache_file_name(std::string_view stem, std::uint64_t key, std::string_view extension);

// A name of this call's own beside the cache file, "{stem}-{key}.{n}.part.
// {extension}", n unique to the call among all running processes; the
// extension stays last because ffmpeg picks the format from it.
fs::path call_temporary_path(const fs::path& cache_file);

// `kind_folder` in the private temporary folder, created with its parents;
// the failure is the system's text.
std::expected<fs::path, std::string> preview_folder(std::string_view kind_folder);

// A hit is any entry at `cache_file`: its modified time is moved to now (its
// access time left alone, a failure ignored) and the answer is true.
bool cache_hit(const fs::path& cache_file);

// How a failed run is described.
enum class Diagnostics {
  errors_only,        // standard error, first 800 characters
  errors_and_output,  // standard error, a line feed, standard output; 1200
};

// The caller's four texts; `cannot_start` and `exited` are fmt templates
// (the system's error text; the exit code and the diagnostics).
struct FfmpegTexts {
  std::string_view not_available;
  std::string_view cannot_start;
  std::string_view exited;
  std::string_view no_output;
};

// The diagnostic text of a failed run from the bytes it wrote.
std::string ffmpeg_diagnostics(std::string_view stderr_bytes, std::string_view stdout_bytes, Diagnostics rule);

// Runs the ffmpeg that `shell::find_ffmpeg` finds (searched on every call)
// with -hide_banner and `args`, stdin from /dev/null and both output streams read together
// to their end, without a time limit. Succeeds when it exits with 0 and
// `output` holds at least one byte. An ffmpeg ended by a signal reports the
// signal's number negated as its exit code.
std::expected<void, std::string> run_ffmpeg_preview(const std::vector<std::string>& args, const fs::path& output,
                                                    const FfmpegTexts& texts, Diagnostics rule);

// Removes the "media-cache" work folder, then "zarvodesk-media-cache",
// "zarvodesk-media-transcode" and "zarvodesk-media-open" in the temporary
// folder; the first removal that fails ends it. The thumbnail folders stay.
std::expected<void, std::string> clear_media_temp_cache();

}  // namespace zarvo::media
