#include "media/native_open.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "media/local_media.hpp"
#include "media/media_types.hpp"
#include "media/preview_cache.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "shell/files/file_commands.hpp"
#include "sources/media_cache.hpp"

namespace zarvo::media {

namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> copy_whole(const std::string& source, const fs::path& copy) {
  const auto opened = desktop::open_regular_file(source);
  if (!opened) return std::unexpected(opened.error());
  auto staged = desktop::StagedFile::create(copy, 0600);
  std::expected<void, std::string> copied =
      staged ? staged->copy_from(*opened) : std::expected<void, std::string>(std::unexpected(staged.error()));
  ::close(*opened);
  if (copied) copied = staged->commit();
  return copied;
}

}  // namespace

std::optional<std::string> normalize_media_extension(std::string_view text) {
  std::string_view trimmed = text::trim_unicode_whitespace(text);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  if (trimmed.empty()) return std::nullopt;
  std::string extension = text::ascii_lower(trimmed);
  for (char c : extension) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return extension;
}

std::optional<std::string> normalized_name_extension(std::string_view name) {
  const std::string extension = media_path_extension(name);
  if (extension.empty()) return std::nullopt;
  return normalize_media_extension(extension);
}

std::expected<std::string, std::string> prepare_media_for_native_open(const NativeOpenRequest& request) {
  auto local = ensure_local_media_path(request.local_path, request.archive_source, request.archive_member);
  if (!local) return local;
  const std::string& path = *local;
  if (!shell::path_exists(path)) return std::unexpected(fmt::format("Media file not found: {}", path));

  std::optional<std::string> extension;
  if (request.extension) extension = normalize_media_extension(*request.extension);
  if (!extension && request.source_name) extension = normalized_name_extension(*request.source_name);
  if (!extension) extension = normalized_name_extension(path);
  if (!extension && request.archive_member) extension = normalized_name_extension(*request.archive_member);
  if (!extension) extension = "bin";

  const fs::path copy =
      sources::media_open_dir() / fmt::format("{:x}.{}", media_cache_key(path, *extension), *extension);
  std::error_code ec;
  if (fs::exists(copy, ec)) return text::utf8_lossy(copy.native());
  if (auto copied = copy_whole(path, copy); !copied)
    return std::unexpected(fmt::format("Failed to prepare media for external open: {}", copied.error()));
  return text::utf8_lossy(copy.native());
}

}  // namespace zarvo::media
