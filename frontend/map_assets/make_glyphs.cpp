// Build tool: the street map's glyph ranges, made from font files on this
// computer. Each range of 256 code points becomes one protocol-buffer file of
// signed-distance glyphs (24 px em, a 3 px border, distances over 8 px), the
// form the map library reads for its labels.
//
// usage: make_glyphs OUT_DIR "Stack Name=/path/to/font.ttf" ...
// writes OUT_DIR/{Stack Name}/{first}-{last}.pbf for all 256 ranges of each stack.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kEm = 24;
constexpr int kBorder = 3;
constexpr double kRadius = 8.0;
constexpr double kCutoff = 0.25;
constexpr double kFar = 1e20;

// ---- protocol buffers

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
void put_key(std::string& out, int field, int wire) {
  put_varint(out, static_cast<std::uint64_t>((field << 3) | wire));
}
void put_uint(std::string& out, int field, std::uint64_t v) {
  put_key(out, field, 0);
  put_varint(out, v);
}
void put_sint(std::string& out, int field, std::int64_t v) {
  put_key(out, field, 0);
  put_varint(out, static_cast<std::uint64_t>((v << 1) ^ (v >> 63)));
}
void put_bytes(std::string& out, int field, const std::string& bytes) {
  put_key(out, field, 2);
  put_varint(out, bytes.size());
  out += bytes;
}

// ---- distances

// One dimension of the exact squared Euclidean distance transform (lower envelope of parabolas).
void transform_line(std::vector<double>& f, int n, std::vector<double>& d, std::vector<int>& v,
                    std::vector<double>& z) {
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int q = 1; q < n; ++q) {
    double s = 0;
    for (;;) {
      const int r = v[k];
      s = (f[q] + q * q - (f[r] + r * r)) / (2.0 * (q - r));
      if (s > z[k] || k == 0) break;
      --k;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    const int r = v[k];
    d[q] = (q - r) * (q - r) + f[r];
  }
}

void transform(std::vector<double>& grid, int width, int height) {
  const int n = std::max(width, height);
  std::vector<double> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) f[y] = grid[y * width + x];
    transform_line(f, height, d, v, z);
    for (int y = 0; y < height; ++y) grid[y * width + x] = d[y];
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) f[x] = grid[y * width + x];
    transform_line(f, width, d, v, z);
    for (int x = 0; x < width; ++x) grid[y * width + x] = d[x];
  }
}

// The signed distance field of a coverage bitmap, with the border added on every side.
std::string distance_field(const FT_Bitmap& bitmap) {
  const int w = static_cast<int>(bitmap.width) + 2 * kBorder;
  const int h = static_cast<int>(bitmap.rows) + 2 * kBorder;
  std::vector<double> outer(static_cast<std::size_t>(w) * h, kFar);
  std::vector<double> inner(static_cast<std::size_t>(w) * h, 0.0);
  for (unsigned y = 0; y < bitmap.rows; ++y)
    for (unsigned x = 0; x < bitmap.width; ++x) {
      const double a = bitmap.buffer[y * bitmap.pitch + x] / 255.0;
      if (a <= 0) continue;
      const std::size_t at = (y + kBorder) * w + (x + kBorder);
      if (a >= 1) {
        outer[at] = 0;
        inner[at] = kFar;
      } else {
        // Partly covered: the edge runs through the pixel, this far from its centre.
        const double e = 0.5 - a;
        outer[at] = e > 0 ? e * e : 0;
        inner[at] = e < 0 ? e * e : 0;
      }
    }
  transform(outer, w, h);
  transform(inner, w, h);
  std::string out(static_cast<std::size_t>(w) * h, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double distance = std::sqrt(outer[i]) - std::sqrt(inner[i]);
    const double value = std::round(255.0 - 255.0 * (distance / kRadius + kCutoff));
    out[i] = static_cast<char>(static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)));
  }
  return out;
}

// ---- one range of one font

std::string glyph_range(FT_Face face, const std::string& stack, unsigned first) {
  std::string glyphs;
  const long ascender = face->size->metrics.ascender >> 6;
  for (unsigned code = first; code < first + 256; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    std::string glyph;
    put_uint(glyph, 1, code);
    if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) put_bytes(glyph, 2, distance_field(slot->bitmap));
    put_uint(glyph, 3, slot->bitmap.width);
    put_uint(glyph, 4, slot->bitmap.rows);
    put_sint(glyph, 5, slot->bitmap_left);
    // Tops are measured from the line's ascent, as the label layout expects.
    put_sint(glyph, 6, slot->bitmap_top - ascender);
    put_uint(glyph, 7, static_cast<std::uint64_t>(std::lround(slot->advance.x / 64.0)));
    put_bytes(glyphs, 3, glyph);
  }
  std::string fontstack;
  put_bytes(fontstack, 1, stack);
  put_bytes(fontstack, 2, std::to_string(first) + "-" + std::to_string(first + 255));
  fontstack += glyphs;
  std::string out;
  put_bytes(out, 1, fontstack);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_glyphs OUT_DIR \"Stack Name=/path/to/font.ttf\" ...\n");
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "make_glyphs: FreeType could not start\n");
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string spec = argv[i];
    const auto equals = spec.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "make_glyphs: %s is not Stack Name=font file\n", spec.c_str());
      status = 2;
      continue;
    }
    const std::string stack = spec.substr(0, equals);
    const std::string font = spec.substr(equals + 1);
    FT_Face face = nullptr;
    if (FT_New_Face(library, font.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kEm) != 0) {
      std::fprintf(stderr, "make_glyphs: the font %s could not be read (install the Noto fonts: scripts/setup.sh)\n",
                   font.c_str());
      status = 1;
      continue;
    }
    const std::filesystem::path folder = out_dir / stack;
    std::filesystem::create_directories(folder);
    for (unsigned first = 0; first < 65536; first += 256) {
      std::ofstream file(folder / (std::to_string(first) + "-" + std::to_string(first + 255) + ".pbf"),
                         std::ios::binary);
      const std::string bytes = glyph_range(face, stack, first);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!file) {
        std::fprintf(stderr, "make_glyphs: could not write into %s\n", folder.c_str());
        status = 1;
        break;
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return status;
}
