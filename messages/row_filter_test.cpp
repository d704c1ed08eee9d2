/*
 * Tests the line filter through a table of filter, line and expected verdict, then calls the
 * single member tests directly. Filters are written as JSON and go through the same reading and
 * normalising steps that the filter expects of its input, so folded authors and identity tokens
 * are covered along the way. Many lines are not JSON or lack the member in question, since what
 * happens then differs from member to member.
 */
#include "messages/row_filter.hpp"

#include <gtest/gtest.h>

namespace zarvo::messages {
namespace {

// json::parse throws on malformed text, while a filter that is JSON but cannot be read is reported
// here. The default filter then takes its place, so that the test goes on instead of reading a
// value that is not there.
NormalisedMessageFilter normalised(const char* filter_json) {
  auto filter = read_message_list_filter(json::parse(filter_json));
  EXPECT_TRUE(filter) << filter.error();
  return normalise_message_filter(filter.value_or(MessageListFilter{}));
}

// The first rows pass non-JSON text because an empty filter asks for nothing. In the rows that
// follow, a line's section beats its type: a reported message in section Calls is a call and no
// message. Some rows pin the textual tests: a space after the colon hides a thread id, while one
// nested in "reply" is found. Two filters use the R"x( form because their text contains `)"`,
// which would end a plain raw string early.
TEST(RowFilter, EachMemberDecidesFromTheLine) {
  const struct {
    // JSON with the member names that read_message_list_filter takes, which differ from those on
    // the line: threadId here is thread_id there.
    const char* filter;
    // The line exactly as it would stand in the store, spacing included, since thread, author and
    // date are searched for as text.
    const char* line;
    bool passes;
  } cases[] = {
      {"{}", "not json", true},
      {"{}", "", true},
      // Sections fall back from source_section to category and activity_category.
      {R"({"includedCategories":["Messages"]})", R"({"body":"x"})", true},
      {R"({"excludedSections":["__messages__"]})", R"({"body":"x"})", false},
      {R"({"excludedSections":["Messages"]})", R"({"body":"x"})", false},
      {R"({"includedCategories":["__messages__"]})", R"({"body":"x"})", true},
      {R"({"includedCategories":["Calls"]})", R"({"body":"x"})", false},
      {R"({"includedCategories":["Calls"]})", R"({"platform":"Facebook","body":"Audio call ended"})", true},
      {R"({"includedCategories":["Messages"]})", R"({"platform":"Facebook","body":"Audio call ended"})", false},
      {R"({"includedCategories":["Comments"]})", R"({"category":"Comments"})", true},
      {R"({"includedCategories":["Comments"]})", R"({"source_section":"Posts","category":"Comments"})", false},
      {R"({"includedCategories":["Reactions"]})", R"({"category":5,"activity_category":"Reactions"})", true},
      {R"({"includedCategories":["__none__"]})", R"({"body":"x"})", false},
      {R"({"includedCategories":["__none__"]})", R"({"source_section":"__none__"})", true},
      {R"({"includedCategories":["Calls"]})", R"({"artifact_type":"reported_message","source_section":"Calls"})", true},
      {R"({"includedCategories":["Messages"]})", R"({"artifact_type":"reported_message","source_section":"Calls"})",
       false},
      {R"({"includedCategories":["Messages"]})", R"({"artifact_type":"like"})", false},
      {R"({"includedCategories":["calls"]})", R"({"source_section":"Calls"})", false},  // case counts
      {R"({"excludedSections":["Likes"]})", "not json", false},
      // Missing content: only the JSON value true.
      {R"({"hideContentMissing":true})", R"({"content_missing":true})", false},
      {R"({"hideContentMissing":true})", R"({"content_missing":1})", true},
      {R"({"hideContentMissing":true})", R"({"content_missing":"true"})", true},
      {R"({"hideContentMissing":true})", "not json \"content_missing\"", true},
      // Search.
      {R"({"search":"Hello"})", R"({"body":"well HELLO"})", true},
      {R"({"search":"hello","searchIn":["shared"]})", R"({"body":"hello"})", false},
      {R"({"search":"hello"})", R"({"body":"hello","artifact_type":"call"})", false},
      // App, with A-Z folded.
      {R"({"app":"WhatsApp"})", R"({"app":"whatsapp"})", true},
      {R"({"app":"Messages"})", R"({"app":"Apple Messages"})", true},
      {R"({"app":"apple messages"})", R"({"app":"MESSAGES"})", true},
      {R"({"app":"WhatsApp"})", R"({"body":"x"})", false},
      {R"({"app":"WhatsApp"})", "whatsapp", false},
      // Thread: the member as written.
      {R"({"threadId":"t1"})", R"({"thread_id":"t1"})", true},
      {R"({"threadId":"t1"})", R"({"thread_id": "t1"})", false},
      {R"({"threadId":"t1"})", R"({"thread_id":"t10"})", false},
      {R"({"threadId":"t1"})", R"({"reply":{"thread_id":"t1"}})", true},
      // Author: the member, A-Z folded on the line.
      {R"({"author":"jane"})", R"({"author":"Jane"})", true},
      {R"({"author":"JANE"})", R"({"author":"jAnE"})", true},
      {R"({"author":"jane"})", R"({"author":"Jane Doe"})", false},
      {R"({"author":"party: jane"})", R"({"author":"Jane"})", false},
      // Dates alone against the line's date.
      {R"({"fromDate":"2024-05-01"})", R"({"sent":"2024-05-01T00:30:00Z"})", true},
      {R"({"fromDate":"2024-05-01"})", R"({"sent":"2024-05-02"})", true},
      {R"({"fromDate":"2024-05-01"})", R"({"sent":"2024-04-30T23:59:59Z"})", false},
      {R"({"toDate":"2024-05-01"})", R"({"sent":"2024-05-01T23:59:59Z"})", true},
      {R"({"toDate":"2024-05-01"})", R"({"sent":"2024-05-02T00:00:00Z"})", false},
      {R"({"fromDate":"2024-05-01"})", R"({"body":"x"})", false},
      {R"({"toDate":"2024-05-01"})", R"({"sent":"2024"})", false},
      // A bound with a time against the message's sort key.
      {R"({"fromDate":"2024-05-01T12:00:00"})", R"({"sent":"2024-05-01T13:00:00Z"})", true},
      {R"({"fromDate":"2024-05-01T12:00:00"})", R"({"sent":"2024-05-01T11:00:00Z"})", false},
      {R"({"fromDate":"2024-05-01T12:00:00"})", R"({"sent":"2024-05-01T13:00:00+02:00"})", false},
      {R"({"toDate":"2024-05-01T12:00:00"})", R"({"sent":"2024-05-01T11:59:59Z"})", true},
      {R"({"toDate":"2024-05-01T12:00:00"})", R"({"sent":"2024-05-01T12:00:00.500Z"})", false},
      {R"({"toDate":"2024-05-01T23:59:59"})", R"({"sent":"2024-05-01"})", true},
      {R"({"fromDate":"2000-01-01T00:00:00"})", R"({"sent":"yesterday"})", false},
      {R"({"toDate":"2099-01-01T00:00:00"})", R"({"body":"undated"})", false},
      // Direction: a recorded direction decides, else the author.
      {R"({"directionFilter":"outgoing"})", "not json", false},
      {R"({"directionFilter":"incoming"})", "not json", true},
      {R"({"directionFilter":"outgoing"})", R"({"direction":" Outgoing ","author":"Someone"})", true},
      {R"({"directionFilter":"incoming"})", R"({"direction":" Outgoing "})", false},
      {R"({"directionFilter":"incoming"})", R"({"direction":"unrecorded"})", false},
      {R"({"directionFilter":"outgoing"})", R"({"direction":"unrecorded"})", false},
      {R"x({"directionFilter":"outgoing","targetTokens":["Jane Doe (+1 555-123-4567)"]})x",
       R"({"author":"15551234567"})", true},
      {R"x({"directionFilter":"incoming","targetTokens":["Jane Doe (+1 555-123-4567)"]})x", R"({"author":"jane doe"})",
       false},
      {R"({"directionFilter":"incoming"})", R"({"direction":"sideways","author":"x"})", true},
      {R"({"directionFilter":"sideways"})", R"({"direction":"incoming"})", false},
      {R"({"directionFilter":"sideways"})", R"({"direction":"other"})", true},
      // Members together.
      {R"({"threadId":"t1","author":"ann","directionFilter":"incoming"})",
       R"({"thread_id":"t1","author":"Ann","direction":"incoming"})", true},
      {R"({"threadId":"t1","author":"ann","directionFilter":"incoming"})",
       R"({"thread_id":"t1","author":"Ann","direction":"outgoing"})", false},
  };
  // Both texts are printed with a mismatch, because the loop gives the cases no names of their
  // own. The normalised filter is a temporary that lives until the comparison is done, which the
  // reference inside RowFilter relies on.
  for (const auto& c : cases)
    EXPECT_EQ(message_row_matches_filter(c.line, normalised(c.filter)), c.passes) << c.filter << " on " << c.line;
}

// Called on their own, these functions show their answers without the other members having a say,
// above all for a line that is not JSON.
TEST(RowFilter, MemberTestsOnTheirOwn) {
  // Two empty lists ask for nothing, so the line is not parsed; one entry in the next call is
  // enough to reject the same text.
  EXPECT_TRUE(message_category_matches("not json", {}, {}));
  EXPECT_FALSE(message_category_matches("not json", {"Messages"}, {}));
  EXPECT_TRUE(payload_content_missing(R"({"content_missing":true})"));
  EXPECT_FALSE(payload_content_missing(R"({"content_missing":1})"));
  // An empty app is no filter and passes whatever the line holds. With a name given, a line that
  // cannot be parsed has no app to compare and fails.
  EXPECT_TRUE(message_app_matches("not json", ""));
  EXPECT_FALSE(message_app_matches("not json", "x"));
  // "all" is answered before the line is parsed, just as an empty direction is.
  EXPECT_TRUE(message_direction_matches("not json", "all", {}));
  // No direction is recorded, so the author decides. Without identity tokens "me" is nobody's own
  // account and the message is not outgoing; with the token made from "ME" the same line is, so
  // the capitals do not matter.
  EXPECT_FALSE(message_direction_matches(R"({"author":"me"})", "outgoing", {}));
  EXPECT_TRUE(message_direction_matches(R"({"author":"me"})", "outgoing", identity_tokens({"ME"})));
}

}  // namespace
}  // namespace zarvo::messages
