#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <thread>

#include "platform/text/utf8.hpp"

namespace zarvo::text {
namespace {

TEST(UnicodeLower, MapsEveryScriptWithTheFullMapping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello WORLD 42", "hello world 42"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},                                          // Ä
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                   // İ becomes i and a combining dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},                  // ПРИ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, KeepsBytesThatAreNoCharacter) { EXPECT_EQ(unicode_lower("\xC3\x84 \xFF A"), "\xC3\xA4 \xFF a"); }

TEST(UnicodeUpper, MapsWithTheFullMapping) {
  EXPECT_EQ(unicode_upper("winston-salem 7"), "WINSTON-SALEM 7");
  EXPECT_EQ(unicode_upper("\xC3\xA9"), "\xC3\x89");  // é
  EXPECT_EQ(unicode_upper("stra\xC3\x9F"
                          "e"),
            "STRASSE");  // ß grows to two letters
  EXPECT_EQ(unicode_upper("\xC5\x82\xC3\xB3"
                          "d\xC5\xBA"),
            "\xC5\x81\xC3\x93"
            "D\xC5\xB9");  // łódź
}

TEST(UnicodeLetterCase, FollowsTheProperties) {
  EXPECT_TRUE(is_unicode_lowercase(U'a'));
  EXPECT_TRUE(is_unicode_lowercase(U'\u00DF'));  // ß
  EXPECT_FALSE(is_unicode_lowercase(U'A'));
  EXPECT_TRUE(is_unicode_uppercase(U'\u00C9'));   // É
  EXPECT_TRUE(is_unicode_uppercase(U'\u0416'));   // Ж
  EXPECT_FALSE(is_unicode_uppercase(U'\u01C5'));  // Dž is title case, neither
  EXPECT_FALSE(is_unicode_lowercase(U'\u01C5'));
  EXPECT_FALSE(is_unicode_uppercase(U'7'));
  EXPECT_FALSE(is_unicode_lowercase(U'\u4E2D'));  // 中 has no case
}

TEST(UnicodeAlphabetic, FollowsTheProperty) {
  EXPECT_TRUE(is_unicode_alphabetic(U'a'));
  EXPECT_TRUE(is_unicode_alphabetic(U'\u00E9'));  // é
  EXPECT_TRUE(is_unicode_alphabetic(U'\u4E2D'));  // 中
  EXPECT_TRUE(is_unicode_alphabetic(U'\u2160'));  // Roman numeral one: alphabetic, not a letter
  EXPECT_FALSE(is_unicode_alphabetic(U'7'));
  EXPECT_FALSE(is_unicode_alphabetic(U'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(is_unicode_alphabetic(U'-'));
}

std::u32string lowered_alone(char32_t c) {
  const LowerMapping m = lower_code_point(c);
  return std::u32string(m.chars, m.count);
}

TEST(LowerCodePoint, MapsEachCharacterWithoutContext) {
  EXPECT_EQ(lowered_alone(U'A'), U"a");
  EXPECT_EQ(lowered_alone(U'7'), U"7");
  EXPECT_EQ(lowered_alone(U'\u00C9'), U"\u00E9");          // É
  EXPECT_EQ(lowered_alone(U'\u00DF'), U"\u00DF");          // ß stays itself
  EXPECT_EQ(lowered_alone(U'\u1E9E'), U"\u00DF");          // capital sharp s
  EXPECT_EQ(lowered_alone(U'\u0130'), U"i\u0307");         // İ: two characters
  EXPECT_EQ(lowered_alone(U'\u03A3'), U"\u03C3");          // Σ alone is never final
  EXPECT_EQ(lowered_alone(U'\U0001D400'), U"\U0001D400");  // mathematical A has no lower case
  EXPECT_EQ(lowered_alone(U'\U00010400'), U"\U00010428");  // Deseret, beyond the BMP
}

TEST(LowerSources, ListEveryCharacterThatLowerCasesToAnother) {
  auto sources = [](char32_t c) {
    std::u32string out;
    for (const LowerSource& s : lower_sources(c)) out += s.source;
    return out;
  };
  EXPECT_EQ(sources(U'k'), U"K\u212A");  // the Kelvin sign
  EXPECT_EQ(sources(U'i'), U"I\u0130");  // and the second half of İ's mapping:
  EXPECT_EQ(sources(U'\u0307'), U"\u0130");
  EXPECT_EQ(sources(U'\u00DF'), U"\u1E9E");
  EXPECT_EQ(sources(U'7'), U"");
  // The property the list is found by misses no character: each one whose
  // mapping is not itself is listed under every character of its mapping.
  // (A thread of its own, so that its cache of mappings goes with it.)
  std::thread([] {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      const auto type = u_charType(static_cast<UChar32>(c));
      if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) continue;
      const LowerMapping m = lower_code_point(c);
      if (m.count == 1 && m.chars[0] == c) continue;
      for (std::size_t i = 0; i < m.count; ++i) {
        bool listed = false;
        for (const LowerSource& s : lower_sources(m.chars[i])) listed = listed || s.source == c;
        ASSERT_TRUE(listed) << static_cast<std::uint32_t>(c);
      }
    }
  }).join();
}

TEST(UnicodeNumber, IsTheThreeNumberCategories) {
  EXPECT_TRUE(is_unicode_number(U'7'));
  EXPECT_TRUE(is_unicode_number(U'\u0663'));  // Nd: Arabic-Indic three
  EXPECT_TRUE(is_unicode_number(U'\u2160'));  // Nl: Roman numeral one
  EXPECT_TRUE(is_unicode_number(U'\u00BD'));  // No: one half
  EXPECT_FALSE(is_unicode_number(U'a'));
  EXPECT_FALSE(is_unicode_number(U'_'));
}

// The table of utf8.hpp, which needs no ICU, is the property ICU knows.
TEST(UnicodeWhitespace, IsIcusWhiteSpaceProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_unicode_whitespace(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace zarvo::text
