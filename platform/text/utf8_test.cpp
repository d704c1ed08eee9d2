/*
 * Pins down the UTF-8 helpers with literal byte strings, both well-formed and broken. Expected
 * values are written as raw bytes where the exact encoding matters, and pointer comparisons show
 * when a result shares memory with its input. The cases are independent of each other and share no
 * fixture.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Utf8, TrimsUnicodeWhitespaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace("  \t\n a b \r\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");      // NBSP and ideographic space
  EXPECT_EQ(trim_unicode_whitespace(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero-width space is not white space
  // The invalid byte decodes to U+FFFD, which is not white space, so both trims stop at it.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

// The six bytes begin characters at 0, 1 and 3. A head of 2 would cut before A9, so it falls back
// to 1; a tail of 2 starts inside the euro sign and runs forward to the end, leaving nothing.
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
  // These are exactly eight bytes, but the last two have their top bit set, so the eight-byte
  // shortcut declines and the characters are decoded singly.
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xE9t\xE9"));     // Latin-1
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
}

// The number of replacements is the point of these cases. E2 82 is a proper start and yields one,
// while E0 80 AF yields three: 80 can't follow E0, and then 80 and AF each stand alone. The case
// with a NUL passes explicit lengths, since a plain literal would end at the NUL.
TEST(Utf8, ReplacesEachIllFormedSequence) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},  // a character cut short is one
      {"a\xE2\x82z\xE2", "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // the replacement character itself
      {"", ""},
      {"lone \x80 byte", "lone \xEF\xBF\xBD byte"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xE0\x80\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four \xF0\x9F\x93\x9E ok", "four \xF0\x9F\x93\x9E ok"},
      {"prefix \xF0\x9F\x93x", "prefix \xEF\xBF\xBDx"},
      {std::string("nul \0\xC3", 6), std::string("nul \0\xEF\xBF\xBD", 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8, ALossyViewCopiesOnlyTextThatNeedsReplacing) {
  std::string storage = "untouched";
  const std::string valid = "caf\xC3\xA9";
  const std::string_view same = utf8_lossy_view(valid, storage);
  // Equal data pointers prove that the valid text was returned as a view and not copied.
  EXPECT_EQ(same.data(), valid.data());
  EXPECT_EQ(storage, "untouched");
  const std::string_view replaced = utf8_lossy_view("caf\xE9", storage);
  EXPECT_EQ(replaced, "caf\xEF\xBF\xBD");
  EXPECT_EQ(replaced.data(), storage.data());
}

TEST(Utf8, SplitsAtUnicodeWhitespace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_unicode_whitespace("a.com b.com"), (Pieces{"a.com", "b.com"}));
  // The literal is broken after \xA0 because a following "b" would be read as another hex digit of
  // the escape.
  EXPECT_EQ(split_unicode_whitespace("  a\t\n\xC2\xA0"
                                     "b\xE3\x80\x80 "),
            (Pieces{"a", "b"}));
  EXPECT_EQ(split_unicode_whitespace("x\xE2\x80\x8B"
                                     "y \xFF"),
            (Pieces{"x\xE2\x80\x8B"
                    "y",
                    "\xFF"}));
  EXPECT_EQ(split_unicode_whitespace(" \t "), Pieces{});
  EXPECT_EQ(split_unicode_whitespace(""), Pieces{});
}

// 0xE9 and 0xFF lie outside the remapped range and keep their Latin-1 values, as do the five
// unassigned bytes within it.
TEST(Utf8, Windows1252IsLatin1WithPunctuationAt0x80To0x9F) {
  std::string out;
  append_windows_1252(out, "O\x92Hara \x93Tower\x94 \x80\x85 \x96\x97 caf\xE9 \x81\x8D\x8F\x90\x9D \xFF");
  EXPECT_EQ(out,
            "O\u2019Hara \u201CTower\u201D \u20AC\u2026 \u2013\u2014 caf\u00E9 "
            "\u0081\u008D\u008F\u0090\u009D \u00FF");
}

}  // namespace
}  // namespace zarvo::text
