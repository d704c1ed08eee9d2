#include "analysis/contact_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/contact_test_support.hpp"

namespace zarvo::analysis {
namespace {

using contact_testing::HandClock;
using contact_testing::progress_line;
using contact_testing::RecordedContactEvents;
using std::chrono::milliseconds;

std::string read_item_outcome(const char* text) {
  try {
    const TextItem item = json::parse(text).get<TextItem>();
    return item.id + "|" + item.text + "|" + item.time + "|" + item.who + "|" + item.source + "|" + item.thread + "|" +
           item.direction;
  } catch (const std::invalid_argument& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(TextItemReading, TakesAnObjectOrAnArrayOfTexts) {
  const struct {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"id":"m1","text":"hi"})", "m1|hi|||||"},
      {R"({"direction":"in","thread":"t","source":"s","who":"w","time":"T","text":"x","id":"i","extra":5})",
       "i|x|T|w|s|t|in"},
      {R"(["a","b"])", "a|b|||||"},
      {R"(["1","2","3","4","5","6","7"])", "1|2|3|4|5|6|7"},
      {R"({"id":"m1"})", "refused: missing field `text`"},
      {R"({"text":"x"})", "refused: missing field `id`"},
      {R"({"id":"m1","text":null})", "refused: invalid type: null, expected a string"},
      {R"({"id":"m1","text":"x","who":7})", "refused: invalid type: integer `7`, expected a string"},
      {R"(["a"])", "refused: invalid length 1, expected struct TextItem with 2 to 7 elements"},
      {R"(["1","2","3","4","5","6","7","8"])",
       "refused: invalid length 8, expected struct TextItem with 2 to 7 elements"},
      {R"(["a",2])", "refused: invalid type: integer `2`, expected a string"},
      {R"("text")", "refused: invalid type: string \"text\", expected struct TextItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_item_outcome(c.json), c.want) << c.json;
}

TEST(ContactProgress, SendsTheFirstEventTheLastAndOnePer150Milliseconds) {
  auto events = std::make_shared<RecordedContactEvents>();
  HandClock clock;
  ContactJob job("j", events, clock.reader());
  auto step = [&](std::uint64_t done, std::uint64_t total, milliseconds after) {
    clock.advance(after);
    ASSERT_TRUE(report_contact_progress(job, "scanning", done, total));
  };
  step(0, 10, milliseconds(0));     // the first always goes
  step(1, 10, milliseconds(149));   // held back
  step(2, 10, milliseconds(1));     // 150 ms after the first
  step(3, 10, milliseconds(100));   // held back
  step(10, 10, milliseconds(1));    // done reached total
  step(12, 11, milliseconds(0));    // beyond total too
  *clock.now -= milliseconds(500);  // a clock that ran back counts as no time passed
  step(4, 10, milliseconds(0));
  step(5, 10, milliseconds(649));  // 149 ms after the last event
  step(6, 10, milliseconds(1));
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("j", "scanning", 0, 10), progress_line("j", "scanning", 2, 10),
                                     progress_line("j", "scanning", 10, 10), progress_line("j", "scanning", 12, 11),
                                     progress_line("j", "scanning", 6, 10)));
}

TEST(ContactProgress, NeverHoldsBackACallThatHasReachedItsTotal) {
  auto events = std::make_shared<RecordedContactEvents>();
  ContactJob job("j0", events, HandClock{}.reader());
  ASSERT_TRUE(report_contact_progress(job, "reading", 0, 0));
  ASSERT_TRUE(report_contact_progress(job, "scanning", 0, 0));
  ASSERT_TRUE(report_contact_progress(job, "scanning", 0, 0));
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("j0", "reading", 0, 0), progress_line("j0", "scanning", 0, 0),
                                     progress_line("j0", "scanning", 0, 0)));
}

TEST(ContactProgress, AnAnonymousJobSendsNothingAndCannotBeCancelled) {
  auto events = std::make_shared<RecordedContactEvents>();
  cancelled_contact_jobs().add("");
  {
    ContactJob job("", events);
    EXPECT_TRUE(report_contact_progress(job, "scanning", 0, 0));
    EXPECT_TRUE(report_contact_progress(job, "scanning", 1, 1));
  }
  cancelled_contact_jobs().remove("");
  EXPECT_TRUE(events->lines().empty());
}

TEST(ContactProgress, ACancellationStopsEveryJobOfItsIdUntilOneEnds) {
  auto events = std::make_shared<RecordedContactEvents>();
  cancelled_contact_jobs().add("early");
  {
    ContactJob first("early", events);
    ContactJob second("early", events);
    ContactJob other("late", events);
    EXPECT_EQ(report_contact_progress(first, "reading", 0, 5).error(), "Smart Analysis was canceled.");
    EXPECT_EQ(report_contact_progress(second, "reading", 0, 5).error(), "Smart Analysis was canceled.");
    EXPECT_TRUE(report_contact_progress(other, "reading", 0, 5));
    cancelled_contact_jobs().add("late");
    EXPECT_EQ(report_contact_progress(other, "reading", 1, 5).error(), "Smart Analysis was canceled.");
  }
  EXPECT_FALSE(cancelled_contact_jobs().contains("early"));
  EXPECT_FALSE(cancelled_contact_jobs().contains("late"));
  ContactJob again("early", events);
  EXPECT_TRUE(report_contact_progress(again, "reading", 0, 5));
  // Only the event of the job that ran was sent.
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("late", "reading", 0, 5), progress_line("early", "reading", 0, 5)));
}

}  // namespace
}  // namespace zarvo::analysis
