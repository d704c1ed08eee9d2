#include "platform/crypto/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace zarvo::crypto {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_text(unsigned char c) { return fmt::format("{}", static_cast<int>(c)); }
}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (text.empty()) return out;
  // Symbols first, so that a stray character is named even in a text of the
  // wrong length.
  std::size_t pad_start = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (pad_start == text.size()) pad_start = i;
      continue;
    }
    if (kTable[c] < 0 || pad_start != text.size())
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", symbol_text(c), i));
  }
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  const std::size_t pads = text.size() - pad_start;
  if (pads > 2) return std::unexpected(std::string("Invalid padding"));

  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_symbols = last ? 4 - pads : 4;
    std::uint32_t acc = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      acc <<= 6;
      if (j < data_symbols) acc |= static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i + j])]);
    }
    const std::size_t bytes = data_symbols == 4 ? 3 : data_symbols - 1;
    if (last && data_symbols < 4) {
      const std::uint32_t unused_mask = data_symbols == 2 ? 0xFFFF : 0xFF;
      if (acc & unused_mask) {
        const std::size_t at = i + data_symbols - 1;
        return std::unexpected(
            fmt::format("Invalid last symbol {}, offset {}.", symbol_text(static_cast<unsigned char>(text[at])), at));
      }
    }
    out.push_back(static_cast<std::uint8_t>(acc >> 16));
    if (bytes > 1) out.push_back(static_cast<std::uint8_t>(acc >> 8));
    if (bytes > 2) out.push_back(static_cast<std::uint8_t>(acc));
  }
  return out;
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  base64_append(out, data, size);
  return out;
}

void base64_append(std::string& out, const std::uint8_t* data, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + (size + 2) / 3 * 4);
  char* to = out.data() + at;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, to += 4) {
    const std::uint32_t acc =
        static_cast<std::uint32_t>(data[i]) << 16 | static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
    to[0] = kAlphabet[acc >> 18];
    to[1] = kAlphabet[(acc >> 12) & 63];
    to[2] = kAlphabet[(acc >> 6) & 63];
    to[3] = kAlphabet[acc & 63];
  }
  if (i < size) {
    std::uint32_t acc = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) acc |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    to[0] = kAlphabet[acc >> 18];
    to[1] = kAlphabet[(acc >> 12) & 63];
    to[2] = i + 1 < size ? kAlphabet[(acc >> 6) & 63] : '=';
    to[3] = '=';
  }
}

}  // namespace zarvo::crypto
