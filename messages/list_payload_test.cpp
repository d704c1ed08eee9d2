/*
 * Checks how a stored message turns into its list form and how such forms join into one reply. The
 * table cases pair a message with the exact text wanted after slim_message_for_list has run on it
 * with a fixed store index. The last test passes the forms on to append_list_entry and parses the
 * joined list again, so it covers both calls together.
 */
#include "messages/list_payload.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace zarvo::messages {
namespace {

// `extra` is pasted in raw after the array, so it has to be empty or start with a comma.
std::string participants(int count, const std::string& extra = "") {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back("p" + std::to_string(i));
  return R"({"participants":)" + list.dump() + extra + "}";
}

// The list form's members other than the participants themselves.
std::string without_list(const ListForm& form) {
  json value = json::parse(form.text);
  // The length has to be read before the erase. It leads the result, so a list cut from 26 shows
  // as 25 ahead of the remaining members.
  const auto listed = value["participants"].size();
  value.erase("participants");
  return std::to_string(listed) + " " + value.dump();
}

// The limit is 25: a list that long is left alone, even beside a stored count of 2. A longer one
// is cut to 25, and its count becomes the larger of the stored number and the real length: 120
// beats 40, but 30 gives way to 40. A stored count that is text or negative also yields the real
// length.
TEST(ListForm, CutsLongParticipantLists) {
  const struct {
    std::string message;
    const char* expected;
  } cases[] = {
      {participants(25), R"(25 {"_store_index":3})"},
      {participants(25, R"(,"participant_count":2)"), R"(25 {"_store_index":3,"participant_count":2})"},
      {participants(26), R"(25 {"_store_index":3,"participant_count":26,"participants_truncated":true})"},
      {participants(40, R"(,"participant_count":120)"),
       R"(25 {"_store_index":3,"participant_count":120,"participants_truncated":true})"},
      {participants(40, R"(,"participant_count":30)"),
       R"(25 {"_store_index":3,"participant_count":40,"participants_truncated":true})"},
      {participants(40, R"(,"participant_count":"120")"),
       R"(25 {"_store_index":3,"participant_count":40,"participants_truncated":true})"},
      {participants(40, R"(,"participant_count":-5)"),
       R"(25 {"_store_index":3,"participant_count":40,"participants_truncated":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_list(slim_message_for_list(c.message, 3)), c.expected) << c.message;
}

// A stored `_store_index` of 1 gives way to the 9 passed in. Two objects with a comma between them
// are not one JSON value, and 600 nested arrays are likewise handed back unchanged with is_json
// false.
TEST(ListForm, DropsHeavyMembersAndSortsKeys) {
  const struct {
    std::string message;
    std::string form;
    bool is_json;
  } cases[] = {
      {R"({"sent":"x", "author":"a", "body":"b"})", R"({"_store_index":9,"author":"a","body":"b","sent":"x"})", true},
      {R"({"_store_index":1,"source_records":[1],"raw_fields":{},"conversation_evidence":2,"evidence_sources":[],)"
       R"("participant_details":[],"participants":"everyone"})",
       R"({"_store_index":9,"participants":"everyone"})", true},
      {R"({"n":1.50,"e":1E2,"s":"\u00e9"})", "{\"_store_index\":9,\"e\":100.0,\"n\":1.5,\"s\":\"\xC3\xA9\"}", true},
      {R"([ 1, {"b":2, "a":1} ])", R"([1,{"a":1,"b":2}])", true},
      {R"( "text" )", R"("text")", true},
      {"null", "null", true},
      // A byte that is not UTF-8 reads as U+FFFD, and the message is still the object it is.
      {"{\"body\":\"caf\xE9\",\"author\":\"\xFF\xFE\"}",
       "{\"_store_index\":9,\"author\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"body\":\"caf\xEF\xBF\xBD\"}", true},
      {"not json {", "not json {", false},
      {R"({"a":1},{"b":2})", R"({"a":1},{"b":2})", false},
      {std::string(600, '[') + std::string(600, ']'), std::string(600, '[') + std::string(600, ']'), false},
  };
  for (const auto& c : cases) {
    const ListForm form = slim_message_for_list(c.message, 9);
    EXPECT_EQ(form.text, c.form) << c.message;
    EXPECT_EQ(form.is_json, c.is_json) << c.message;
  }
}

// Pasted in raw, the second text would count as two elements and the third would spoil the list,
// so a size of 3 shows that both went in as strings.
TEST(ListForm, AReplyListHoldsOnlyJson) {
  std::string list;
  append_list_entry(list, slim_message_for_list(R"({"a":1})", 1));
  list += ',';
  append_list_entry(list, slim_message_for_list(R"({"a":1},{"b":2})", 2));
  list += ',';
  append_list_entry(list, slim_message_for_list("bad \xFF\"]", 3));
  const auto parsed = parse_json("[" + list + "]");
  ASSERT_TRUE(parsed) << list;
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].dump(), R"({"_store_index":1,"a":1})");
  EXPECT_EQ((*parsed)[1], R"({"a":1},{"b":2})");
  EXPECT_EQ((*parsed)[2], "bad \xEF\xBF\xBD\"]");
}

}  // namespace
}  // namespace zarvo::messages
