#include "messages/search_text.hpp"

#include <gtest/gtest.h>

namespace zarvo::messages {
namespace {

bool matches(std::string_view search, std::string_view text) {
  return wildcard_text_matches(text, compile_search_pattern(split_scoped_search_text(search).text));
}

TEST(SearchPattern, MatchesSubstringsWithWildcards) {
  const struct {
    const char* search;
    const char* text;
    bool found;
  } cases[] = {
      {"ell", "HELLO there", true},
      {"h*o", "hello", true},
      {"h*o", "say ho", true},
      {"h*o", "hey", false},
      {"h?llo", "hallo", true},
      {"h?llo", "hllo", false},
      {"h????o", "hallo", false},
      {"h**o", "hello", true},  // a run of stars is one
      {"a*b*c", "xxaxxbxxcxx", true},
      {"a*b*c", "cba", false},
      {"*", "", true},
      {"", "anything", true},
      {"50\\%", "save 50\\% now", true},  // no escape: backslash and percent sign are literals
      {"50\\%", "save 50% now", false},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"a\\?", "is it a?", true},
      {"a\\?", "ab", false},
      {"a\\\\b", "a\\b", true},
      {"end\\", "the end\\ here", true},
      {"end\\", "the end", false},
      {"\xC3\xA4pfel", "\xC3\x84PFEL", true},  // äpfel finds ÄPFEL
      {"\xC3\x84PFEL", "\xC3\xA4pfel", true},  // and the other way round
      {"h?llo", "h\xC3\xA4llo", true},         // "?" is one character, not one byte
      {"h??llo", "h\xC3\xA4llo", false},
      {"\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", true},  // δος in ΟΔΟΣ (final sigma)
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.search, c.text), c.found) << c.search << " in " << c.text;
}

TEST(SearchScopes, NamesTurnOnTheirScopes) {
  const auto letters = [](const SearchScopes& s) {
    return std::string(s.messages ? "m" : "") + (s.shared ? "s" : "") + (s.likes ? "l" : "") + (s.activity ? "a" : "");
  };
  EXPECT_EQ(letters(search_scopes(std::nullopt)), "msla");
  EXPECT_EQ(letters(search_scopes(std::vector<std::string>{})), "");
  EXPECT_EQ(letters(search_scopes(std::vector<std::string>{"activity", "messages"})), "ma");
  EXPECT_EQ(letters(search_scopes(std::vector<std::string>{"Messages", "likes", "likes"})), "l");
}

TEST(ScopedSearchText, CarriesScopesOnlyWhenSomeAreOff) {
  EXPECT_EQ(scoped_search_text("x", {}), "x");
  EXPECT_EQ(scoped_search_text("x", {false, false, false, false}), "\x1fx");
  EXPECT_EQ(scoped_search_text("x", {true, false, false, true}), "ma\x1fx");
  EXPECT_EQ(scoped_search_text("", {false, true, false, false}), "");

  const ScopedSearch back = split_scoped_search_text("s\x1f  Hello \xC3\x84 ");
  EXPECT_FALSE(back.scopes.messages || back.scopes.likes || back.scopes.activity);
  EXPECT_TRUE(back.scopes.shared);
  EXPECT_EQ(back.text, "hello \xC3\xA4");
  // Without a separator every scope is on and the whole query is the text.
  EXPECT_TRUE(split_scoped_search_text("x").scopes.all());
  // The first separator decides; what follows is text.
  const ScopedSearch twice = split_scoped_search_text("ax\x1fy\x1fz");
  EXPECT_TRUE(twice.scopes.activity && !twice.scopes.messages);
  EXPECT_EQ(twice.text, "y\x1fz");
}

TEST(PayloadSearch, LooksInTheScopesOfTheMessageKind) {
  const struct {
    const char* payload;
    const char* query;
    bool found;
  } cases[] = {
      {R"({"body":"Hello there"})", "hello", true},
      {R"({"body":"Hello there"})", "s\x1fhello", false},  // only the shared text is searched
      {R"({"body":"x","share_text":"Hello"})", "s\x1fhello", true},
      {R"({"body":"hello","artifact_type":"like"})", "hello", true},
      {R"({"body":"hello","artifact_type":"like"})", "msa\x1fhello", false},
      {R"({"body":"hello","artifact_type":"comment_like"})", "l\x1fhello", true},
      {R"({"body":"hello","category":"Comments"})", "m\x1fhello", false},
      {R"({"body":"hello","category":"Comments"})", "a\x1fhello", true},
      {R"({"body":"hello","category":""})", "m\x1fhello", true},  // an empty category is a message
      {R"({"body":"hello","category":7})", "m\x1fhello", true},   // a category that is no text counts as none here
      {R"({"share_text":"hello","artifact_type":"like"})", "s\x1fhello", true},  // shared text whatever the kind
      {R"({"body":"hello","artifact_type":"call"})", "hello", false},
      {R"({"body":"hello","category":"Calls"})", "hello", false},
      {R"({"body":5,"share_text":null})", "5", false},
      {R"({"body":"x"})", "\x1fx", false},  // no scope at all
      {"not json hello", "hello", false},
      {"not json", "   ", true},  // an empty search finds everything
      {R"(["hello"])", "hello", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(payload_matches_search(c.payload, c.query), c.found) << c.payload << " / " << c.query;
}

}  // namespace
}  // namespace zarvo::messages
