#include "media/previews.hpp"

#include <libheif/heif.h>
#include <png.h>

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <memory>

#include "media/preview_cache.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/text/utf8.hpp"
#include "sources/member_extraction.hpp"

namespace zarvo::media {

namespace {

struct ImageKindSpec {
  std::string_view tag;
  std::string_view extension;
  std::string_view filter;
  std::string_view quality;
};

ImageKindSpec spec_of(ImagePreviewKind kind) {
  switch (kind) {
    case ImagePreviewKind::thumbnail:
      return {"image-thumb-v2", "jpg", "scale=640:-2:force_original_aspect_ratio=decrease", "3"};
    case ImagePreviewKind::review_screen:
      return {"image-review-screen-v1", "jpg",
              "scale='min(iw,2560)':'min(ih,2560)':force_original_aspect_ratio=decrease", "2"};
    case ImagePreviewKind::review_full: break;
  }
  return {"image-review-full-v1", "png", "null", "3"};
}

constexpr FfmpegTexts kImageTexts{
    "ffmpeg is not available on PATH or known install locations. Install ffmpeg to enable HEIC thumbnails.",
    "Unable to execute ffmpeg for image thumbnail: {}", "ffmpeg image thumbnail exited with code {}: {}",
    "ffmpeg completed but did not create an image thumbnail."};
constexpr FfmpegTexts kVideoThumbnailTexts{
    "ffmpeg is not available on PATH or known install locations. Install ffmpeg to enable video previews.",
    "Unable to execute ffmpeg for video thumbnail: {}", "ffmpeg thumbnail exited with code {}: {}",
    "ffmpeg completed but did not create a video preview image."};
constexpr FfmpegTexts kTranscodeTexts{
    "ffmpeg is not available on PATH or known install locations. Install ffmpeg to enable inline transcode "
    "fallback.",
    "Unable to execute ffmpeg for transcode fallback: {}", "ffmpeg exited with code {}: {}",
    "ffmpeg completed but did not create a playable preview."};

// What ffmpeg reads, with the protocols it may use for it: a local file only
// as a file (a name never turns into a protocol or an address), an address
// only over http(s).
struct Input {
  std::string text;  // the path or address the key and stem come from
  bool remote = false;
};

std::vector<std::string> input_args(const Input& input) {
  if (input.remote) return {"-protocol_whitelist", "http,https,tcp,tls,crypto", "-i", input.text};
  std::error_code ec;
  fs::path absolute = fs::absolute(input.text, ec);
  if (ec) absolute = input.text;
  return {"-protocol_whitelist", "file", "-i", "file:" + absolute.string()};
}

// A local path that exists (resolved, or brought back from its archive), or
// a trimmed http(s) address, which is not checked.
std::expected<Input, std::string> source_input(std::string_view source) {
  const std::string_view t = text::trim_unicode_whitespace(source);
  if (t.starts_with("http://") || t.starts_with("https://")) return Input{std::string(t), true};
  std::string resolved = sources::resolve_or_extract_path(t);
  if (!desktop::path_present(resolved)) return std::unexpected(fmt::format("Media file not found: {}", resolved));
  return Input{std::move(resolved), false};
}

std::uint64_t input_key(const Input& input, std::string_view local_tag, std::string_view remote_tag) {
  if (input.remote) return cache_text_hash(fmt::format("{}|{}", input.text, remote_tag));
  return media_cache_key(input.text, local_tag);
}

// Removes the file when dropped, a failure ignored.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// Runs ffmpeg into a name of this call's own beside the cache file and
// renames the result over it, so a failed, killed or concurrent run never
// leaves a partial file under the cache name.
std::expected<std::string, std::string> make_into_cache(
    const fs::path& cache_file, const std::function<std::vector<std::string>(const fs::path&)>& args_for,
    const FfmpegTexts& texts, Diagnostics rule, std::string_view not_saved) {
  RemovedAtEnd temporary{call_temporary_path(cache_file)};
  if (auto run = run_ffmpeg_preview(args_for(temporary.path), temporary.path, texts, rule); !run)
    return std::unexpected(std::move(run.error()));
  std::error_code ec;
  fs::rename(temporary.path, cache_file, ec);
  if (!ec) {
    temporary.path.clear();
  } else if (!desktop::path_present(cache_file)) {
    return std::unexpected(std::string(not_saved));
  }
  return cache_file.string();
}

// Whether the file's first bytes are those of a HEIF picture (HEIC among
// them) that libheif can decode.
bool is_heif_file(const std::string& path) {
  std::array<char, 64> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), head.size());
  const auto got = in.gcount();
  return got >= 12 && heif_check_filetype(reinterpret_cast<const std::uint8_t*>(head.data()), static_cast<int>(got)) ==
                          heif_filetype_yes_supported;
}

// The primary picture of a HEIF file, turned as it is meant to be shown, as
// an 8-bit PNG at `out`. The ffmpeg of Debian cannot read HEIF, so it is
// handed this instead.
bool decode_heif_to_png(const std::string& path, const fs::path& out) {
  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
  if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return false;
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) return false;
  const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(raw_handle,
                                                                                        heif_image_handle_release);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* raw_image = nullptr;
  if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok)
    return false;
  const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw_image, heif_image_release);
  int stride = 0;
  const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(heif_image_get_width(image.get(), heif_channel_interleaved));
  png.height = static_cast<png_uint_32>(heif_image_get_height(image.get(), heif_channel_interleaved));
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&png, out.c_str(), 0, pixels, stride, nullptr) != 0;
  png_image_free(&png);
  return written;
}

}  // namespace

std::expected<std::string, std::string> make_image_preview(std::string_view path, ImagePreviewKind kind) {
  const ImageKindSpec spec = spec_of(kind);
  const std::string resolved = sources::resolve_or_extract_path(path);
  if (!desktop::path_present(resolved)) return std::unexpected(fmt::format("Media file not found: {}", resolved));
  const auto folder = preview_folder(kImageThumbnailsFolder);
  if (!folder) return std::unexpected(fmt::format("Failed to create image thumbnail cache: {}", folder.error()));
  const fs::path cache_file =
      *folder / cache_file_name(cache_file_stem(resolved, false), media_cache_key(resolved, spec.tag), spec.extension);
  if (cache_hit(cache_file)) return cache_file.string();

  Input input{resolved, false};
  RemovedAtEnd decoded;
  if (is_heif_file(resolved)) {
    fs::path png = call_temporary_path(fs::path(cache_file).replace_extension(".png"));
    if (decode_heif_to_png(resolved, png)) input.text = png.string();
    decoded.path = std::move(png);
  }
  return make_into_cache(
      cache_file,
      [&](const fs::path& output) {
        std::vector<std::string> args{"-y"};
        for (std::string& arg : input_args(input)) args.push_back(std::move(arg));
        for (std::string_view arg : {"-frames:v", "1", "-update", "1", "-filter_complex"}) args.emplace_back(arg);
        args.emplace_back(spec.filter);
        args.emplace_back("-q:v");
        args.emplace_back(spec.quality);
        args.push_back(output.string());
        return args;
      },
      kImageTexts, Diagnostics::errors_only, "The image preview could not be saved.");
}

std::expected<std::string, std::string> make_video_thumbnail(std::string_view source) {
  const auto input = source_input(source);
  if (!input) return std::unexpected(input.error());
  const auto folder = preview_folder(kVideoThumbnailsFolder);
  if (!folder) return std::unexpected(fmt::format("Failed to create video thumbnail cache: {}", folder.error()));
  const fs::path cache_file =
      *folder / cache_file_name(cache_file_stem(input->text, input->remote),
                                input_key(*input, "video-thumb-v1", "video-thumb-remote-v1"), "jpg");
  if (cache_hit(cache_file)) return cache_file.string();
  return make_into_cache(
      cache_file,
      [&](const fs::path& output) {
        std::vector<std::string> args{"-y", "-noaccurate_seek", "-ss", "00:00:00.1"};
        for (std::string& arg : input_args(*input)) args.push_back(std::move(arg));
        for (std::string_view arg : {"-frames:v", "1", "-update", "1", "-vf",
                                     "scale=640:-2:force_original_aspect_ratio=decrease", "-q:v", "3"})
          args.emplace_back(arg);
        args.push_back(output.string());
        return args;
      },
      kVideoThumbnailTexts, Diagnostics::errors_only, "The video preview image could not be saved.");
}

std::expected<std::string, std::string> make_playback_copy(std::string_view source) {
  const auto input = source_input(source);
  if (!input) return std::unexpected(input.error());
  const auto folder = preview_folder(kTranscodeFolder);
  if (!folder) return std::unexpected(fmt::format("Failed to create transcode cache: {}", folder.error()));
  const fs::path cache_file =
      *folder / cache_file_name(cache_file_stem(input->text, input->remote),
                                input_key(*input, "webview-mp4-v4", "webview-remote-mp4-v1"), "mp4");
  if (cache_hit(cache_file)) return cache_file.string();
  return make_into_cache(
      cache_file,
      [&](const fs::path& output) {
        std::vector<std::string> args{"-y"};
        for (std::string& arg : input_args(*input)) args.push_back(std::move(arg));
        for (std::string_view arg :
             {"-map",   "0:v:0?",  "-map",         "0:a:0?",     "-vf",        "scale=trunc(iw/2)*2:trunc(ih/2)*2",
              "-c:v",   "libx264", "-preset",      "veryfast",   "-profile:v", "baseline",
              "-level", "3.1",     "-x264-params", "bframes=0",  "-pix_fmt",   "yuv420p",
              "-crf",   "23",      "-movflags",    "+faststart", "-c:a",       "aac",
              "-b:a",   "128k"})
          args.emplace_back(arg);
        args.push_back(output.string());
        return args;
      },
      kTranscodeTexts, Diagnostics::errors_and_output, "The playable preview could not be saved.");
}

}  // namespace zarvo::media
