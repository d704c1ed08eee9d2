#pragma once
// Where copies of archive members are kept for opening: recovered media files
// and provenance cache files share one file per (archive, member) pair in the
// "media-cache" work folder, and the media-open folder holds what is kept for
// opening from nested archives.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zarvo::sources {

// h = h * 131 + byte over the text's bytes, wrapping: the hash that names
// every derived or copied media file. Files made in earlier runs are found
// again by it, so it never changes.
std::uint64_t cache_text_hash(std::string_view text);

// The cache file of `member` inside `archive` (both as the case records
// them): named by a hash of "archive|member" and keeping the member's
// extension. Creates the work folder; looks at nothing else on disk.
std::filesystem::path media_cache_file_path(std::string_view archive, std::string_view member);

// "zarvodesk-media-open" in the program's private temporary folder, created
// when missing (a failure is left to the file operation that follows).
std::filesystem::path media_open_dir();

}  // namespace zarvo::sources
