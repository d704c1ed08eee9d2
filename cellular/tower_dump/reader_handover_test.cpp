#include "cellular/tower_dump/reader_handover.hpp"

#include <gtest/gtest.h>

namespace zarvo::tower_dump {
namespace {

// The reply's text, or "error: " and the failure.
std::string answered(std::string_view output) {
  auto answer = reader_answer(output);
  return answer ? answer->text() : "error: " + answer.error();
}

// An answer that is no JSON object says in words that the work failed; why is only in the error log.
constexpr const char* kUnreadable =
    "error: The tower dump could not be read or written. What went wrong is in Zarvo's log: Settings, Support Log "
    "saves it to send to support.";

TEST(TowerDumpReaderAnswer, TheLastObjectLineIsTheAnswerAsWritten) {
  const std::string empty_input = answered("");
  ASSERT_EQ(empty_input, kUnreadable);
  struct Case {
    const char* output;
    std::string answer;
  } cases[] = {
      {R"({"n":1})"
       "\n"
       R"({"n":2})",
       R"({"n":2})"},
      // A list or a plain word after it is no answer line.
      {R"({"n":1})"
       "\n[1, 2]\ndone",
       R"({"n":1})"},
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

  EXPECT_EQ(answered(R"({"ok":true} and more)"), kUnreadable);
}

}  // namespace
}  // namespace zarvo::tower_dump
