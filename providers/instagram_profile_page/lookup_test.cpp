/*
 * Runs whole lookups against a local fake service, then checks the redirect and clock helpers on
 * their own. Environment variables point the lookup at the service, and a session file written
 * before each fixture test stands for a signed-in user. Each ID in the service's table leads to a
 * fixed answer, so a test picks its case by picking an ID. The service lives for the whole suite
 * and keeps its list of requests, which is why tests compare counts taken before and after.
 */
#include "providers/instagram_profile_page/lookup.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::providers {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;

// The session cookie's value: expected in the request's cookie header and nowhere in the two logs.
constexpr const char* kSecret = "s3cr3t-session";
// A second copy of the lookup's text, which is out of reach in an unnamed namespace; changing the
// wording there means changing it here.
constexpr const char* kNotANumber = "An Instagram user ID is a number.";

// The refusal's text; "answered" when the lookup replied.
std::string refusal(const std::expected<std::string, std::string>& result) { return shell::testing::outcome(result); }

fs::path session_file() { return *shell::app_data_dir() / "instagram-session.json"; }

// cookies_json is pasted in unchanged and must be a JSON array. The doubled braces are fmt's way
// to write a literal brace.
void keep_session(std::string_view cookies_json) {
  shell::testing::write_file(
      session_file(), fmt::format(R"({{"captured_at":"t","user_agent":"Test Agent/1","cookies":{}}})", cookies_json));
}

// A log that does not exist yet reads as empty text, so a search in it simply finds nothing.
std::string log_text(const char* name) {
  std::error_code ec;
  const fs::path path = shell::logs_dir() / name;
  return fs::exists(path, ec) ? shell::testing::read_file(path) : std::string();
}

// Builds the same page each time except for the script text, so whether the page counts as
// belonging to an ID depends on id_mention alone.
std::string profile_page(std::string_view id_mention) {
  return fmt::format(
      R"(<html><head><meta property="og:title" content="Jane Doe (@JaneD) • Instagram photos and videos">)"
      R"(<meta property="og:description" content="12 Followers, 3 Following, 4 Posts">)"
      R"(<meta name="description" content="x on Instagram: &quot;hello&quot;"></head><script>{}</script></html>)",
      id_mention);
}

// A path's answers form a list, here with one entry. Tests ask some paths several times and rely
// on that entry being served again.
json redirect(std::string_view location, int status = 302) {
  return json::array({json{{"status", status}, {"headers", json{{"Location", location}}}, {"body", ""}}});
}
json page(int status, std::string body) { return json::array({json{{"status", status}, {"body", std::move(body)}}}); }

// Shares one service among the tests, while the pause and the session file are reset before each
// of them.
class InstagramLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The IDs cover sign-out, a found profile, a foreign host, a challenge, both kinds of 200, a
    // page for another ID, a missing page, a site page, no Location at all, a redirect on the
    // second request, and a 429.
    service = new FakeService(FakeService::with_authority(json{
        {"/uid/0123/", redirect("/accounts/login/?next=%2Fuid%2F0123%2F")},
        {"/uid/1/", redirect("/JaneD")},
        {"/JaneD/", page(200, profile_page(R"("page_id":"profilePage_1")"))},
        {"/uid/2/", redirect("https://elsewhere.invalid/JaneD")},
        {"/uid/3/", redirect("/challenge/")},
        {"/uid/4/", page(200, R"(["PolarisViewer",[],{"data":{"viewer":1}}])")},
        {"/uid/5/", page(200, "<html>sign in</html>")},
        {"/uid/6/", redirect("/OtherGuy/")},
        {"/OtherGuy/", page(200, profile_page(R"("profile_id":"999")"))},
        {"/uid/7/", redirect("/Gone")},
        {"/Gone/", page(404, "gone")},
        {"/uid/8/", redirect("/accounts/")},
        {"/uid/9/", json::array({json{{"status", 302}, {"body", ""}}})},
        {"/uid/10/", redirect("/Moved")},
        {"/Moved/", redirect("/accounts/login/")},
        {"/uid/429/", page(429, "slow down")},
    }));
    // The site address and the domain have to agree: a relative Location is resolved against the
    // address, and its host must then match the domain, or no handle would be found.
    setenv("ZARVO_INSTAGRAM_SITE_URL", service->other_host_url().c_str(), 1);
    setenv("ZARVO_INSTAGRAM_SITE_DOMAIN", "localhost", 1);
    setenv("ZARVO_TEST_CA_FILE", service->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    // The pause is process-wide and outlives a test, so one left by the rate limit test could
    // otherwise reach the next.
    clear_instagram_pause();
    // The spaces around "sessionid" test the trimming, and "mid" with its empty value tests that a
    // cookie without a value is dropped.
    keep_session(fmt::format(R"([{{"name":" sessionid ","value":"{}"}},{{"name":"ds_user_id","value":"77"}},)"
                             R"({{"name":"mid","value":""}}])",
                             kSecret));
  }
  // Each comparison gives a bool that is added as 0 or 1.
  static std::size_t requests_for(std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : service->requests()) count += request["path"] == path;
    return count;
  }
  // For IDs that should get a reply; a refusal fails the test and gives a null json. The text
  // after << is evaluated only on failure, so error() is not called on a result that holds a
  // value.
  static json lookup(std::string_view id) {
    auto reply = lookup_instagram_page(id);
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply ? json::parse(*reply) : json();
  }
  static inline FakeService* service = nullptr;
};

TEST_F(InstagramLookupTest, RefusesWhatIsNotAnIdBeforeReadingTheSession) {
  // With a damaged file in place, the number message shows that the session was not read. The
  // valid ID "12" then does reach the file and reports the parse failure.
  shell::testing::write_file(session_file(), "damaged");
  // The last entry is made of bytes above 0x7F. None is an ASCII digit, so the bytewise check
  // refuses it.
  for (const char* id : {"12a", "-5", "1 2", "", "\xEF\xBC\x91\xEF\xBC\x92"})
    EXPECT_EQ(refusal(lookup_instagram_page(id)), kNotANumber) << id;
  EXPECT_TRUE(refusal(lookup_instagram_page("12")).starts_with("Failed parsing Instagram session: "));
  // A missing file means nobody is signed in, which has its own message and is no read error.
  fs::remove(session_file());
  EXPECT_EQ(refusal(lookup_instagram_page("12")),
            "Zarvo is not signed in to Instagram. Open Settings → Online Access → Instagram Lookup and click Sign In.");
}

TEST_F(InstagramLookupTest, SendsTheEightHeadersInOrderAndReadsASignOut) {
  const std::size_t before = service->requests().size();
  const json reply = lookup("0123");
  const auto requests = service->requests();
  // Exactly one request: the redirect to the login page was not followed.
  ASSERT_EQ(requests.size(), before + 1);
  const json& sent = requests.back();
  EXPECT_EQ(sent["path"], "/uid/0123/");
  std::vector<std::string> names;
  for (const auto& [name, value] : sent["headers"].get<std::vector<std::pair<std::string, std::string>>>()) {
    const std::string lowered = text::ascii_lower(name);
    // These two are not set by build_instagram_page_request, so they are left out before the order
    // is compared.
    if (lowered != "host" && lowered != "accept-encoding") names.push_back(lowered);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"user-agent", "cookie", "accept", "accept-language", "sec-fetch-dest",
                                             "sec-fetch-mode", "sec-fetch-site", "upgrade-insecure-requests"}));
  EXPECT_EQ(testing::header_of(sent, "user-agent"), "Test Agent/1");
  EXPECT_EQ(testing::header_of(sent, "cookie"), fmt::format("sessionid={}; ds_user_id=77", kSecret));
  EXPECT_EQ(testing::header_of(sent, "sec-fetch-site"), "none");

  EXPECT_EQ(reply["outcome"], "signedOut");
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["status"], 302);
  EXPECT_EQ(reply["profileId"], "0123");
  EXPECT_EQ(reply["requestedUrl"], service->other_host_url() + "/uid/0123/");
  EXPECT_EQ(reply["location"], "/accounts/login/?next=%2Fuid%2F0123%2F");
  EXPECT_EQ(reply["requestSummary"], (json{{"method", "GET"}, {"url", service->other_host_url() + "/uid/0123/"}}));
  EXPECT_TRUE(reply["json"].is_null());
  EXPECT_TRUE(reply["body"].is_null());
  EXPECT_FALSE(reply.contains("responseSha256"));
  EXPECT_TRUE(reply["lookedUpAt"].get<std::string>().ends_with("+00:00"));
  // The keys stand in ascending order, so the line can be searched for as one fixed text.
  EXPECT_NE(log_text("diagnostics.log").find(R"({"outcome":"signedOut","phase":"instagramLookup","status":302})"),
            std::string::npos);
  EXPECT_NE(log_text("errors.log").find("HTTP 302: Instagram has signed Zarvo out."), std::string::npos);
}

// Walks through the outcomes other than the rate limit, which would pause the cases after it. The
// status is that of the last request made, but the location is not always: ID 1 reports the first
// redirect, "/JaneD", while ID 7 reports the 404 page's own, which is empty.
TEST_F(InstagramLookupTest, EachAnswerGivesItsOutcome) {
  const struct {
    const char* id;
    const char* outcome;
    int status;
    const char* location;
    const char* second;  // the profile page asked for, if any
  } cases[] = {
      {"1", "found", 200, "/JaneD", "/JaneD/"},
      {"2", "failed", 302, "https://elsewhere.invalid/JaneD", nullptr},
      {"3", "challenge", 302, "/challenge/", nullptr},
      {"4", "notFound", 200, "", nullptr},
      {"5", "signedOut", 200, "", nullptr},
      {"6", "unverified", 200, "/OtherGuy/", "/OtherGuy/"},
      {"7", "failed", 404, "", "/Gone/"},
      {"8", "failed", 302, "/accounts/", nullptr},
      {"9", "failed", 302, "", nullptr},
      {"10", "signedOut", 302, "/accounts/login/", "/Moved/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Counted before the lookup, because earlier tests may have asked for the same page.
    const std::size_t second_before = c.second ? requests_for(c.second) : 0;
    const json reply = lookup(c.id);
    EXPECT_EQ(reply["outcome"], c.outcome);
    EXPECT_EQ(reply["ok"], std::string_view(c.outcome) == "found");
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["location"], c.location);
    if (c.second) {
      EXPECT_EQ(requests_for(c.second), second_before + 1);
    }
    // ID 10 does ask for a second page but gets a 302, so no hash or profile address is added. ID
    // 7's 404 page is read and has both.
    const bool page_read = c.second && c.status != 302;
    EXPECT_EQ(reply.contains("responseSha256"), page_read);
    EXPECT_EQ(reply.contains("profileUrl"), page_read);
    if (page_read) {
      // SHA-256 gives 32 bytes, written as two hex digits each.
      EXPECT_EQ(reply["responseSha256"].get<std::string>().size(), 64u);
      EXPECT_EQ(reply["requestSummary"]["pages"],
                json::array({reply["requestedUrl"], service->other_host_url() + c.second}));
    }
  }
  const json found = lookup("1");
  EXPECT_EQ(found["message"], "");
  EXPECT_EQ(found["json"]["source"], "Instagram profile page");
  EXPECT_EQ(found["json"]["user"]["username"], "JaneD");
  EXPECT_EQ(found["json"]["user"]["full_name"], "Jane Doe");
  EXPECT_EQ(found["json"]["user"]["pk"], "1");
  // The count is text taken from the page's description, "12 Followers", so it is compared as a
  // string.
  EXPECT_EQ(found["json"]["user"]["follower_count"], "12");
  // The profile page request is a same-site one.
  EXPECT_EQ(testing::header_of(service->requests().back(), "sec-fetch-site"), "same-origin");
  for (const char* log : {"diagnostics.log", "errors.log"}) EXPECT_EQ(log_text(log).find(kSecret), std::string::npos);
}

TEST_F(InstagramLookupTest, ARateLimitPausesEveryLookupForFifteenMinutes) {
  // The lambda captures now by reference, so the test moves time forward by changing the variable,
  // without waiting.
  std::int64_t now = 1'000'000;
  const UnixClock clock = [&] { return now; };
  const auto limited = json::parse(lookup_instagram_page("429", clock).value());
  EXPECT_EQ(limited["outcome"], "rateLimited");
  EXPECT_EQ(limited["status"], 429);
  EXPECT_NE(log_text("errors.log").find("HTTP 429: Instagram is limiting lookups from this account right now."),
            std::string::npos);
  const std::size_t sent = service->requests().size();
  // The pause runs from 1,000,000 to 1,000,900. At 1,000,899 the lookup is still refused, and the
  // unchanged request count below shows that nothing was sent.
  now += 899;
  const auto paused = lookup_instagram_page("1", clock);
  ASSERT_FALSE(paused.has_value());
  EXPECT_EQ(paused.error(), *instagram_pause_message(now));
  EXPECT_TRUE(
      paused.error().starts_with("Instagram is limiting lookups from this account, so Zarvo is not asking it "
                                 "again until " +
                                 local_clock_text(1'000'900) + "."));
  EXPECT_EQ(service->requests().size(), sent);
  // At 1,000,900 the pause has ended, since its end is not part of it.
  now += 1;
  EXPECT_TRUE(lookup_instagram_page("1", clock).has_value());
}

TEST_F(InstagramLookupTest, ControlCharactersInTheSessionSendNothing) {
  const std::size_t sent = service->requests().size();
  // In the raw string, \r\n is a JSON escape that the parser turns into a real line break. It sits
  // inside the value, where trimming at the ends does not remove it.
  keep_session(R"([{"name":"sessionid","value":"a\r\nX-Injected: 1"}])");
  const auto cookie = lookup_instagram_page("1");
  ASSERT_FALSE(cookie.has_value());
  EXPECT_TRUE(cookie.error().starts_with("Instagram lookup request failed: ")) << cookie.error();
  // The message must not repeat the stored value, only say that a cookie was refused.
  EXPECT_EQ(cookie.error().find("X-Injected"), std::string::npos);
  // The NUL is found because the check goes over the string's full length instead of stopping at a
  // terminator.
  shell::testing::write_file(session_file(), R"({"captured_at":"t","user_agent":"UA\u0000","cookies":[]})");
  EXPECT_TRUE(refusal(lookup_instagram_page("1")).starts_with("Instagram lookup request failed: "));
  EXPECT_EQ(service->requests().size(), sent);
  // A tab is no control character here, and cookies without values leave an empty header.
  shell::testing::write_file(session_file(),
                             R"({"captured_at":"t","user_agent":"UA\t2","cookies":[{"name":"a","value":""}]})");
  EXPECT_EQ(lookup("0123")["outcome"], "signedOut");
  EXPECT_EQ(testing::header_of(service->requests().back(), "cookie"), "");
}

// Runs both functions on every location, including those with a handle. For these the class is
// "failed", as the classifier looks only for challenge, checkpoint and login paths. The two rows
// of repeated letters lie on either side of the limit: 31 characters are refused, 30 accepted.
TEST(InstagramRedirects, HandlesAndClassesOfLocations) {
  setenv("ZARVO_INSTAGRAM_SITE_URL", "https://www.site.test", 1);
  setenv("ZARVO_INSTAGRAM_SITE_DOMAIN", "site.test", 1);
  const struct {
    const char* location;
    const char* handle;  // empty: none
    const char* kind;
  } cases[] = {
      {"/JaneD", "JaneD", "failed"},
      {"JaneD/", "JaneD", "failed"},
      {"https://SITE.test/jane.d_1/?x=1#y", "jane.d_1", "failed"},
      {"https://m.site.test/JaneD", "JaneD", "failed"},
      {"https://notsite.test/JaneD", "", "failed"},
      {"http://www.site.test/JaneD", "", "failed"},
      {"/accounts/login/?next=%2Fuid%2F1%2F", "", "signedOut"},
      {"https://www.site.test/challenge/", "", "challenge"},
      {"/checkpoint/x", "", "challenge"},
      {"/Accounts", "", "failed"},
      {"/jane-d", "", "failed"},
      {"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", "failed"},
      {"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "failed"},
      {"/a/b", "", "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(profile_handle_from_location(c.location).value_or(""), c.handle);
    EXPECT_EQ(classify_instagram_redirect(c.location), c.kind);
  }
  // Removed so that the test addresses do not leak into tests that run later in the same process.
  unsetenv("ZARVO_INSTAGRAM_SITE_URL");
  unsetenv("ZARVO_INSTAGRAM_SITE_DOMAIN");
}

// Changes TZ between calls, so it relies on the local zone being looked up anew each time.
TEST(InstagramPause, EndIsWrittenOnTheTwelveHourClock) {
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(local_clock_text(0), "12:00 AM");
  // The 59 seconds are dropped, not rounded up to 1:08.
  EXPECT_EQ(local_clock_text(13 * 3600 + 7 * 60 + 59), "1:07 PM");
  EXPECT_EQ(local_clock_text(12 * 3600 + 5 * 60), "12:05 PM");
  setenv("TZ", "America/New_York", 1);
  // On 1 January 1970 New York is five hours behind UTC, so 13:07 becomes 8:07 in the morning.
  EXPECT_EQ(local_clock_text(13 * 3600 + 7 * 60), "8:07 AM");
  unsetenv("TZ");
}

}  // namespace
}  // namespace zarvo::providers
