#include "platform/crypto/hex.hpp"

#include <array>

#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

TEST(HexText, WritesTwoLowerCaseDigitsPerByteInOrder) {
  EXPECT_EQ(hex_text(std::string_view()), "");
  EXPECT_EQ(hex_text(std::string_view("\x00\x0f\x10\xab\xff", 5)), "000f10abff");
  const std::array<std::uint8_t, 3> bytes{0x01, 0xfe, 0x7a};
  EXPECT_EQ(hex_text(bytes), "01fe7a");
}

}  // namespace
}  // namespace zarvo::crypto
