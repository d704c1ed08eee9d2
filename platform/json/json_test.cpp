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

TEST(ParseJsonNotingRepeats, NamesTheFirstKeyGivenTwiceAndTheOuterMemberItLiesUnder) {
  struct Case {
    const char* text;
    std::optional<RepeatedKey> repeated;
  };
  const Case cases[] = {
      {R"({"a":1,"b":[{"id":"1","c":{"x":1,"x":2}}]})", RepeatedKey{"b", "x"}},
      {R"({"addresses":[{"id":"1","id":"2","street":"s"}]})", RepeatedKey{"addresses", "id"}},
      {R"({"url":"a","version":"1","url":"b"})", RepeatedKey{"url", "url"}},
      {R"({"a":{"k":1,"k":2},"b":{"j":1,"j":2}})", RepeatedKey{"a", "k"}},
      {R"([{"k":1},{"k":2,"k":3}])", RepeatedKey{"", "k"}},
      // The same key in sibling or nested objects is no repeat.
      {R"({"k":{"k":{"k":1}},"l":[{"k":1},{"k":2}]})", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_json_noting_repeats(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->value, parse_json(c.text)) << c.text;
    EXPECT_EQ(got->repeated, c.repeated) << c.text;
  }
  EXPECT_FALSE(parse_json_noting_repeats(R"({"a":1,"a":})"));
}

TEST(ParseOrderedJson, KeepsTheMembersInTheOrderWritten) {
  auto parsed = parse_ordered_json(R"({"b":1,"a":{"z":2,"y":3}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json_text(*parsed), R"({"b":1,"a":{"z":2,"y":3}})");
  EXPECT_FALSE(parse_ordered_json("[[1]]", 1));
  EXPECT_FALSE(parse_ordered_json("{"));
}

TEST(ReadJson, TellsWhereTheTextStopsBeingJson) {
  EXPECT_EQ(read_json(R"( {"a":1} )"), (json{{"a", 1}}));
  auto bad = read_json("{\n  \"a\": broken }");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 2, column"), std::string::npos) << bad.error();
  auto deep = read_json(std::string(600, '[') + std::string(600, ']'), 512);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "arrays and objects nest more than 512 levels deep");
  EXPECT_TRUE(read_json(std::string(512, '[') + std::string(512, ']'), 512));
}

TEST(TopLevelTexts, ReadsOnlyTheChosenTopLevelTexts) {
  struct Case {
    std::string text;
    bool is_object, wrong_type;
    std::vector<std::string> values;  // of "a" and "b"
  };
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const Case cases[] = {
      {R"({"a":"x","b":"y","c":"z"})", true, false, {"x", "y"}},
      {R"({"a":null})", true, false, {"", ""}},
      {R"({"a":"first","a":"last"})", true, false, {"last", ""}},
      {R"({"a":"x","a":3})", true, true, {"", ""}},
      {R"({"b":{"a":"inner"}})", true, true, {"", ""}},
      {R"({"c":{"a":"inner"},"b":"y"})", true, false, {"", "y"}},
      {R"(["a","x"])", false, false, {"", ""}},
      {R"({"c":)" + deep + R"(,"a":"x"})", true, false, {"x", ""}},
  };
  for (const auto& c : cases) {
    const auto read = read_top_level_texts(c.text, {"a", "b"});
    ASSERT_TRUE(read) << c.text.substr(0, 40);
    EXPECT_EQ(read->is_object, c.is_object) << c.text.substr(0, 40);
    EXPECT_EQ(read->wrong_type, c.wrong_type) << c.text.substr(0, 40);
    EXPECT_EQ(read->values, c.values) << c.text.substr(0, 40);
  }
  for (const char* bad : {"", "{\"a\":\"x\"", "{\"a\":\"x\"} trailing"})
    EXPECT_FALSE(read_top_level_texts(bad, {"a"})) << bad;
}

TEST(TopLevelMemberReader, AcceptsWhatParseJsonAcceptsAndReadsTheSameMembers) {
  const std::string deepest = std::string(4, '[') + std::string(4, ']');
  const std::string too_deep = std::string(5, '[') + std::string(5, ']');
  const std::string long_number(400, '9');
  const std::string texts[] = {
      R"({"a":"x","b":"y"})",
      R"( {"a" : "x"} )",
      "\xEF\xBB\xBF{\"a\":\"x\"}",
      "\xEF\xBB{\"a\":1}",
      "\xEF\xBC\x81",
      R"({"a":"first","a":"last"})",
      R"({"a":"x","a":3})",
      R"({"a":3,"a":"x"})",
      R"({"a":null})",
      R"({"\u0061":"escaped key"})",
      R"({"a":"\u00e9\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t"})",
      R"({"a":"\u0000"})",
      R"({"a":"\ud800"})",
      R"({"a":"\ud800\u0041"})",
      R"({"a":"\udc00"})",
      R"({"a":"\uD83D\uDE00"})",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"del\x7f\"}",
      "{\"a\":\"\xC0\xAF\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":\"\xF4\x90\x80\x80\"}",
      "{\"a\":\"caf\xC3\xA9\"}",
      R"({"a":1e999})",
      R"({"a":-1e999})",
      R"({"a":1e-999})",
      R"({"a":1.5E+3})",
      R"({"a":-0})",
      "{\"a\":" + long_number + "}",
      "{\"a\":0." + long_number + "}",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":-})",
      R"({"a":1e})",
      R"({"a":true,"b":false})",
      R"({"a":nul})",
      R"({"a":tru})",
      R"({"a":[1,2,{"a":"in"}],"b":{}})",
      R"({"a":[1,]})",
      R"({"a":1,})",
      R"({,"a":1})",
      R"({"a" 1})",
      R"({"a":1}})",
      R"(["a","x"])",
      R"("text")",
      "7",
      "",
      "   ",
      "\f{}",
      R"({"a":"x"} x)",
      "{\"a\":" + deepest + "}",
      "{\"a\":" + too_deep + "}",
      deepest,
      too_deep,
      "[[[[{}]]]]",
      "{\"a\":\"x\"}\n",
      R"({"a":"x",  "c" :	{"a":"inner","b":[]}})",
  };
  for (const std::string& text : texts) {
    TopLevelMemberReader reader({"a", "b"}, 5);
    const auto parsed = parse_json(text, 5);
    ASSERT_EQ(reader.read(text), parsed.has_value()) << text;
    if (!parsed) continue;
    EXPECT_EQ(reader.is_object(), parsed->is_object()) << text;
    for (std::size_t i = 0; i < 2; ++i) {
      const char* name = i == 0 ? "a" : "b";
      const auto it = parsed->is_object() ? parsed->find(name) : parsed->end();
      using Kind = TopLevelMemberReader::Kind;
      const Kind want = !parsed->is_object() || it == parsed->end() ? Kind::absent
                        : it->is_string()                           ? Kind::text
                        : it->is_null()                             ? Kind::null
                                                                    : Kind::other;
      EXPECT_EQ(reader.kind(i), want) << text << " " << name;
      if (want == Kind::text) EXPECT_EQ(reader.text(i), it->get<std::string>()) << text;
    }
  }
  // One reader serves text after text.
  TopLevelMemberReader reader({"a"});
  ASSERT_TRUE(reader.read(R"({"a":"one\n"})"));
  ASSERT_TRUE(reader.read(R"({"b":"two"})"));
  EXPECT_EQ(reader.kind(0), TopLevelMemberReader::Kind::absent);
}

TEST(TopLevelMemberReader, HandsOnEveryValueButTheNames) {
  using Seen = TopLevelMemberReader::Seen;
  std::vector<std::string> seen;
  const TopLevelMemberReader::ValueSink sink = [&](Seen kind, std::string_view value) {
    seen.push_back((kind == Seen::number ? "n:" : "t:") + std::string(value));
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"a":"x","b":[1,-2.5e3,{"c":"in\u00e9"}],"d":{"e":null,"f":true},"a":"y"})",
       {"t:x", "n:1", "n:-2.5e3", "t:in\u00e9", "t:y"}},
      {R"(["top",7,"\"q\""])", {"t:top", "n:7", "t:\"q\""}},
      {R"("alone")", {"t:alone"}},
      {"{}", {}},
  };
  for (const auto& [text, want] : cases) {
    seen.clear();
    TopLevelMemberReader chosen({"a"});
    ASSERT_TRUE(chosen.read(text, sink)) << text;
    EXPECT_EQ(seen, want) << text;
    if (text.starts_with('{') && text.size() > 2) EXPECT_EQ(chosen.text(0), "y");
  }
  // Without a sink it reads as before.
  seen.clear();
  TopLevelMemberReader chosen({"a"});
  EXPECT_TRUE(chosen.read(R"({"a":"x"})", TopLevelMemberReader::ValueSink()));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace zarvo
