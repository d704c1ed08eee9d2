#include "platform/text/regex.hpp"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Regex, ClassesAndBoundariesFollowUnicode) {
  // U+3000 ideographic space, U+0663 Arabic-Indic three, é a word character.
  EXPECT_TRUE(Regex(R"(^a\sb$)").search("a\xE3\x80\x80" "b"));
  EXPECT_TRUE(Regex(R"(^\d$)").search("\xD9\xA3"));
  EXPECT_FALSE(Regex(R"(caf\b)").search("caf\xC3\xA9"));
  EXPECT_TRUE(Regex("(?i)^\xC3\x89T\xC3\x89$").search("\xC3\xA9t\xC3\xA9"));
}

TEST(Regex, DollarIsTheEndOfTheTextOnly) {
  EXPECT_FALSE(Regex("CO$").search("CO\n"));
  EXPECT_TRUE(Regex("CO$").search("in CO"));
}

TEST(Regex, AlternativesAreTriedInTheOrderWritten) {
  Regex pattern("(fl|floor)");
  auto match = pattern.search("Floor 3 floor");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group("Floor 3 floor", 1), "fl");
  EXPECT_EQ(match->start(), 8u);
  auto caseless = Regex("(?i)(fl|floor)").search("Floor");
  ASSERT_TRUE(caseless);
  EXPECT_EQ(caseless->group("Floor", 1), "Fl");
}

TEST(Regex, ReportsGroupsThatTookNoPart) {
  std::string_view text = "x12";
  auto match = Regex("(a)?x(\\d+)").search(text);
  ASSERT_TRUE(match);
  EXPECT_FALSE(match->groups[1]);
  EXPECT_EQ(match->group(text, 1), "");
  EXPECT_EQ(match->group(text, 2), "12");
  EXPECT_EQ(Regex("\\d").search("a1b2", 2)->start(), 3u);
}

TEST(Regex, RemovesAndReplaces) {
  EXPECT_EQ(Regex("\\s+").replace_all("  a \t b\xC2\xA0" "c ", " "), " a b c ");
  EXPECT_EQ(Regex("\\d").remove_first("a1b2"), "ab2");
  EXPECT_EQ(Regex("q").remove_first("abc"), "abc");
  // An empty match moves on by a whole character.
  EXPECT_EQ(Regex("x*").replace_all("\xC3\xA9x", "-"), "-\xC3\xA9--");
}

TEST(Regex, TextThatIsNotUtf8NeverMatches) {
  EXPECT_FALSE(Regex("a").search("a\xFF"));
}

TEST(Regex, APatternThatDoesNotCompileIsAProgrammingError) {
  EXPECT_THROW(Regex("(unclosed"), std::logic_error);
}

}  // namespace
}  // namespace zarvo::text
