/*
 * Pins down which version texts parse and into what fields, then how they rank. The first test
 * inspects the parser's result directly. The second goes only through is_newer_version, where a
 * tie shows as false in both directions.
 */
#include "updates/version_id.hpp"

#include <gtest/gtest.h>

namespace zarvo::updates {
namespace {

TEST(VersionId, ReadsTheLenientForms) {
  // The empty piece between the two dots stays as an empty text identifier, while a wholly empty
  // pre-release such as "1.2.3-" is refused below.
  auto read = parse_version(" vv01.002.3-Beta.51.x-y..7+build.9 ");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->major, 1u);
  EXPECT_EQ(read->minor, 2u);
  EXPECT_EQ(read->patch, 3u);
  EXPECT_EQ(read->pre, (std::vector<VersionIdentifier>{"beta", 51u, "x-y", "", 7u}));
  EXPECT_EQ(parse_version("1.0.0-rc-2")->pre, std::vector<VersionIdentifier>{"rc-2"});
  EXPECT_EQ(parse_version("18446744073709551615")->major, UINT64_MAX);
  // A pre-release number past 64 bits stays a text.
  EXPECT_EQ(parse_version("1-18446744073709551616")->pre, std::vector<VersionIdentifier>{"18446744073709551616"});

  for (const char* unreadable : {"", "   ", "v", "V1.2.3", "1.2.3.4", "1.2.x", "1.2.3-", "1.2.3-+b", "1..3", ".1",
                                 "1.2.", "+b", "-beta", "1.2 .3", "18446744073709551616", "1.2.3 x"})
    EXPECT_FALSE(parse_version(unreadable)) << '"' << unreadable << '"';
}

TEST(VersionId, RanksAsSemanticVersioningDoes) {
  // Listed from lowest to highest, so a new entry must go in at its rank. As numbers 6 is below
  // 51; compared as text, "51" would come first.
  const char* chain[] = {"0.2.1-beta.6",  "0.2.1-beta.51",
                         "0.2.1",         "1.0.0-alpha",
                         "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",    "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",         "1.0.1",
                         "1.1",           "2"};
  for (std::size_t i = 0; i < std::size(chain); ++i)
    for (std::size_t j = 0; j < std::size(chain); ++j)
      EXPECT_EQ(is_newer_version(chain[i], chain[j]), i > j) << chain[i] << " over " << chain[j];

  const std::pair<const char*, const char*> equal[] = {
      {"1.2", "1.2.0"},      {"1.2.3", "v1.2.3"},          {"1.2.3", "vv1.2.3"},         {"1.2.3+build.7", "1.2.3"},
      {"01.002.3", "1.2.3"}, {"1.0.0-RC.1", "1.0.0-rc.1"}, {"1.0.0-rc.01", "1.0.0-rc.1"}};
  // One false could also mean a lower rank, so both directions are needed to prove a tie.
  for (auto [a, b] : equal) {
    EXPECT_FALSE(is_newer_version(a, b)) << a << " over " << b;
    EXPECT_FALSE(is_newer_version(b, a)) << b << " over " << a;
  }
  // Texts compare as unsigned bytes, so a non-ASCII letter ranks above "z".
  EXPECT_TRUE(is_newer_version("1.0.0-\xC3\xA9", "1.0.0-z"));
  for (const char* unreadable : {"V1.2.3", "1.2.3.4", "", "1.2.x"}) {
    EXPECT_FALSE(is_newer_version(unreadable, "0.0.1")) << unreadable;
    EXPECT_FALSE(is_newer_version("99.0.0", unreadable)) << unreadable;
  }
}

}  // namespace
}  // namespace zarvo::updates
