/*
 * Tests the two JSON forms of the filter, its normalising, and the identity-token, direction and
 * phone-digit helpers. Most tests run a table of inputs against whole expected results, and
 * refusal texts are compared word for word, so a changed message fails here. Each test builds its
 * own data, so they can run in any order.
 */
#include "messages/message_filter.hpp"

#include <gtest/gtest.h>

namespace zarvo::messages {
namespace {

// Written out by hand and not built from the reader's table, so that a renamed or reordered key
// shows up as a failure.
constexpr const char* kKeyList =
    "one of `search`, `app`, `threadId`, `author`, `fromDate`, `toDate`, `directionFilter`, `excludedSections`, "
    "`includedCategories`, `targetTokens`, `hideContentMissing`, `searchIn`";

TEST(MessageListFilter, ReadsBothForms) {
  auto object = read_message_list_filter(json::parse(R"({"search":"  Hello  ","app":null,"hideContentMissing":null})"));
  ASSERT_TRUE(object) << object.error();
  // Reading keeps the outer spaces; they go only on normalising.
  EXPECT_EQ(object->search, "  Hello  ");
  // A key sent as null (app) and a key left out (searchIn) must look the same afterwards.
  EXPECT_FALSE(object->app || object->hide_content_missing || object->search_in);

  auto array = read_message_list_filter(json::parse(R"(["x","WhatsApp"])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->search, "x");
  EXPECT_EQ(array->app, "WhatsApp");
  // Two elements fill members 0 and 1; the others stay unset.
  EXPECT_FALSE(array->thread_id || array->target_tokens);

  // Seven nulls pass over members 0 to 6, so the values land on 7 to 11. This pins the order of
  // the lists and the flag, and shows that the full length of twelve is accepted.
  auto last =
      read_message_list_filter(json::parse(R"([null,null,null,null,null,null,null,["a"],["b"],["c"],true,["likes"]])"));
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->excluded_sections, std::vector<std::string>{"a"});
  EXPECT_EQ(last->included_categories, std::vector<std::string>{"b"});
  EXPECT_EQ(last->target_tokens, std::vector<std::string>{"c"});
  EXPECT_EQ(last->hide_content_missing, true);
  EXPECT_EQ(last->search_in, std::vector<std::string>{"likes"});

  // An empty array and an empty object are both valid filters with nothing set.
  EXPECT_TRUE(read_message_list_filter(json::array()));
  EXPECT_TRUE(read_message_list_filter(json::object()));
}

TEST(MessageListFilter, RefusesMalformedFilters) {
  // The cases refuse at each level: an unknown key, a member, an element of a list, the array's
  // length and the value as a whole. The thirteen nulls would each be readable alone, so only the
  // length can be the cause.
  const struct {
    const char* input;
    std::string message;
  } cases[] = {
      {R"({"Search":"x"})", std::string("unknown field `Search`, expected ") + kKeyList},
      {R"({"search":5})", "invalid type: integer `5`, expected a string"},
      {R"({"threadId":["t"]})", "invalid type: sequence, expected a string"},
      {R"({"targetTokens":"jane"})", "invalid type: string \"jane\", expected a sequence"},
      {R"({"targetTokens":["jane",7]})", "invalid type: integer `7`, expected a string"},
      {R"({"hideContentMissing":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 13, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {"7", "invalid type: integer `7`, expected struct MessageListFilter"},
      {R"("search")", "invalid type: string \"search\", expected struct MessageListFilter"},
  };
  for (const auto& c : cases) {
    auto read = read_message_list_filter(json::parse(c.input));
    // Must stop the test on a success, because calling error() on an expected that holds a value
    // is undefined.
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error(), c.message) << c.input;
  }
}

TEST(MessageListFilter, ReadsAsACommandArgument) {
  EXPECT_EQ(json::parse(R"({"author":"Jane"})").get<MessageListFilter>().author, "Jane");
  // The same refusal that the reader returns as text arrives here as an exception, through
  // from_json.
  EXPECT_THROW(json::parse(R"({"nope":1})").get<MessageListFilter>(), std::invalid_argument);
}

TEST(MessageListFilter, NormalisesEveryMember) {
  MessageListFilter f;
  // The no-break space (C2 A0) must go too, since trimming follows Unicode whitespace and not just
  // ASCII.
  f.search = " \xC2\xA0Hello \xC3\x84 ";
  f.app = "  Apple Messages ";
  f.thread_id = " T1 ";
  f.author = " Party: JANE ";
  f.from_date = " 2024-01-05 ";
  f.direction_filter = " ALL ";
  // The leading space and the near-duplicate have to survive, because lists are passed on as
  // given.
  f.excluded_sections = std::vector<std::string>{" Likes", "Likes"};
  f.target_tokens = std::vector<std::string>{"Jane Doe (+1 555-123-456)"};
  // Likes comes first here, yet the query below starts with "ml": the order of the list does not
  // reach the query.
  f.search_in = std::vector<std::string>{"likes", "messages"};
  const NormalisedMessageFilter n = normalise_message_filter(f);
  EXPECT_EQ(n.search, "ml\x1fhello \xC3\x84");  // only A-Z are lower-cased here
  EXPECT_EQ(n.app, "Apple Messages");
  EXPECT_EQ(n.thread_id, "T1");
  EXPECT_EQ(n.author, "party: jane");
  EXPECT_EQ(n.from_date, "2024-01-05");
  EXPECT_EQ(n.to_date, "");
  EXPECT_EQ(n.direction, "all");
  EXPECT_EQ(n.excluded_sections, (std::vector<std::string>{" Likes", "Likes"}));
  // The runs 1, 555, 123 and 456 are each under six digits, so the number appears only as all ten
  // digits joined.
  EXPECT_EQ(n.target_tokens, (IdentityTokens{"jane doe (+1 555-123-456)", "jane doe", "1555123456"}));
  EXPECT_FALSE(n.hide_content_missing);
  EXPECT_TRUE(n.active());
}

TEST(MessageListFilter, ScopesTheSearchOnlyWhenSomeScopeIsOff) {
  // With no list, or with all four scopes named, the text stays bare. "Messages" with a capital is
  // not recognised, so no letter stands before the separator. A blank search stays empty even with
  // every scope off, so no lone separator is produced.
  const struct {
    std::optional<std::vector<std::string>> search_in;
    const char* search;
    const char* query;
  } cases[] = {
      {std::nullopt, "x", "x"},
      {std::vector<std::string>{"messages", "shared", "likes", "activity"}, "x", "x"},
      {std::vector<std::string>{"Messages"}, "x", "\x1fx"},
      {std::vector<std::string>{"activity", "messages"}, "x", "ma\x1fx"},
      {std::vector<std::string>{}, "  ", ""},
  };
  for (const auto& c : cases) {
    MessageListFilter f;
    f.search = c.search;
    f.search_in = c.search_in;
    EXPECT_EQ(normalise_message_filter(f).search, c.query) << c.search;
  }
}

TEST(MessageListFilter, OnlyNarrowingMembersMakeItActive) {
  // Sets one member on an otherwise empty filter, so each line below tests that member alone.
  const auto active = [](auto set) {
    MessageListFilter f;
    set(f);
    return normalise_message_filter(f).active();
  };
  EXPECT_FALSE(active([](MessageListFilter&) {}));
  // Inactive only because the direction is trimmed and lower-cased before it is compared with
  // "all".
  EXPECT_FALSE(active([](MessageListFilter& f) { f.direction_filter = " ALL "; }));
  EXPECT_FALSE(active([](MessageListFilter& f) { f.target_tokens = std::vector<std::string>{"me"}; }));
  EXPECT_FALSE(active([](MessageListFilter& f) { f.search_in = std::vector<std::string>{}; }));
  EXPECT_FALSE(active([](MessageListFilter& f) { f.search = " "; }));
  EXPECT_FALSE(active([](MessageListFilter& f) { f.hide_content_missing = false; }));
  EXPECT_TRUE(active([](MessageListFilter& f) { f.direction_filter = "sideways"; }));
  // A list counts by having an element, even when that element is an empty string.
  EXPECT_TRUE(active([](MessageListFilter& f) { f.included_categories = std::vector<std::string>{""}; }));
  EXPECT_TRUE(active([](MessageListFilter& f) { f.hide_content_missing = true; }));
  EXPECT_TRUE(active([](MessageListFilter& f) { f.to_date = "2024-01-01"; }));
}

TEST(IdentityTokens, TakesNamesAndDigitRuns) {
  // Covers two digits as too short a run, a bracket that never closes, doubled brackets, blank
  // texts that give nothing, and two texts that fall together into one token.
  const struct {
    std::vector<std::string> texts;
    IdentityTokens tokens;
  } cases[] = {
      {{"Jane Doe (+1 555-123-456)"}, {"jane doe (+1 555-123-456)", "jane doe", "1555123456"}},
      {{"janedoe_77"}, {"janedoe_77"}},
      {{"Profile 123456789012345"}, {"profile 123456789012345", "123456789012345"}},
      {{"ABC(def"}, {"abc(def", "abc"}},
      {{"x((y"}, {"x((y", "x"}},
      {{"(555) 123-4567 ext 123456"}, {"(555) 123-4567 ext 123456", "123456", "5551234567123456"}},
      {{"  ", ""}, {}},
      {{"A", " a "}, {"a"}},
  };
  // The failure text prints the first element, so every case needs at least one text.
  for (const auto& c : cases) EXPECT_EQ(identity_tokens(c.texts), c.tokens) << c.texts.front();
}

TEST(AuthorMatchesDirection, TellsTheAccountsOwnAuthors) {
  // Gives three tokens: the whole text, "jane doe" and 15551234567. The cases below match by the
  // name or by the digits.
  const IdentityTokens account = identity_tokens({"Jane Doe (+1 555-123-4567)"});
  const struct {
    const char* author;
    const char* direction;
    const IdentityTokens* targets;
    bool passes;
  } cases[] = {
      {"Jane Doe", "outgoing", &account, true},
      {"Jane Doe", "incoming", &account, false},
      {"+1 (555) 123-4567", "outgoing", &account, true},  // the same digits
      {"John", "outgoing", &account, false},
      {"John", "incoming", &account, true},
      {"Jane Doe", "sideways", &account, true},
      {"Jane Doe", "all", &account, true},
      {"Jane Doe", "", &account, true},
      {"", "outgoing", &account, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(author_matches_direction(c.author, c.direction, *c.targets), c.passes) << c.author << " " << c.direction;
  // Without targets no author can match, so every message is incoming and none outgoing.
  const IdentityTokens none;
  EXPECT_TRUE(author_matches_direction("Jane Doe", "incoming", none));
  EXPECT_FALSE(author_matches_direction("Jane Doe", "outgoing", none));
}

TEST(PhoneDigitsVariant, OnlyForPhoneNumberLikeTexts) {
  // "555-123" and "12-34-56" have six digits, one short of the least. "5551234567" has enough but
  // is already bare. A single letter, accented or not, rules a text out, while other signs are
  // skipped.
  const struct {
    const char* text;
    std::optional<std::string> digits;
  } cases[] = {
      {"(555) 123-4567", "5551234567"},
      {"+1 (555) 123-4567", "15551234567"},
      {"5551234567", std::nullopt},
      {"555-123", std::nullopt},
      {"12-34-56", std::nullopt},
      {"call 555-123-4567", std::nullopt},
      {"\xD9\xA3 555-123-4567", "5551234567"},  // an Arabic-Indic digit is neither a letter nor an ASCII digit
      {"\xC3\xA9 555-123-4567", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_digits_variant(c.text), c.digits) << c.text;
}

}  // namespace
}  // namespace zarvo::messages
