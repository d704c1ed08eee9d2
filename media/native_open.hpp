#pragma once
// Copies of media for the system's player, which chooses a program by the
// file's extension: a copy of the item's local file in the media-open folder
// under a clean, lower-case media extension.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::media {

// The text trimmed of white space and of its leading dots, A-Z lowered; only
// ASCII letters and digits make an extension, nothing for anything else.
std::optional<std::string> normalize_media_extension(std::string_view text);

// The extension of the file name at the end of a path or name, normalized;
// nothing when it has none.
std::optional<std::string> normalized_name_extension(std::string_view name);

struct NativeOpenRequest {
  std::optional<std::string> local_path;
  std::optional<std::string> archive_source;
  std::optional<std::string> archive_member;
  std::optional<std::string> source_name;
  std::optional<std::string> extension;
};

// The copy's path as text (what is not UTF-8 replaced by U+FFFD), named by
// the local file's path, modified time and extension, and made once per
// name; the copy is readable and writable by its owner only. Errors: those of
// `ensure_local_media_path`, "Media file not found: {}", "Failed to prepare
// media for external open: {}".
std::expected<std::string, std::string> prepare_media_for_native_open(const NativeOpenRequest& request);

}  // namespace zarvo::media
