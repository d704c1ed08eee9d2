#include "shell/window_watch/page_watchdog.hpp"

#include <gtest/gtest.h>

#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"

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

TEST_F(WatchdogTest, LoopReloadsEveryThirtyToThirtyFiveSecondsAndStopsWhenExiting) {
  std::uint64_t now = 1'000;
  int sleeps = 0;
  std::vector<std::uint64_t> reload_times;
  line(kLeave, now);
  WatchdogClock clock{[&](std::chrono::milliseconds period) {
                        now += static_cast<std::uint64_t>(period.count());
                        ++sleeps;
                      },
                      [&] { return now; }, [&] { return sleeps > 40; }};
  run_page_watchdog(
      [&] {
        reload_times.push_back(now);
        return true;
      },
      clock);
  // Looks every 5 s: the first look at or past 30 s reloads, and each reload
  // starts the next wait; the fourth expiry gives up.
  EXPECT_EQ(reload_times, (std::vector<std::uint64_t>{31'000, 61'000, 91'000}));
  EXPECT_EQ(page_watch_state().page_reload_attempts.load(), 4u);
  EXPECT_EQ(leaving(), 0u);
  EXPECT_EQ(sleeps, 41);  // the look after the exiting flag never happens
}

TEST_F(WatchdogTest, LineBreaksInALineAreWrittenAsEscapesOnOneLogLine) {
  // A raw break would let the page forge a stamped record of the program.
  line("{\"note\":\"a\r\n[1] {\\\"phase\\\":\\\"forged\\\"}\nb\"}", 1'000);
  const std::string log = testing::read_file(logs_dir() / kDiagnosticsLog.name);
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_TRUE(last.ends_with(R"( {"note":"a\r\n[1] {\"phase\":\"forged\"}\nb"})"
                             "\n"))
      << last;
  EXPECT_EQ(last.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace zarvo::shell
