#pragma once
// Media known only by an http or https address, downloaded into the
// media-open folder so that the system's player, the data URLs and the
// previews can read it as a local file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::media {

// The most bytes a download may declare or bring.
inline constexpr std::uint64_t kUrlMediaLimit = 262'144'000;
inline constexpr std::string_view kUrlMediaUserAgent = "Zarvo/0.2 media-cache";

// The extension of a Content-Type header's media type (parameters, white
// space and letter case aside) from a table of 16 picture, video and audio
// types; nothing for other types, or for a header with bytes that are
// neither visible ASCII nor tabs.
std::optional<std::string_view> extension_for_content_type(std::string_view content_type);

// The reason phrase registered for an HTTP status code, "<unknown status
// code>" for a code without one.
std::string_view http_reason_phrase(long status);

// The normalized extension of the file name that ends the address's path
// (after the authority, before any "?" or "#"); nothing for an address
// without a path or a last component without an extension.
std::optional<std::string> url_path_extension(std::string_view address);

// Downloads the address (trimmed) and answers the local file, named by the
// address, the body's length and the extension; an existing file of that
// name is answered as it is. The file is readable and writable by its owner
// only. Errors: "Media URL must be HTTP(S).", "Failed to initialize media
// URL client: {}", "Failed downloading media URL: {}", "Media URL returned
// HTTP {}", "Media URL is too large to cache locally ({} bytes).", "Failed
// reading media URL response: {}", "Failed writing cached media URL: {}".
std::expected<std::string, std::string> cache_url_media_for_native_open(std::string_view url,
                                                                        const std::optional<std::string>& source_name,
                                                                        const std::optional<std::string>& extension);

}  // namespace zarvo::media
