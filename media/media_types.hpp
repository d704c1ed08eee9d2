#pragma once
// The media type of a file by its extension, and small files handed to the
// web view inline as data URLs. Both readers take plain local files: an
// archived item is recovered to a local file before it comes here.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::media {

// The type for an extension from the program's table of 19 (A-Z folded,
// nothing trimmed, a leading dot kept, so ".jpg" is not "jpg");
// "application/octet-stream" for every other text. Safe from any thread.
std::string_view media_mime_type(std::string_view extension);

// What follows the last dot of the path's file name: "" when the name has no
// extension (no dot, only a leading one, or ".."), ends in a dot, or the
// extension is not UTF-8.
std::string media_path_extension(std::string_view path);

// "data:{type};base64,{bytes}" of the whole file at `path`, used as given.
// `extension`, when given, names the type even when it is empty; otherwise
// the path's own extension does. "Failed to read media file: {}" on failure.
std::expected<std::string, std::string> read_media_data_url(const std::string& path,
                                                            const std::optional<std::string>& extension);

// The same for a file of at most `max_bytes`, decided on its metadata alone:
// a larger file is refused with its size in MB and never read.
std::expected<std::string, std::string> read_media_data_url_if_under(const std::string& path,
                                                                     const std::optional<std::string>& extension,
                                                                     std::uint64_t max_bytes);

}  // namespace zarvo::media
