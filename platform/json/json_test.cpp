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

}  // namespace
}  // namespace zarvo
