#include "shell/files/window_capture.hpp"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/desktop/user_dirs.hpp"

namespace zarvo::shell {

namespace {
// Larger pictures than this are refused before any pixel is read.
constexpr std::uint64_t kMaxCaptureBytes = 1ull << 30;

std::int32_t to_int32(double value) {
  if (!(value < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

struct PngWriteState {
  std::string error;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  state->error = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}
}  // namespace

DeviceRect device_rect(const CssRect& rect) {
  const double scale = std::isfinite(rect.scale_factor) && rect.scale_factor > 0 ? rect.scale_factor : 1.0;
  auto scaled = [&](double value, double at_least) {
    double rounded = std::round(value * scale);
    if (!(rounded >= at_least)) rounded = at_least;  // NaN included
    return to_int32(rounded);
  };
  return DeviceRect{scaled(rect.x, 0), scaled(rect.y, 0), scaled(rect.width, 1), scaled(rect.height, 1)};
}

std::expected<std::string, std::string> capture_window_rect_png(CallingWindow* window, const std::string& path,
                                                                const CssRect& rect) {
  const DeviceRect device = device_rect(rect);
  const fs::path target(path);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create screenshot directory: " + desktop::os_error_text(ec));
  }
  if (!window)
    return std::unexpected(std::string("Failed to get native window handle: the call did not come from a window"));
  const std::uint64_t bytes = static_cast<std::uint64_t>(device.width) * static_cast<std::uint64_t>(device.height) * 4;
  if (bytes > kMaxCaptureBytes) return std::unexpected(std::string("Failed to allocate screenshot bitmap."));
  auto image = window->capture_client_rect(device);
  if (!image) return std::unexpected(image.error());
  if (image->width != device.width || image->height != device.height || image->pixels.size() != bytes)
    return std::unexpected(std::string("Failed to read screenshot pixels."));
  if (auto written = write_rgba_png(target, *image); !written) return std::unexpected(written.error());
  return path;
}

std::expected<void, std::string> write_rgba_png(const fs::path& path, const RgbaImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return std::unexpected("Failed to create screenshot file: " + desktop::os_error_text(errno));
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return std::unexpected(std::string("Failed to write screenshot header: out of memory"));
  }
  // libpng reports failures by jumping back here; `stage` says which step failed.
  const char* volatile stage = "Failed to write screenshot header: ";
  if (setjmp(png_jmpbuf(png))) {
    std::string error = std::string(stage) + state.error;
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return std::unexpected(error);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  stage = "Failed to write screenshot PNG: ";
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::int32_t row = 0; row < image.height; ++row)
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(row) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0)
    return std::unexpected("Failed to write screenshot PNG: " + desktop::os_error_text(errno));
  return {};
}

}  // namespace zarvo::shell
