#include "cellular/tower_dump/reader_handover.hpp"

#include <gtest/gtest.h>

namespace zarvo::tower_dump {
namespace {

// The reply's text, or "error: " and the failure.
std::string answered(std::string_view output) {
  auto answer = reader_answer(output);
  return answer ? answer->text() : "error: " + answer.error();
}

TEST(TowerDumpReaderAnswer, TheLastObjectLineIsTheAnswerAsWritten) {
  const std::string empty_input = answered("");
  ASSERT_TRUE(empty_input.starts_with("error: The reader's answer was not understood: ")) << empty_input;
  struct Case {
    const char* output;
    std::string answer;
  } cases[] = {
      {R"({"n":1})" "\n" R"({"n":2})", R"({"n":2})"},
      // A list or a plain word after it is no answer line.
      {R"({"n":1})" "\n[1, 2]\ndone", R"({"n":1})"},
      {"  {\"n\": 3}\r\nplain", R"({"n": 3})"},
      // Passed on as written: member order and number digits kept.
      {R"({"z":1,"a":1.50,"big":123456789012345678901234567890})",
       R"({"z":1,"a":1.50,"big":123456789012345678901234567890})"},
      {R"({"ok":"no","files":[]})", R"({"ok":"no","files":[]})"},
      {R"({"ok":true})", R"({"ok":true})"},
      {R"({"ok":false})", "error: The files could not be read."},
      {R"({"ok":false,"error":5})", "error: The files could not be read."},
      {R"({"ok":false,"error":"The dump is not a carrier's."})", "error: The dump is not a carrier's."},
      {"[1]\nword", empty_input},
  };
  for (const auto& c : cases) EXPECT_EQ(answered(c.output), c.answer) << c.output;

  const std::string trailing = answered(R"({"ok":true} and more)");
  EXPECT_TRUE(trailing.starts_with("error: The reader's answer was not understood: ")) << trailing;
  EXPECT_NE(trailing, empty_input);
}

}  // namespace
}  // namespace zarvo::tower_dump
