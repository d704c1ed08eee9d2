#include "messages/author_mentions.hpp"

#include <gtest/gtest.h>

namespace zarvo::messages {
namespace {

struct Row {
  std::string author, payload;
};

// The counts after the rows, joined by spaces; "no matcher" without one.
std::string counts(const std::vector<std::string>& authors, const std::vector<Row>& rows) {
  auto matcher = build_author_matcher(authors);
  if (!matcher) return "no matcher";
  for (const auto& row : rows) count_author_mentions(*matcher, row.author, row.payload);
  std::string out;
  for (auto count : matcher->mention_counts()) out += (out.empty() ? "" : " ") + std::to_string(count);
  return out;
}

TEST(AuthorMentions, CountsEachAuthorOncePerMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> authors;
    std::vector<Row> rows;
    const char* want;
  } cases[] = {
      {"overlapping names in capitals", {"Anne", "Ann"}, {{"", R"({"body":"ANNE"})"}}, "1 1"},
      {"repeats and the author column count once",
       {"Bob", "Cy"},
       {{"Bob", "bob bob BOB"}, {"cy", "cy"}, {"", "bobcy"}, {"", "nobody"}},
       "2 2"},
      {"inside other words", {"a"}, {{"", R"({"name":"z"})"}, {"", "xyz"}}, "1"},
      {"the author column alone, trimmed and folded", {"Bob"}, {{" BOB\t", "{}"}, {"bobby", "{}"}}, "1"},
      {"a blank author column counts by the payload only", {"Bob"}, {{"  ", "{}"}, {"", "{\"to\":\"Bob\"}"}}, "1"},
      {"names equal when folded share their count", {"Bob", "bob", " Bob"}, {{"BOB", "{}"}, {"", "bob"}}, "2 2 2"},
      {"a blank name counts nothing", {"  ", "Bob"}, {{"  ", "  "}, {"", "bob"}}, "0 1"},
      {"a phone number by its digits",
       {"+1 (555) 123-4567"},
       {{"", "tel:15551234567"}, {"", "+1 (555) 123-4567"}, {"", "15551234567 and +1 (555) 123-4567"},
        {"", "5551234567"}},
       "3"},
      {"seven digits make a variant", {"555-0100"}, {{"", "5550100"}}, "1"},
      {"six do not", {"555-010"}, {{"", "555010"}, {"", "555-010"}}, "1"},
      {"digits alone are only themselves", {"5551234567"}, {{"", "15551234567"}, {"", "555 123 4567"}}, "1"},
      {"a letter beside digits means no variant", {"Bob 555-0100", "555-0100 é"}, {{"", "5550100"}}, "0 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(counts(c.authors, c.rows), c.want) << c.what;
}

TEST(AuthorMentions, WithoutNamesThereIsNoMatcher) {
  EXPECT_EQ(counts({}, {{"Bob", "bob"}}), "no matcher");
  EXPECT_EQ(counts({"", " \u00a0"}, {{"", "x"}}), "no matcher");
}

}  // namespace
}  // namespace zarvo::messages
