#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Utf8, TrimsUnicodeWhitespaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace("  \t\n a b \r\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");  // NBSP and ideographic space
  EXPECT_EQ(trim_unicode_whitespace(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

TEST(Utf8, CutsOnCharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a é €
  EXPECT_EQ(utf8_head_bytes(s, 2), "a");
  EXPECT_EQ(utf8_head_bytes(s, 3), "a\xC3\xA9");
  EXPECT_EQ(utf8_tail_bytes(s, 2), "");
  EXPECT_EQ(utf8_tail_bytes(s, 3), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_prefix_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix_chars(s, 10), s);
}

TEST(Utf8, Validates) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xE9t\xE9"));          // Latin-1
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));        // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));            // overlong
}

}  // namespace
}  // namespace zarvo::text
