#include "shell/page_watchdog.hpp"

#include <gtest/gtest.h>

namespace zarvo::shell {
namespace {

constexpr const char* kArm = R"({"phase":"mainThreadWatchArmed","href":"x"})";
constexpr const char* kLeave = R"({"phase":"pageLeaving","persisted":false})";
constexpr const char* kLeaveCached = R"({"phase":"pageLeaving","persisted":true})";

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = page_watch_state();
    s.watch_armed_at_ms = 0;
    s.page_leaving_at_ms = 0;
    s.page_reload_attempts = 0;
  }
  void line(const char* text, std::uint64_t at) { ASSERT_TRUE(write_frontend_diagnostic_at(text, at)); }
  std::optional<std::string> tick(std::uint64_t at) {
    return page_watchdog_tick(at, [this] {
      ++reloads;
      return reload_accepted;
    });
  }
  std::uint64_t leaving() { return page_watch_state().page_leaving_at_ms.load(); }
  int reloads = 0;
  bool reload_accepted = true;
};

TEST_F(WatchdogTest, LeavingStartsAWaitOnlyWhenNotCachedAndNotJustArmed) {
  line(kArm, 10'000);
  line(kLeaveCached, 20'000);
  EXPECT_EQ(leaving(), 0u);
  line(kLeave, 11'000);  // within 2 s of arming
  EXPECT_EQ(leaving(), 0u);
  line(kLeave, 13'000);
  EXPECT_EQ(leaving(), 13'000u);
  line(kArm, 14'000);  // a new page clears the wait
  EXPECT_EQ(leaving(), 0u);
  // A line holding both markers only arms.
  line(R"({"phase":"mainThreadWatchArmed","phase2":{"phase":"pageLeaving","persisted":false}})", 20'000);
  EXPECT_EQ(leaving(), 0u);
}

TEST_F(WatchdogTest, NeverArmedPageAlwaysStartsAWait) {
  line(kLeave, 500);
  EXPECT_EQ(leaving(), 500u);
}

TEST_F(WatchdogTest, ReloadsThreeTimesThenGivesUp) {
  line(kArm, 1'000);
  line(kLeave, 5'000);
  EXPECT_EQ(tick(30'000), std::nullopt);  // 25 s waited
  std::vector<std::string> actions;
  std::uint64_t t = 35'000;
  for (int i = 0; i < 4; ++i, t += 30'000) actions.push_back(tick(t).value_or("none"));
  EXPECT_EQ(actions, (std::vector<std::string>{"reload", "reload", "reload", "gaveUp"}));
  EXPECT_EQ(reloads, 3);
  EXPECT_EQ(leaving(), 0u);
  // Later leavings expire into giving up at once until the page arms again.
  line(kLeave, t);
  EXPECT_EQ(tick(t + 30'000), "gaveUp");
  line(kArm, t + 40'000);
  line(kLeave, t + 50'000);
  EXPECT_EQ(tick(t + 80'000), "reload");
}

TEST_F(WatchdogTest, FailedReloadCountsAsAnAttempt) {
  reload_accepted = false;
  line(kLeave, 1);
  EXPECT_EQ(tick(30'001), "reloadFailed");
  EXPECT_EQ(page_watch_state().page_reload_attempts.load(), 1u);
}

}  // namespace
}  // namespace zarvo::shell
