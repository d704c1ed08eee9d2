#include "platform/text/regex.hpp"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Regex, ClassesAndBoundariesFollowUnicode) {
  // U+3000 ideographic space, U+0663 Arabic-Indic three, é a word character.
  EXPECT_TRUE(Regex(R"(^a\sb$)")
                  .search("a\xE3\x80\x80"
                          "b"));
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
  EXPECT_EQ(Regex("\\s+").replace_all("  a \t b\xC2\xA0"
                                      "c ",
                                      " "),
            " a b c ");
  EXPECT_EQ(Regex("\\d").remove_first("a1b2"), "ab2");
  EXPECT_EQ(Regex("q").remove_first("abc"), "abc");
  // An empty match moves on by a whole character.
  EXPECT_EQ(Regex("x*").replace_all("\xC3\xA9x", "-"), "-\xC3\xA9--");
}

TEST(Regex, TextThatIsNotUtf8NeverMatches) { EXPECT_FALSE(Regex("a").search("a\xFF")); }

TEST(Regex, AStartThatRunsPastTheLimitsCountsAsNoMatchThere) {
  // Nested repeats backtrack exponentially at every start inside the run of
  // a's; the search gives up on each of those starts and finds the match
  // after them.
  const Regex nested("(?:a+a+)+b|cd", Regex::Limits{10'000, 1'000});
  const std::string text = "cd " + std::string(40, 'a') + "! Ã© cd";
  std::size_t hits = 0;
  auto first = nested.search_valid_past_limits(text, 0, hits);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->start(), 0u);
  EXPECT_EQ(hits, 0u);
  auto second = nested.search_valid_past_limits(text, first->end(), hits);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start(), text.size() - 2);
  EXPECT_GT(hits, 0u);
  EXPECT_LE(hits, 40u);
  EXPECT_FALSE(nested.search(text, first->end()));  // the plain search stops at the first start that gives up
  std::size_t more = 0;
  EXPECT_FALSE(nested.search_valid_past_limits(text, second->end(), more));
  EXPECT_EQ(more, 0u);
}

TEST(Regex, NumbersNamedGroups) {
  const Regex pattern("(?P<first>a)(b)(?P<third>c)?");
  EXPECT_EQ(pattern.group_number("first"), 1u);
  EXPECT_EQ(pattern.group_number("third"), 3u);
  EXPECT_THROW(pattern.group_number("second"), std::logic_error);
}

TEST(Regex, APatternThatDoesNotCompileIsAProgrammingError) { EXPECT_THROW(Regex("(unclosed"), std::logic_error); }

}  // namespace
}  // namespace zarvo::text
