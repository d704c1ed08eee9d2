#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(UnicodeLower, MapsEveryScriptWithTheFullMapping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello WORLD 42", "hello world 42"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},                    // Ä
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},             // İ becomes i and a combining dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},                  // ПРИ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, KeepsBytesThatAreNoCharacter) {
  EXPECT_EQ(unicode_lower("\xC3\x84 \xFF A"), "\xC3\xA4 \xFF a");
}

TEST(UnicodeUpper, MapsWithTheFullMapping) {
  EXPECT_EQ(unicode_upper("winston-salem 7"), "WINSTON-SALEM 7");
  EXPECT_EQ(unicode_upper("\xC3\xA9"), "\xC3\x89");        // é
  EXPECT_EQ(unicode_upper("stra\xC3\x9F" "e"), "STRASSE");  // ß grows to two letters
  EXPECT_EQ(unicode_upper("\xC5\x82\xC3\xB3" "d\xC5\xBA"), "\xC5\x81\xC3\x93" "D\xC5\xB9");  // łódź
}

TEST(UnicodeLetterCase, FollowsTheProperties) {
  EXPECT_TRUE(is_unicode_lowercase(U'a'));
  EXPECT_TRUE(is_unicode_lowercase(U'\u00DF'));  // ß
  EXPECT_FALSE(is_unicode_lowercase(U'A'));
  EXPECT_TRUE(is_unicode_uppercase(U'\u00C9'));  // É
  EXPECT_TRUE(is_unicode_uppercase(U'\u0416'));  // Ж
  EXPECT_FALSE(is_unicode_uppercase(U'\u01C5'));  // Dž is title case, neither
  EXPECT_FALSE(is_unicode_lowercase(U'\u01C5'));
  EXPECT_FALSE(is_unicode_uppercase(U'7'));
  EXPECT_FALSE(is_unicode_lowercase(U'\u4E2D'));  // 中 has no case
}

TEST(UnicodeAlphabetic, FollowsTheProperty) {
  EXPECT_TRUE(is_unicode_alphabetic(U'a'));
  EXPECT_TRUE(is_unicode_alphabetic(U'\u00E9'));   // é
  EXPECT_TRUE(is_unicode_alphabetic(U'\u4E2D'));   // 中
  EXPECT_TRUE(is_unicode_alphabetic(U'\u2160'));   // Roman numeral one: alphabetic, not a letter
  EXPECT_FALSE(is_unicode_alphabetic(U'7'));
  EXPECT_FALSE(is_unicode_alphabetic(U'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(is_unicode_alphabetic(U'-'));
}

}  // namespace
}  // namespace zarvo::text
