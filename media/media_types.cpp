#include "media/media_types.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/crypto/base64.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::media {

namespace {
constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMediaTypes{{
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},
    {"webp", "image/webp"},     {"heic", "image/heic"}, {"heif", "image/heif"}, {"mp4", "video/mp4"},
    {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},
    {"m4a", "audio/mp4"},       {"aac", "audio/aac"},   {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},
    {"opus", "audio/opus"},     {"amr", "audio/amr"},   {"txt", "text/plain"},
}};
}  // namespace

std::string_view media_mime_type(std::string_view extension) {
  if (extension.empty()) return kOctetStream;
  const std::string folded = text::ascii_lower(extension);
  for (const auto& [known, type] : kMediaTypes)
    if (folded == known) return type;
  return kOctetStream;
}

std::string media_path_extension(std::string_view path) {
  const auto extension = text::file_name_extension(text::final_path_component(path));
  if (!extension || !text::is_valid_utf8(*extension)) return "";
  return std::string(*extension);
}

std::expected<std::string, std::string> read_media_data_url(const std::string& path,
                                                            const std::optional<std::string>& extension) {
  auto bytes = desktop::read_whole_file_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("Failed to read media file: {}", bytes.error()));
  std::string url =
      fmt::format("data:{};base64,", media_mime_type(extension ? *extension : media_path_extension(path)));
  crypto::base64_append(url, bytes->data(), bytes->size());
  return url;
}

std::expected<std::string, std::string> read_media_data_url_if_under(const std::string& path,
                                                                     const std::optional<std::string>& extension,
                                                                     std::uint64_t max_bytes) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Failed to inspect media file: {}", desktop::os_error_text(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // fmt rounds the exact value, so a half goes to the even digit.
  if (size > max_bytes)
    return std::unexpected(
        fmt::format("Media file is too large for inline preview: {:.1f} MB", static_cast<double>(size) / 1048576.0));
  return read_media_data_url(path, extension);
}

}  // namespace zarvo::media
