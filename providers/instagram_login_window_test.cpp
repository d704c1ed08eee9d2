/*
 * Drives the sign-in flow against a scripted window, a hand-moved clock and a recording event
 * sink, without threads or real waiting. The fixture stores each watcher body instead of starting
 * it, so a test opens the window, then runs the polling loop to its end on its own thread. Hooks
 * in the clock and the shell let a test close the window or sign out at an exact point of that
 * loop. Session file, browser folder and logs are real files in the app's folders, so SetUp
 * deletes what an earlier test left.
 */
#include "providers/instagram_login_window.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "platform/url/url.hpp"
#include "providers/instagram_login.hpp"
#include "providers/instagram_settings.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::providers {
namespace {

namespace fs = std::filesystem;
using Cookies = std::vector<StoredInstagramCookie>;
using CookieRead = std::expected<Cookies, std::string>;

// sleep() returns at once after moving the time on, so twenty minutes of polling cost no real
// time. The hook runs after the move and before the watcher looks whether the window still exists.
class FakeClock final : public WatchClock {
 public:
  std::chrono::steady_clock::time_point now() override { return at; }
  void sleep(std::chrono::milliseconds how_long) override {
    at += how_long;
    if (on_sleep) on_sleep();
  }
  std::chrono::steady_clock::time_point at{};
  std::function<void()> on_sleep;
};

// A window that lives until it is closed, and answers each cookie read from
// a script (the last answer repeats).
class FakeShell final : public InstagramLoginShell {
 public:
  bool window_exists() override { return open; }
  void show_again() override { ++shown_again; }
  void close_window() override {
    ++closes;
    open = false;
  }
  void destroy_window() override { open = false; }
  std::expected<void, std::string> build_window(const InstagramWindowSpec& spec) override {
    if (build_failure) return std::unexpected(*build_failure);
    built.push_back(spec);
    open = true;
    return {};
  }
  CookieRead read_cookies(const std::string& url) override {
    cookie_urls.push_back(url);
    // Copied before the pop, which would destroy it. The last answer is never popped, so front()
    // stays valid as long as a test scripts at least one.
    CookieRead answer = reads.front();
    if (reads.size() > 1) reads.pop_front();
    // Runs once the answer is fixed but before the watcher gets it, which lets a test act in the
    // middle of a read.
    if (after_read) after_read();
    return answer;
  }
  void navigate(const std::string&) override {}
  void clear_cookies() override { ++cookie_clears; }

  bool open = false;
  int shown_again = 0, closes = 0, cookie_clears = 0;
  std::optional<std::string> build_failure;
  std::vector<InstagramWindowSpec> built;
  std::vector<std::string> cookie_urls;
  // By default a single empty cookie list: a read that works but shows nobody signed in.
  std::deque<CookieRead> reads{Cookies{}};
  std::function<void()> after_read;
};

// Keeps each event as its name, a space and the payload text, so tests compare the exact JSON, key
// order included.
class RecordingSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    events.push_back(std::string(event) + " " + payload.dump());
  }
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override {
    events.push_back(std::string(event) + " " + payload.text);
  }
  std::vector<std::string> events;
};

// "mid" is empty and must be missing from the stored session; "csrftoken" is not needed to detect
// the sign-in but must be kept. The sessionid value is distinctive so that a test can search the
// log for it.
const Cookies kSignedIn{{"csrftoken", "c"}, {"mid", ""}, {"ds_user_id", "4242"}, {"sessionid", "secret-s"}};

// A log that was never written reads as empty, so searches in it simply find nothing.
std::string lines_of(const fs::path& log) {
  std::error_code ec;
  return fs::exists(log, ec) ? shell::testing::read_file(log) : std::string();
}

class InstagramLoginWindowTest : public ::testing::Test {
 protected:
  // The logs go too, because tests count or search their records and older ones would spoil the
  // result.
  void SetUp() override {
    data = *shell::app_data_dir();
    std::error_code ignored;
    for (const char* name : {"instagram-session.json", "instagram-browser", "instagram-browser.clear"})
      fs::remove_all(data / name, ignored);
    fs::remove(shell::logs_dir() / "errors.log", ignored);
    fs::remove(shell::logs_dir() / "diagnostics.log", ignored);
    deps.shell = window;
    deps.clock = clock;
    deps.events = events;
    // Keeps the body for the test to run, so checks can be made between opening and watching.
    deps.start_watcher = [this](std::function<void()> body) { watchers.push_back(std::move(body)); };
  }
  // Opens the window and runs its watcher to its end.
  void open_and_watch() {
    // A failed ASSERT leaves only this helper, not the calling test. The size check also means
    // `watchers` must be empty before the call.
    ASSERT_TRUE(open_instagram_login(deps).has_value());
    ASSERT_EQ(watchers.size(), 1u);
    watchers.front()();
  }
  std::string errors() { return lines_of(shell::logs_dir() / "errors.log"); }
  std::string diagnostics() { return lines_of(shell::logs_dir() / "diagnostics.log"); }

  fs::path data;
  // Held by their fake types so tests reach scripts and counters; `deps` shares the same objects
  // through their interfaces.
  std::shared_ptr<FakeShell> window = std::make_shared<FakeShell>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingSink> events = std::make_shared<RecordingSink>();
  InstagramLoginDeps deps;
  std::vector<std::function<void()>> watchers;
};

TEST_F(InstagramLoginWindowTest, SignedInSessionIsKeptAndTheWindowCloses) {
  // The first answer lacks ds_user_id, the second has it without a value, and the third completes
  // the sign-in.
  window->reads = {Cookies{{"sessionid", "s"}}, Cookies{{"sessionid", "s"}, {"ds_user_id", ""}}, kSignedIn};
  open_and_watch();
  ASSERT_EQ(window->built.size(), 1u);
  const auto& spec = window->built.front();
  EXPECT_TRUE(spec.start_url.ends_with("/accounts/login/"));
  EXPECT_EQ(spec.data_folder, data / "instagram-browser");
  // Packs two numbers into one comparison: 480 and 780 become 4800780.
  EXPECT_EQ(spec.width * 10000 + spec.height, 480 * 10000 + 780);
  EXPECT_EQ(spec.min_width * 10000 + spec.min_height, 380 * 10000 + 560);
  EXPECT_NE(spec.user_agent.find("Chrome/141.0.0.0 Safari/537.36 Edg/141.0.0.0"), std::string::npos);
  // The fake shell makes no folder, so this one and its 0700 mode come from open_instagram_login.
  EXPECT_EQ(fs::status(spec.data_folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // Three polls: the first two lack a sign-in cookie's value.
  EXPECT_EQ(window->cookie_urls.size(), 3u);
  EXPECT_EQ(events->events, std::vector<std::string>{R"(instagram-login {"state":"signedIn","message":null})"});
  EXPECT_EQ(window->closes, 1);
  const auto session = read_instagram_session().value();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->user_agent, spec.user_agent);
  // The empty "mid" is gone and the others keep the order in which they were read.
  EXPECT_EQ(session->cookies, (Cookies{{"csrftoken", "c"}, {"ds_user_id", "4242"}, {"sessionid", "secret-s"}}));
  EXPECT_TRUE(session->captured_at.ends_with("+00:00"));
  EXPECT_NE(diagnostics().find(R"({"phase":"instagramLogin","state":"open"})"), std::string::npos);
  EXPECT_NE(diagnostics().find(R"({"phase":"instagramLogin","state":"signedIn"})"), std::string::npos);
  // The cookie's value must not reach the diagnostics log.
  EXPECT_EQ(diagnostics().find("secret-s"), std::string::npos);
}

TEST_F(InstagramLoginWindowTest, ClosingTheWindowEndsWithClosed) {
  // The hook fires in the first sleep, so the loop ends before it has read any cookie.
  clock->on_sleep = [this] { window->open = false; };  // closed within the first second
  open_and_watch();
  EXPECT_EQ(events->events, std::vector<std::string>{R"(instagram-login {"state":"closed","message":null})"});
  EXPECT_TRUE(window->cookie_urls.empty());
  EXPECT_FALSE(fs::exists(data / "instagram-session.json"));
}

TEST_F(InstagramLoginWindowTest, TimesOutAfterTwentyMinutesAndReportsOneCookieFailure) {
  // The only scripted answer repeats, so every read in this test fails.
  window->reads = {CookieRead(std::unexpected(std::string("cookie store unavailable")))};
  open_and_watch();
  // Polls at 1 .. 1200 s still read; the one after 1200 s ends the wait.
  EXPECT_EQ(window->cookie_urls.size(), 1200u);
  EXPECT_EQ(events->events, std::vector<std::string>{R"(instagram-login {"state":"timedOut","message":null})"});
  EXPECT_EQ(window->closes, 1);
  const std::string recorded = errors();
  const auto first = recorded.find("cookie store unavailable");
  ASSERT_NE(first, std::string::npos);
  // Searching on from just after the first match shows that 1200 failed reads left one record.
  EXPECT_EQ(recorded.find("cookie store unavailable", first + 1), std::string::npos);
  EXPECT_NE(recorded.find(R"("context":"cookies")"), std::string::npos);
}

TEST_F(InstagramLoginWindowTest, ASessionThatCannotBeKeptEndsWithFailed) {
  window->reads = {kSignedIn};
  open_and_watch();                                               // makes the browser folder
  fs::create_directory(data / "instagram-session.json.partial");  // the writer cannot open its file
  // The first run's watcher must go, or front() below would run it again instead of the new one.
  watchers.clear();
  window->open = false;
  ASSERT_TRUE(open_instagram_login(deps).has_value());
  // Drops the "signedIn" event of the first run, leaving only the second run's outcome to count.
  events->events.clear();
  watchers.front()();
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_TRUE(events->events[0].starts_with(
      R"(instagram-login {"state":"failed","message":"Could not keep the Instagram sign-in: )"))
      << events->events[0];
  EXPECT_NE(errors().find(R"("context":"save")"), std::string::npos);
  // The window closes after a failed save as well.
  EXPECT_FALSE(window->open);
  // SetUp does not delete this name, so leaving it would block the session writer in later tests.
  fs::remove(data / "instagram-session.json.partial");
}

TEST_F(InstagramLoginWindowTest, OpeningAgainOnlyShowsTheWindow) {
  ASSERT_TRUE(open_instagram_login(deps).has_value());
  ASSERT_TRUE(open_instagram_login(deps).has_value());
  EXPECT_EQ(watchers.size(), 1u);
  EXPECT_EQ(window->built.size(), 1u);
  EXPECT_EQ(window->shown_again, 1);
  const std::string lines = diagnostics();
  // The first and last match being the same place means the second opening logged no "open" of its
  // own.
  EXPECT_EQ(lines.find("\"open\""), lines.rfind("\"open\""));
}

TEST_F(InstagramLoginWindowTest, WithoutADisplayOpeningFails) {
  // Stands for a run without a display; the call must fail before it reaches start_watcher.
  deps.shell = nullptr;
  const auto opened = open_instagram_login(deps);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().starts_with("Zarvo could not open Instagram's sign-in window: ")) << opened.error();
  EXPECT_NE(errors().find(R"("context":"open")"), std::string::npos);
  EXPECT_TRUE(watchers.empty());
}

TEST_F(InstagramLoginWindowTest, SignOutWhileCookiesAreReadKeepsNothing) {
  window->reads = {kSignedIn};
  // Signs out inside read_cookies, after the complete cookies were picked. The watcher then gets
  // both sign-in cookies, and only the changed sign-out count keeps it from writing the session
  // back.
  window->after_read = [this] { ASSERT_TRUE(sign_out_instagram(deps).has_value()); };
  open_and_watch();
  EXPECT_FALSE(fs::exists(data / "instagram-session.json"));
  EXPECT_FALSE(fs::exists(data / "instagram-browser"));
  EXPECT_EQ(window->cookie_clears, 1);
  EXPECT_EQ(events->events, std::vector<std::string>{R"(instagram-login {"state":"closed","message":null})"});
}

TEST_F(InstagramLoginWindowTest, SignOutRemovesTheSessionAndBrowserData) {
  window->reads = {kSignedIn};
  open_and_watch();
  ASSERT_TRUE(fs::exists(data / "instagram-session.json"));
  // The watcher has already closed the window, so this sign-out is left with clearing the cookies
  // and deleting the files.
  ASSERT_TRUE(sign_out_instagram(deps).has_value());
  EXPECT_FALSE(fs::exists(data / "instagram-session.json"));
  EXPECT_FALSE(fs::exists(data / "instagram-browser"));
  EXPECT_FALSE(fs::exists(data / "instagram-browser.clear"));
  // With nothing left it still succeeds and leaves no marker.
  ASSERT_TRUE(sign_out_instagram(deps).has_value());
  EXPECT_FALSE(fs::exists(data / "instagram-browser.clear"));
}

TEST_F(InstagramLoginWindowTest, AMarkerClearsTheBrowserDataBeforeTheNextOpening) {
  fs::create_directories(data / "instagram-browser" / "old");
  shell::testing::write_file(data / "instagram-browser.clear", "");
  ASSERT_TRUE(open_instagram_login(deps).has_value());
  // Checks the old content and not the folder, since opening makes a fresh, empty folder under the
  // same name.
  EXPECT_FALSE(fs::exists(data / "instagram-browser" / "old"));
  EXPECT_FALSE(fs::exists(data / "instagram-browser.clear"));
}

// Uses no fixture, as it touches only the environment. The variable is changed between calls, so
// the setting has to be read afresh each time.
TEST(InstagramSettings, AllowedDomainsComeFromTheSettingOrTheDefault) {
  unsetenv("ZARVO_INSTAGRAM_ALLOWED_DOMAINS");
  EXPECT_EQ(instagram_allowed_domains().size(), std::size(kInstagramLoginDomains));
  setenv("ZARVO_INSTAGRAM_ALLOWED_DOMAINS", " Example.COM, .cdn.example ,,", 1);
  // Entries are trimmed and lower-cased, a leading dot is dropped and empty entries are skipped,
  // so five comma-separated pieces at most yield two domains.
  EXPECT_EQ(instagram_allowed_domains(), (std::vector<std::string>{"example.com", "cdn.example"}));
  EXPECT_TRUE(instagram_login_url_allowed(*url::parse("https://img.cdn.example/x"), instagram_allowed_domains()));
  // The setting replaces the default domains and does not add to them, so even instagram.com is
  // refused here.
  EXPECT_FALSE(instagram_login_url_allowed(*url::parse("https://instagram.com/"), instagram_allowed_domains()));
  // The environment belongs to the whole process; later tests would otherwise see these domains.
  unsetenv("ZARVO_INSTAGRAM_ALLOWED_DOMAINS");
}

}  // namespace
}  // namespace zarvo::providers
