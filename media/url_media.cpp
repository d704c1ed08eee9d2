#include "media/url_media.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "media/native_open.hpp"
#include "media/preview_cache.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "platform/text/utf8.hpp"
#include "sources/media_cache.hpp"

namespace zarvo::media {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kContentTypeExtensions = {{
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"image/heif", "heif"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
    {"video/webm", "webm"},
    {"audio/mpeg", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/wav", "wav"},
    {"audio/aac", "aac"},
    {"audio/ogg", "ogg"},
    {"audio/opus", "opus"},
    {"audio/amr", "amr"},
}};

bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::ascii_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string too_large(std::uint64_t bytes) {
  return fmt::format("Media URL is too large to cache locally ({} bytes).", bytes);
}

// The body on its way to the media-open folder: staged on its first byte
// (or at the end, for an empty body) and named once its length is known.
struct Download {
  std::optional<desktop::StagedFile> out;
  std::optional<std::string> write_error;
  std::uint64_t length = 0;

  bool stage() {
    if (out) return true;
    auto staged = desktop::StagedFile::create(sources::media_open_dir() / "download", 0600);
    if (!staged) {
      write_error = staged.error();
      return false;
    }
    out.emplace(std::move(*staged));
    return true;
  }

  bool take(std::string_view piece) {
    if (!stage()) return false;
    auto written = out->write_all({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    if (!written) {
      write_error = written.error();
      return false;
    }
    length += piece.size();
    return true;
  }
};

}  // namespace

std::optional<std::string_view> extension_for_content_type(std::string_view content_type) {
  for (char c : content_type) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  const std::string type =
      text::ascii_lower(text::trim_unicode_whitespace(content_type.substr(0, content_type.find(';'))));
  for (const auto& [media_type, extension] : kContentTypeExtensions) {
    if (type == media_type) return extension;
  }
  return std::nullopt;
}

std::string_view http_reason_phrase(long status) {
  const std::string_view phrase = http::reason_phrase(status);
  return phrase.empty() ? "<unknown status code>" : phrase;
}

std::optional<std::string> url_path_extension(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::size_t path_start = address.find_first_of("/?#", scheme_end + 3);
  if (path_start == std::string_view::npos || address[path_start] != '/') return std::nullopt;
  std::string_view path = address.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return normalized_name_extension(path.substr(path.rfind('/') + 1));
}

std::expected<std::string, std::string> cache_url_media_for_native_open(std::string_view url,
                                                                        const std::optional<std::string>& source_name,
                                                                        const std::optional<std::string>& extension) {
  const std::string address(text::trim_unicode_whitespace(url));
  if (!starts_with_ascii_ignoring_case(address, "https://") && !starts_with_ascii_ignoring_case(address, "http://"))
    return std::unexpected(std::string("Media URL must be HTTP(S)."));

  auto client =
      http::Client::create({.user_agent = std::string(kUrlMediaUserAgent), .total = std::chrono::seconds(25)});
  if (!client) return std::unexpected(fmt::format("Failed to initialize media URL client: {}", client.error()));

  Download download;
  auto response = client->send({.url = address,
                                .body_only_on_success = true,
                                .max_body_bytes = kUrlMediaLimit,
                                .body_sink = [&](std::string_view piece) { return download.take(piece); }});
  if (!response) {
    const http::Failure& failure = response.error();
    if (download.write_error)
      return std::unexpected(fmt::format("Failed writing cached media URL: {}", *download.write_error));
    if (failure.kind == http::FailureKind::too_large) return std::unexpected(too_large(failure.body_bytes));
    if (failure.reading_body)
      return std::unexpected(fmt::format("Failed reading media URL response: {}", failure.message));
    return std::unexpected(fmt::format("Failed downloading media URL: {}", failure.message));
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        fmt::format("Media URL returned HTTP {} {}", response->status, http_reason_phrase(response->status)));
  }

  std::optional<std::string> chosen;
  if (extension) chosen = normalize_media_extension(*extension);
  if (!chosen && source_name) chosen = normalized_name_extension(*source_name);
  if (!chosen) chosen = url_path_extension(address);
  if (!chosen && response->content_type) {
    if (const auto typed = extension_for_content_type(*response->content_type)) chosen = std::string(*typed);
  }
  if (!chosen) chosen = "bin";

  const fs::path path =
      sources::media_open_dir() /
      fmt::format("{:x}.{}", cache_text_hash(fmt::format("{}|{}|{}", address, download.length, *chosen)), *chosen);
  std::error_code ec;
  if (fs::exists(path, ec)) return text::utf8_lossy(path.native());
  if (!download.stage())
    return std::unexpected(fmt::format("Failed writing cached media URL: {}", *download.write_error));
  if (auto committed = download.out->commit_as(path); !committed)
    return std::unexpected(fmt::format("Failed writing cached media URL: {}", committed.error()));
  return text::utf8_lossy(path.native());
}

}  // namespace zarvo::media
