/*
 * Checks the slimming rules with a table of JSON inputs and expected outputs, then runs the same
 * inputs through twice to show that a second pass changes nothing, and finally slims a very deeply
 * nested value. Inputs and expectations both go through the same expansion of list shorthands, so
 * a row can describe a list of eleven or thirty items in a few characters.
 */
#include "backend_runner/slim_parse_result.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace zarvo::backend_runner {
namespace {

// The cases are written as JSON with two shorthands: "@N" stands for the
// items 0 .. N-1 and "@photos:N" for N photo items {"source_name":"photo-0.jpg"}
// ...; as a member's value they make a list, inside a list they are spliced in.
std::optional<json> shorthand(const json& value) {
  // The type is tested first because get_ref throws on a value that is not a text. Any other
  // value, or a text without the leading "@", answers nullopt and is taken literally by expand.
  if (!value.is_string() || !value.get_ref<const std::string&>().starts_with("@")) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const bool photos = text.starts_with("@photos:");
  // Starts as an array and not as a default json, which is null, so that a count of zero would
  // still give a list.
  json list = json::array();
  // "@photos:" has eight characters, so "@photos:11" leaves "11", while "@25" loses one character
  // and leaves "25". A text after "@" that does not begin with a number makes stoi throw, so a
  // mistyped row fails instead of passing unnoticed. The photo names differ by their number and
  // hold no profile-picture marker, so each has its own identity and is kept only for its
  // position.
  for (int i = 0, n = std::stoi(text.substr(photos ? 8 : 1)); i < n; ++i) {
    if (photos)
      list.push_back({{"source_name", "photo-" + std::to_string(i) + ".jpg"}});
    else
      list.push_back(i);
  }
  return list;
}

// Rebuilds the value from the top down, replacing shorthands as it meets them. It calls itself for
// nested values, which is fine for the shallow rows of the table but not for the deep value of the
// last test, where only the innermost object is expanded.
json expand(const json& value) {
  // Here the shorthand is the whole value, so the list takes its place: "ip_logs":"@11" becomes a
  // member with eleven numbers.
  if (auto list = shorthand(value)) return *list;
  if (value.is_object()) {
    // Made an object explicitly, so that an empty one stays {} and does not turn into null.
    json out = json::object();
    for (const auto& [key, member] : value.items()) out[key] = expand(member);
    return out;
  }
  // Numbers, null and ordinary texts pass through as they are, which the rows with a scalar or
  // null at the top depend on.
  if (!value.is_array()) return value;
  json out = json::array();
  for (const json& element : value) {
    // Elements are tested here before expand sees them, since expand would return a list and
    // push_back would nest it. Spliced in, ["@photos:10",{"url":"W"}] becomes eleven items and not
    // two.
    if (auto list = shorthand(element))
      out.insert(out.end(), list->begin(), list->end());
    else
      out.push_back(expand(element));
  }
  return out;
}

// Takes the value by copy, so the caller's input stays as it was and can be compared with the
// result.
json slimmed(json value) {
  slim_parse_result(value);
  return value;
}

// Both texts are JSON with shorthands; the description is printed when a row fails, so it should
// tell the rows apart.
struct Case {
  const char* what;
  const char* in;
  const char* out;  // nullptr: unchanged
};

// Many rows use eleven items, the shortest list that is cut: 11 - 10 leaves a count of 1. In the
// identity row, items 0 to 3 all come to "x", as a blank or numeric source_name is passed over;
// items 4 and 5 come to "y", items 6 and 8 to "z", item 7 to "w" and item 9 to "v". Item 10 lies
// past the first ten and is no profile picture. Five of eleven are kept, so the count is 6.
const Case kCases[] = {
    {"a message store cuts the message list to ten and counts the rest",
     R"({"meta_message_store":{"path":"/s/m.sqlite"},"meta_communications":"@11"})",
     R"({"meta_message_store":{"path":"/s/m.sqlite"},"meta_communications":"@10",
         "meta_communications_omitted_count":1})"},
    {"any of the message stores cuts all three message lists",
     R"({"discord_message_store":{"path":"d.sqlite"},"meta_communications":"@12","discord_messages":"@11",
         "communication_messages":"@30"})",
     R"({"discord_message_store":{"path":"d.sqlite"},"meta_communications":"@10","discord_messages":"@10",
         "communication_messages":"@10","meta_communications_omitted_count":2,"discord_messages_omitted_count":1,
         "communication_messages_omitted_count":20})"},
    {"the third message store counts as well",
     R"({"communication_message_store":{"path":"c"},"discord_messages":"@11"})",
     R"({"communication_message_store":{"path":"c"},"discord_messages":"@10","discord_messages_omitted_count":1})"},
    {"a blank path is no store", R"({"meta_message_store":{"path":" \t\n"},"meta_communications":"@11"})", nullptr},
    {"a path of Unicode white space is no store",
     R"({"meta_message_store":{"path":"\u3000\u00a0"},"meta_communications":"@11"})", nullptr},
    {"a store without a path", R"({"meta_message_store":{"file":"m"},"meta_communications":"@11"})", nullptr},
    {"a null path", R"({"meta_message_store":{"path":null},"meta_communications":"@11"})", nullptr},
    {"a numeric path", R"({"meta_message_store":{"path":7},"meta_communications":"@11"})", nullptr},
    {"a store that is only a text", R"({"meta_message_store":"m.sqlite","meta_communications":"@11"})", nullptr},
    {"ten items are not cut", R"({"meta_message_store":{"path":"m"},"meta_communications":"@10"})", nullptr},
    {"a message list that is not a list",
     R"({"meta_message_store":{"path":"m"},"meta_communications":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,
         "h":8,"i":9,"j":10,"k":11}})",
     nullptr},
    {"lists wait for their own kind of store",
     R"({"media_store":{"path":"m"},"meta_communications":"@11","ip_logs":"@11"})", nullptr},
    {"an IP log store cuts the IP logs", R"({"ip_log_store":{"path":"i"},"ip_logs":"@11"})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":1})"},
    {"a larger earlier count stays", R"({"ip_log_store":{"path":"i"},"ip_logs":"@11","ip_logs_omitted_count":500})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":500})"},
    {"a smaller earlier count is raised", R"({"ip_log_store":{"path":"i"},"ip_logs":"@14","ip_logs_omitted_count":0})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":4})"},
    {"an earlier count that is a text is replaced",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@11","ip_logs_omitted_count":"500"})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":1})"},
    {"an earlier negative count is replaced",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@11","ip_logs_omitted_count":-500})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":1})"},
    {"an earlier fractional count is replaced",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@11","ip_logs_omitted_count":500.5})",
     R"({"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":1})"},
    {"the media store cuts the Discord media to ten", R"({"media_store":{"path":"m"},"discord_media":"@photos:11"})",
     R"({"media_store":{"path":"m"},"discord_media":"@photos:10","discord_media_omitted_count":1})"},
    {"the media sample keeps a later profile picture, whatever its letter case",
     R"({"media_store":{"path":"m"},"media_index":["@photos:10",
         {"url":"https://x/y/Profile_Picture_2019.jpg"},{"source_name":"holiday.jpg"}]})",
     R"({"media_store":{"path":"m"},"media_index":["@photos:10",{"url":"https://x/y/Profile_Picture_2019.jpg"}],
         "media_index_omitted_count":1})"},
    {"every profile-picture marker, in any of the three members",
     R"({"media_store":{"path":"m"},"meta_media_index":["@photos:10",
         {"archive_member":"media/profile_picture_1.jpg"},{"source_name":"a\\profile_picture.png"},
         {"url":"x/threads_profile_picture_2.jpg"},{"url":"profile_picture.jpg"},{"url":"x/profilepicture_3.jpg"}]})",
     R"({"media_store":{"path":"m"},"meta_media_index":["@photos:10",
         {"archive_member":"media/profile_picture_1.jpg"},{"source_name":"a\\profile_picture.png"},
         {"url":"x/threads_profile_picture_2.jpg"}],"meta_media_index_omitted_count":2})"},
    {"the members are joined with a blank, so no marker forms across them",
     R"({"media_store":{"path":"m"},"media_index":["@photos:10",
         {"archive_member":"a/","source_name":"profile_picture.jpg"},{"source_name":5,"url":"x\\profile_picture"}]})",
     R"({"media_store":{"path":"m"},"media_index":["@photos:10",{"source_name":5,"url":"x\\profile_picture"}],
         "media_index_omitted_count":1})"},
    {"the sample keeps each identity once, by name up to case and blanks",
     R"({"media_store":{"path":"m"},"media_index":[{"source_name":"A.jpg","n":0},{"source_name":" a.JPG "},
         {"source_name":"a.jpg\t"},{"source_name":"A.JPG"},{"source_name":"a.jpg"},{"source_name":"a.jpg"},
         {"source_name":"a.jpg"},{"source_name":"a.jpg"},{"source_name":"a.jpg"},{"source_name":"a.jpg"},
         {"source_name":"b.jpg"},{"source_name":"c.jpg"}]})",
     R"({"media_store":{"path":"m"},"media_index":[{"source_name":"A.jpg","n":0}],"media_index_omitted_count":11})"},
    {"a profile picture among the first ten is not kept twice",
     R"({"media_store":{"path":"m"},"media_index":[{"url":"u/profile_picture_1.jpg"},"@photos:9",
         {"url":"U/PROFILE_PICTURE_1.JPG"},{"url":"u/profile_picture_2.jpg"}]})",
     R"({"media_store":{"path":"m"},"media_index":[{"url":"u/profile_picture_1.jpg"},"@photos:9",
         {"url":"u/profile_picture_2.jpg"}],"media_index_omitted_count":1})"},
    {"identity: the first non-blank of source_name, archive_member, url, media_id",
     R"({"media_store":{"path":"m"},"media_index":[{"source_name":" ","archive_member":"X"},{"url":"x"},
         {"media_id":"x"},{"source_name":5,"media_id":"X "},{"media_id":"y"},{"source_name":"Y"},
         {"archive_member":"z","url":"w"},{"url":"W"},{"url":"z"},{"media_id":"v"},{"media_id":"v2"}]})",
     R"({"media_store":{"path":"m"},"media_index":[{"source_name":" ","archive_member":"X"},{"media_id":"y"},
         {"archive_member":"z","url":"w"},{"url":"W"},{"media_id":"v"}],"media_index_omitted_count":6})"},
    {"items without an identity are told apart by their JSON",
     R"({"media_store":{"path":"m"},"media_index":[{"b":1,"a":2},{"a":2,"b":1},{"a":3},7,7,"7",null,null,[],
         {"url":" "},{"url":"  "}]})",
     R"({"media_store":{"path":"m"},"media_index":[{"a":2,"b":1},{"a":3},7,"7",null,[],{"url":" "}],
         "media_index_omitted_count":4})"},
    {"a member beside an available store of its own name", R"({"calls":"@25","calls_store":{"path":"c.sqlite"}})",
     R"({"calls":"@10","calls_store":{"path":"c.sqlite"},"calls_omitted_count":15})"},
    {"a member beside an unavailable store of its own name", R"({"calls":"@25","calls_store":{"path":""}})", nullptr},
    {"a store of an empty name pairs with nothing", R"({"":"@25","_store":{"path":"x"}})", nullptr},
    {"a paired store also cuts a sample that the fixed rules left longer",
     R"({"media_store":{"path":"m"},"media_index_store":{"path":"n"},"media_index":["@photos:12",
         {"url":"profile_picture_1"},{"url":"profile_picture_2"}]})",
     R"({"media_store":{"path":"m"},"media_index_store":{"path":"n"},"media_index":"@photos:10",
         "media_index_omitted_count":2})"},
    {"objects nested in lists and members are slimmed alike",
     R"({"profiles":[{"ip_log_store":{"path":"i"},"ip_logs":"@12"},{"x":{"calls":"@11","calls_store":{"path":"c"}}}]})",
     R"({"profiles":[{"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":2},
         {"x":{"calls":"@10","calls_store":{"path":"c"},"calls_omitted_count":1}}]})"},
    {"items that are cut away are not slimmed first, the kept ones are",
     R"({"calls_store":{"path":"c"},"calls":[{"calls_store":{"path":"c"},"calls":"@11"},1,2,3,4,5,6,7,8,9,
         {"calls_store":{"path":"c"},"calls":"@11"}]})",
     R"({"calls_store":{"path":"c"},"calls":[{"calls_store":{"path":"c"},"calls":"@10","calls_omitted_count":1},
         1,2,3,4,5,6,7,8,9],"calls_omitted_count":1})"},
    {"a top-level list", R"([{"ip_log_store":{"path":"i"},"ip_logs":"@11"},3])",
     R"([{"ip_log_store":{"path":"i"},"ip_logs":"@10","ip_logs_omitted_count":1},3])"},
    {"a scalar", R"("meta_communications")", nullptr},
    {"null", "null", nullptr},
};

TEST(SlimParseResult, Rules) {
  for (const Case& c : kCases) {
    const json in = expand(json::parse(c.in));
    // A row without an expected text is compared with its own expanded input, so not even a count
    // member may be added. Members may be written in any order in a row, since json objects keep
    // them sorted by name.
    const json want = c.out ? expand(json::parse(c.out)) : in;
    EXPECT_EQ(slimmed(in), want) << c.what;
  }
}

// Matters because a value that was slimmed once may be slimmed again, and its list and count must
// then hold still.
TEST(SlimParseResult, SlimmingItsOwnOutputChangesNothing) {
  std::vector<json> inputs;
  // The table's inputs are reused, so a new row is covered by this test as well.
  for (const Case& c : kCases) inputs.push_back(expand(json::parse(c.in)));
  // A sample longer than ten whose first ten held repeats: the second pass
  // sees profile pictures among its first ten and must keep the same list.
  inputs.push_back(expand(json::parse(R"({"media_store":{"path":"m"},"media_index":[{"source_name":"a"},
      {"source_name":"A"},{"source_name":"a "},"@photos:8",{"url":"p/profile_picture_1"},{"url":"p/profile_picture_2"},
      {"url":"p/profile_picture_3"},{"url":"p/profile_picture_4"},{"url":"p/profile_picture_5"}]})")));
  // In the input added above, the first ten of 16 items are three spellings of "a" and seven
  // photos, which leave eight; the eighth photo is dropped and five pictures follow, so 13 are
  // kept and 3 counted. The second pass sees two pictures among its first ten and three after
  // them, keeps all 13, and leaves the count at 3 because nothing was cut.
  for (const json& in : inputs) {
    const json once = slimmed(in);
    EXPECT_EQ(slimmed(once), once) << in.dump();
  }
}

// Guards the work list in slim_parse_result: with one call per level, 200,000 levels could overrun
// the stack.
TEST(SlimParseResult, DeepNestingDoesNotExhaustTheStack) {
  json value = json::array();
  // Follows the deepest array while the value grows. The pointer stays valid because an outer
  // array gets no further element once its inner one is added.
  json* innermost = &value;
  for (int i = 0; i < 200000; ++i) {
    innermost->push_back(json::array());
    innermost = &innermost->back();
  }
  *innermost = expand(json::parse(R"({"ip_log_store":{"path":"i"},"ip_logs":"@11"})"));
  // Called directly and not through slimmed, whose copy of the value would itself go down level by
  // level.
  slim_parse_result(value);
  // The pointer is still good, since the arrays around the object are walked but not changed. Only
  // this member is checked, because comparing whole values would descend through every level too.
  EXPECT_EQ(innermost->at("ip_logs").size(), 10u);
}

}  // namespace
}  // namespace zarvo::backend_runner
