#include "messages/call_event.hpp"

#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

TEST(MetaCallEvent, KnowsTheCallLinesOfMetaPlatforms) {
  const struct {
    const char* platform;
    const char* body;
    bool call;
  } cases[] = {
      {"Instagram", "  YOU MISSED AN AUDIO CALL \n", true},
      {"META", "video chat ended", true},
      {"threads", "Audio call ended", true},
      {"facebook", "You started a video chat", true},
      {"instagram", "you started an audio call", true},
      {"instagram", "you missed a video chat", true},
      {"WhatsApp", "you missed an audio call", false},
      {"", "you missed an audio call", false},
      {" instagram", "you missed an audio call", false},  // the platform is not trimmed
      {"instagram", "you missed an audio call.", false},
      {"instagram", "you missed an audio call today", false},
      {"instagram", "jane.doe_77 started a video chat", true},
      {"instagram", "Jane.Doe started an audio call", true},
      {"instagram", "jane doe started a video chat", false},
      {"instagram", " started a video chat", false},
      {"instagram", "started a video chat", false},
      {"instagram", "j\xC3\xA4ne started a video chat", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(meta_call_event_text(c.platform, c.body), c.call) << c.platform << "/" << c.body;
}

TEST(MetaCallEvent, ReadsOnlyTextMembersOfAnObject) {
  const struct {
    const char* payload;
    bool call;
  } cases[] = {
      {R"({"platform":"Instagram","body":"Video chat ended","extra":[1,{"body":"x"}]})", true},
      {R"({"nested":{"platform":"Instagram","body":"Video chat ended"}})", false},
      {R"({"platform":"Instagram","body":null})", false},
      {R"({"platform":"Instagram","body":5})", false},
      {R"({"platform":["Instagram"],"body":"Video chat ended"})", false},
      {R"(["Instagram","Video chat ended"])", false},
      {R"({"platform":"Instagram","body":"Video chat ended")", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_is_meta_call_event(c.payload), c.call) << c.payload;
}

TEST(MetaCallEvent, TheSqlFunctionFailsOnlyForValuesThatAreNoText) {
  auto db = stores::testing::open_store(stores::testing::fresh_dir("call-event") / "m.sqlite");
  ASSERT_TRUE(register_meta_call_event(db));
  EXPECT_EQ(stores::testing::rows(db, R"(SELECT zarvo_meta_call_event('{"platform":"meta","body":"Audio call ended"}'),
                                              zarvo_meta_call_event('nope'))"),
            "1|0");
  // A byte that is not UTF-8 reads as U+FFFD: such a payload is still read.
  EXPECT_EQ(stores::testing::rows(
                db,
                "SELECT zarvo_meta_call_event(CAST(x'FF' AS TEXT)), zarvo_meta_call_event(CAST("
                "'{\"platform\":\"meta\",\"body\":\"Audio call ended\",\"x\":\"' || x'E9' || '\"}' AS TEXT))"),
            "0|1");
  for (const char* value : {"NULL", "42"}) {
    auto statement = db.prepare(std::string("SELECT zarvo_meta_call_event(") + value + ")");
    ASSERT_TRUE(statement);
    EXPECT_FALSE(statement->step()) << value;
  }
}

}  // namespace
}  // namespace zarvo::messages
