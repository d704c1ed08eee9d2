#include "shell/files/window_capture.hpp"

#include <png.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

using testing::fresh_dir;

TEST(WindowCapture, DeviceRectangle) {
  struct Row {
    CssRect css;
    DeviceRect device;
  };
  const double nan = std::nan("");
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const Row rows[] = {
      {{10, 20, 30, 40, 1}, {10, 20, 30, 40}},   {{10, 20, 30, 40, 0}, {10, 20, 30, 40}},  // scale 0 counts as 1
      {{10, 20, 30, 40, -2}, {10, 20, 30, 40}},                                            // so does a negative one
      {{10, 20, 30, 40, nan}, {10, 20, 30, 40}}, {{0, 0, 0.2, 0.2, 1}, {0, 0, 1, 1}},      // at least one pixel
      {{-5, -0.4, 3, 3, 1}, {0, 0, 3, 3}},                                                 // never left of the edge
      {{10.5, 2.5, 1, 1, 1}, {11, 3, 1, 1}},                                               // halves away from zero
      {{10.25, 0, 1, 1, 2}, {21, 0, 2, 2}},      {{1e12, 0, 1e12, nan, 1}, {max, 0, max, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.css.x << "," << row.css.y << " scale " << row.css.scale_factor);
    const DeviceRect got = device_rect(row.css);
    EXPECT_EQ(got.left, row.device.left);
    EXPECT_EQ(got.top, row.device.top);
    EXPECT_EQ(got.width, row.device.width);
    EXPECT_EQ(got.height, row.device.height);
  }
}

// A window whose client area is a known pattern.
class PatternWindow final : public CallingWindow {
 public:
  std::string label() const override { return "main"; }
  std::expected<RgbaImage, std::string> capture_client_rect(const DeviceRect& rect) override {
    asked = rect;
    RgbaImage image{rect.width, rect.height, {}};
    for (std::int32_t i = 0; i < rect.width * rect.height; ++i) {
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(0x10 + i), 0x80, 0xF0, 0xFF});
    }
    return image;
  }
  std::optional<DeviceRect> asked;
};

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<std::uint8_t> pixels;
};

// The header as written (the chunk right after the signature), and the
// pixels as libpng decodes them.
DecodedPng read_png(const fs::path& path) {
  DecodedPng out;
  const std::string bytes = testing::read_file(path);
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return out;
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  out.width = be32(16);
  out.height = be32(20);
  out.bit_depth = static_cast<unsigned char>(bytes[24]);
  out.color_type = static_cast<unsigned char>(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) out.pixels.clear();
  return out;
}

TEST(WindowCapture, WritesTheWindowsPixelsAsRgbaPng) {
  const fs::path dir = fresh_dir("capture");
  PatternWindow window;
  const std::string path = (dir / "new/folder/shot.png").string();
  auto written = capture_window_rect_png(&window, path, CssRect{1, 1, 1, 0.5, 2});
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, path);
  ASSERT_TRUE(window.asked);
  EXPECT_EQ(window.asked->width, 2);
  EXPECT_EQ(window.asked->height, 1);
  const DecodedPng png = read_png(path);
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 1u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(png.pixels, (std::vector<std::uint8_t>{0x10, 0x80, 0xF0, 0xFF, 0x11, 0x80, 0xF0, 0xFF}));
}

TEST(WindowCapture, Refusals) {
  const fs::path dir = fresh_dir("capture-refused");
  PatternWindow window;
  auto no_window = capture_window_rect_png(nullptr, (dir / "a.png").string(), CssRect{0, 0, 1, 1, 1});
  ASSERT_FALSE(no_window.has_value());
  EXPECT_TRUE(no_window.error().starts_with("Failed to get native window handle: ")) << no_window.error();

  auto huge = capture_window_rect_png(&window, (dir / "b.png").string(), CssRect{0, 0, 1e6, 1e6, 1});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "Failed to allocate screenshot bitmap.");
  EXPECT_FALSE(window.asked.has_value());

  testing::write_file(dir / "file", "x");
  auto blocked = capture_window_rect_png(&window, (dir / "file/c.png").string(), CssRect{0, 0, 1, 1, 1});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("Failed to create screenshot directory: ")) << blocked.error();

  auto unwritable = capture_window_rect_png(&window, (dir / "missing-dir-is-made/").string(), CssRect{0, 0, 1, 1, 1});
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_TRUE(unwritable.error().starts_with("Failed to create screenshot file: ")) << unwritable.error();
}

}  // namespace
}  // namespace zarvo::shell
