#include "stores/record_digest.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace zarvo::stores {
namespace {

// Each record digests as the SHA-256 of the text beside it.
TEST(RecordDigest, DigestsTheNormalTextOfAnObjectAndOtherBytesAsTheyAre) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string deep_object = "{\"a\":" + deep + "}";
  struct Case {
    std::string record;
    std::string digested;
  } cases[] = {
      {R"({"b":2,"a":1})", R"({"a":1,"b":2})"},
      {" \n\t{ \"a\" : 1 }\r\n ", R"({"a":1})"},
      {R"({"id":"m1","source_file":"f","source_name":"n","source_row":3,"source_table":"t","a":1})", R"({"a":1})"},
      {R"({"n":{"id":1,"source_row":2,"b":1,"a":[{"d":1,"c":2}]}})",
       R"({"n":{"a":[{"c":2,"d":1}],"b":1,"id":1,"source_row":2}})"},
      {R"({"a":[2,1]})", R"({"a":[2,1]})"},
      {R"({"a":"\u0041\/","b":1.50,"c":1E2,"d":-0.0})", R"({"a":"A/","b":1.5,"c":100.0,"d":-0.0})"},
      {R"({"id":1})", "{}"},
      {"[1, 2]", "[1, 2]"},
      {R"("text")", R"("text")"},
      {R"({"a":1} trailing)", R"({"a":1} trailing)"},
      {R"({"a":1}{"b":2})", R"({"a":1}{"b":2})"},
      {R"({"a":1,})", R"({"a":1,})"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // a byte order mark is not JSON
      {"{\"a\":\"\xFF\"}", "{\"a\":\"\xFF\"}"},
      {"", ""},
      {deep_object, deep_object},  // too deep to write again: taken as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_digest(c.record), crypto::sha256(c.digested)) << c.record;
  }
}

}  // namespace
}  // namespace zarvo::stores
