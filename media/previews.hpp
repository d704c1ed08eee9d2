#pragma once
// Pictures and playable copies that the web view can show, made with ffmpeg
// once per source and answered from the preview caches afterwards.
#include <expected>
#include <string>
#include <string_view>

namespace zarvo::media {

enum class ImagePreviewKind {
  thumbnail,      // JPEG at most 640 wide
  review_screen,  // JPEG at most 2560 a side
  review_full,    // PNG at the picture's own size
};

// The cache file of a picture (a local path, brought back from its archive
// when gone). HEIC and HEIF pictures, which ffmpeg cannot read, are decoded
// to a PNG beside the cache first.
std::expected<std::string, std::string> make_image_preview(std::string_view path, ImagePreviewKind kind);

// A JPEG frame 0.1 s into a local video or an http(s) address.
std::expected<std::string, std::string> make_video_thumbnail(std::string_view source);

// An MP4 copy (H.264 baseline 3.1, AAC, index first) of a local file or an
// http(s) address.
std::expected<std::string, std::string> make_playback_copy(std::string_view source);

}  // namespace zarvo::media
