/*
 * Checks the searcher against hand-written results and against a brute-force search over random
 * words. Both searches write their matches as one string in reporting order, so a wrong order
 * fails a comparison just as a missing match does.
 */
#include "platform/text/multi_pattern.hpp"

#include <random>

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

// Each occurrence as "pattern@end", in reporting order.
std::string matches(const std::vector<std::string>& patterns, std::string_view haystack) {
  std::string out;
  MultiPatternSearcher(patterns).for_each_match(haystack, [&](std::size_t p, std::size_t end) {
    out += (out.empty() ? "" : " ") + patterns[p] + "@" + std::to_string(end);
  });
  return out;
}

// The same by trying every pattern at every offset.
std::string naive_matches(const std::vector<std::string>& patterns, std::string_view haystack) {
  std::string out;
  // Going by end offset gives the order the searcher promises, without a sort over the whole
  // result.
  for (std::size_t end = 1; end <= haystack.size(); ++end) {
    std::vector<std::size_t> found;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const auto& pattern = patterns[p];
      if (!pattern.empty() && pattern.size() <= end && haystack.substr(end - pattern.size(), pattern.size()) == pattern)
        found.push_back(p);
    }
    // Longest first at one offset; being stable, the sort leaves equal patterns in index order, as
    // the searcher lists them.
    std::stable_sort(found.begin(), found.end(),
                     [&](std::size_t a, std::size_t b) { return patterns[a].size() > patterns[b].size(); });
    for (std::size_t p : found) out += (out.empty() ? "" : " ") + patterns[p] + "@" + std::to_string(end);
  }
  return out;
}

// In "ushers", "she" and "he" both end at offset 4 and come longest first, and "hers" follows at 6
// although it overlaps them. The pattern given twice must show up twice at each end.
TEST(MultiPatternSearcher, ReportsEveryOccurrenceIncludingOverlappingOnes) {
  struct Case {
    std::vector<std::string> patterns;
    std::string haystack, want;
  } cases[] = {
      {{"anne", "ann"}, "xanne", "ann@4 anne@5"},
      {{"he", "she", "his", "hers"}, "ushers", "she@4 he@4 hers@6"},
      {{"aa"}, "aaaa", "aa@2 aa@3 aa@4"},
      {{"bob", "bob"}, "bobob", "bob@3 bob@3 bob@5 bob@5"},
      {{"", "x"}, "xx", "x@1 x@2"},
      {{"abcd", "bc", "c"}, "abcx abcd", "bc@3 c@3 bc@8 c@8 abcd@9"},
      {{"\xc3\xa9mile", "\xff"}, "\xc3\xa9mile \xff", "\xc3\xa9mile@6 \xff@8"},
      {{"Bob"}, "bob", ""},  // exact bytes, no case folding of its own
      {{"a"}, "", ""},
      {{}, "anything", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.patterns, c.haystack), c.want) << c.haystack;
}

TEST(MultiPatternSearcher, AgreesWithTryingEveryOffset) {
  // A two-letter alphabet makes every kind of overlap and suffix chain common.
  std::mt19937 random(15);
  auto word = [&](std::size_t max_length) {
    // The length starts at 1, so the random rounds hold no empty pattern; the table above covers
    // that one.
    std::string w(std::uniform_int_distribution<std::size_t>(1, max_length)(random), 'a');
    for (char& c : w) c = "ab"[random() % 2];
    return w;
  };
  // The generator's seed is fixed, so the round number in a failure leads back to the same words
  // when run again with the same standard library.
  for (int round = 0; round < 200; ++round) {
    // One to eight patterns of up to six letters, short enough that duplicates and patterns inside
    // others turn up often.
    std::vector<std::string> patterns(1 + random() % 8);
    for (auto& p : patterns) p = word(6);
    const std::string haystack = word(40);
    ASSERT_EQ(matches(patterns, haystack), naive_matches(patterns, haystack)) << "round " << round;
  }
}

}  // namespace
}  // namespace zarvo::text
