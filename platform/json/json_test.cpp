#include "platform/json/json.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(JsonStringField, OnlyStringMembersAreRead) {
  const json object = {{"path", 5}, {"name", "  spaced  "}, {"none", nullptr}, {"list", json::array()}};
  EXPECT_EQ(json_string_field(object, "path"), "");
  EXPECT_EQ(json_string_field(object, "name"), "  spaced  ");
  EXPECT_EQ(json_string_field(object, "none"), "");
  EXPECT_EQ(json_string_field(object, "list"), "");
  EXPECT_EQ(json_string_field(object, "absent"), "");
  EXPECT_EQ(json_string_field(json("text"), "path"), "");
}

TEST(JsonText, CompactSortedAndTolerantOfBadUtf8) {
  json object = {{"b", 1}, {"a", "x"}};
  EXPECT_EQ(json_text(object), R"({"a":"x","b":1})");
  json bad = std::string("\xff");
  EXPECT_EQ(json_text(bad), "\"\xEF\xBF\xBD\"");
}

TEST(ParseJson, OneValueWithinTheNestingLimit) {
  EXPECT_EQ(parse_json(" {\"a\":[1]}\n"), (json{{"a", {1}}}));
  for (const char* bad : {"", "plain text", "{\"a\":1} trailing", "[1] [2]", "{\"a\":}"})
    EXPECT_FALSE(parse_json(bad)) << bad;
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(128), 128));
  EXPECT_FALSE(parse_json(nested(129), 128));
  EXPECT_FALSE(parse_json("{\"a\":" + nested(128) + "}", 128));
  EXPECT_TRUE(parse_json(nested(129)));
}

}  // namespace
}  // namespace zarvo
