/*
 * Runs resume_download() against a fake HTTPS server, and checks the link rules and error texts on
 * their own. Shared starts one server for the suite with fixed replies for each path; SetUp()
 * points the domain and the trusted certificates at it and clears the cancel flag. fetch()
 * downloads with a recording sleeper, so retries cost no waiting and their waits can be compared.
 * The tests then look at the files left on disk and the requests the server logged.
 */
#include "providers/apple_warrant_download/link_download.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/zip/test_fixtures.hpp"
#include "providers/apple_warrant_download/progress.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::providers {
namespace {

using testing::FakeService;
using testing::header_of;
using zip::testing::Bytes;
using zip::testing::TempDir;
using namespace std::chrono_literals;

// The literals 1000 and 3000 in the ranges and cases below rest on this size; bytes=3000- for
// /complete asks just past the end.
constexpr std::size_t kFileBytes = 3000;

json file_reply(const fs::path& file, json extra = json::object()) {
  extra["file"] = file.string();
  return extra;
}

json redirect_to(const std::string& to) { return {{"status", 302}, {"headers", {{"Location", to}}}}; }

// One stand-in for the whole suite (it takes a while to start on a busy
// machine); every test asks for paths of its own, so the turns of one
// test's replies never meet another's.
class ResumeDownload : public ::testing::Test {
 protected:
  struct Shared {
    TempDir dir;
    Bytes content = zip::testing::random_content(kFileBytes, 7);
    // Members are initialized in declaration order and start() uses dir and content, so service
    // has to come last.
    FakeService service = start();

    FakeService start() {
      const fs::path file = dir / "served.bin";
      zip::testing::write_file(file, content);
      // Each path lists its replies in the order they are served. /cut and /elsewhere-range
      // misbehave once and then serve the file properly, so the second attempt can succeed;
      // /broken has one reply, which answers all four attempts.
      json routes = {
          {"/whole", {file_reply(file)}},
          {"/ranged", {file_reply(file)}},
          {"/ignores-range", {{{"status", 200}, {"body", std::string(kFileBytes, 'z')}}}},
          {"/complete", {file_reply(file)}},
          {"/gone", {{{"status", 404}}}},
          {"/refused", {{{"status", 403}}}},
          {"/broken", {{{"status", 500}}}},
          {"/cut", {file_reply(file, {{"cut_after", 1000}}), file_reply(file)}},
          {"/elsewhere-range", {file_reply(file, {{"range_from", 5}}), file_reply(file)}},
          {"/slow", {{{"sized_bytes", 8 << 20}, {"piece_pause", 0.2}}}},
          {"/leaves", {redirect_to("https://127.0.0.1:{port}/never")}},
          // Refused before any name is looked up.
          {"/leaves-by-name", {redirect_to("https://files.example.org/never")}},
          {"/never", {file_reply(file)}},
      };
      // h0 -> h1 -> ... -> h9 -> h10, which serves the file.
      // json::array: a braced list of one json is a copy of it to some compilers.
      for (int i = 0; i < 10; ++i)
        routes["/h" + std::to_string(i)] = json::array({redirect_to("/h" + std::to_string(i + 1))});
      routes["/h10"] = json::array({file_reply(file)});
      return FakeService::with_authority(routes);
    }
  };
  static inline Shared* shared = nullptr;

  static void SetUpTestSuite() { shared = new Shared; }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "localhost", 1);
    // apple_http_client() reads these two when it makes its options, so they have to be set before
    // a test creates a client.
    setenv("ZARVO_TEST_DATA_ROOT", dir.path().c_str(), 1);
    setenv("ZARVO_TEST_CA_FILE", shared->service.ca_file().c_str(), 1);
    apple_download_cancel = false;
  }
  void TearDown() override {
    unsetenv("ZARVO_APPLE_DOWNLOAD_DOMAIN");
    unsetenv("ZARVO_TEST_DATA_ROOT");
    unsetenv("ZARVO_TEST_CA_FILE");
    // The flag outlives the test; left set, it would end the next download before its first
    // request.
    apple_download_cancel = false;
  }

  std::string address(const std::string& path) const { return shared->service.other_host_url() + path; }
  // The log covers the whole suite, so a count is meaningful only for a path no other test uses,
  // or against a count taken before.
  std::vector<json> requests_for(const std::string& path) const {
    std::vector<json> out;
    for (const auto& request : shared->service.requests())
      if (request["path"] == path) out.push_back(request);
    return out;
  }

  struct Run {
    std::expected<std::uint64_t, std::string> result;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::uint64_t> received;  // as the progress calls reported it
  };
  // Progress and waits are recorded here. Without the sleeper passed below, a failing path such as
  // /broken would really wait 2 + 4 + 8 = 14 seconds.
  Run fetch(const std::string& path, const fs::path& target) {
    Run run;
    auto client = apple_http_client();
    EXPECT_TRUE(client) << client.error();
    run.result = resume_download(
        *client, address(path), target,
        [&](std::uint64_t received, std::optional<std::uint64_t>) { run.received.push_back(received); },
        [&](std::chrono::milliseconds wait) { run.waits.push_back(wait); });
    return run;
  }
  fs::path part_of(const fs::path& target) const { return fs::path(target.string() + ".part"); }

  TempDir dir;
};

TEST_F(ResumeDownload, StartsResumesOrRestartsFromThePartFile) {
  const Bytes& content = shared->content;
  const Bytes head(content.begin(), content.begin() + 1000);
  struct Case {
    std::string path;
    std::optional<Bytes> part;  // the part file before the download
    std::string range;          // the Range header sent
    Bytes expected;
    std::uint64_t first_received;
  };
  // For /ignores-range the answer is a 200 with other content, so a leftover head would show: the
  // result must be 3000 z's and progress must restart at 0.
  const Case cases[] = {
      {"/whole", std::nullopt, "", content, 0},
      {"/whole", Bytes{}, "", content, 0},  // an empty part file asks for everything
      {"/ranged", head, "bytes=1000-", content, 1000},
      {"/ignores-range", head, "bytes=1000-", Bytes(kFileBytes, 'z'), 0},
      {"/complete", content, "bytes=3000-", content, 3000},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path target = dir / ("file" + std::to_string(++n));
    if (c.part) zip::testing::write_file(part_of(target), *c.part);
    // /whole appears twice, so new requests are counted from here and not from zero.
    const auto before = requests_for(c.path).size();
    const Run run = fetch(c.path, target);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(*run.result, c.expected.size());
    EXPECT_EQ(zip::testing::read_file(target), c.expected);
    EXPECT_FALSE(fs::exists(part_of(target)));
    EXPECT_TRUE(run.waits.empty());
    // With the whole file already there the server has no body to send, so progress may not be
    // called at all.
    if (c.path != "/complete") {
      ASSERT_FALSE(run.received.empty());
      EXPECT_EQ(run.received.front(), c.first_received);
    }
    const auto sent = requests_for(c.path);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(header_of(sent.back(), "Range"), c.range);
    EXPECT_EQ(header_of(sent.back(), "Accept-Encoding"), "identity");
    EXPECT_EQ(header_of(sent.back(), "User-Agent"), kAppleUserAgent);
  }
}

TEST_F(ResumeDownload, RetriesWithGrowingWaitsOrStopsAtOnce) {
  struct Case {
    std::string path;
    std::string error;
    std::vector<std::chrono::milliseconds> waits;
  };
  // The 500 is retried until the four attempts are used up, with the wait doubling each time; 404
  // and 403 are final and leave the list of waits empty.
  const Case cases[] = {
      {"/broken", "Apple's server answered 500 Internal Server Error.", {2s, 4s, 8s}},
      {"/gone", "Apple has no file at that link.", {}},
      {"/refused",
       "Apple refused this file's link. It has most likely expired: Apple's links usually stop working about 90 days "
       "after they are sent. Ask Apple for new links.",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path target = dir / c.path.substr(1);
    const Run run = fetch(c.path, target);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), c.error);
    EXPECT_EQ(run.waits, c.waits);
    // Each wait lies between two requests, so /broken is asked for 3 + 1 = 4 times and the others
    // once.
    EXPECT_EQ(requests_for(c.path).size(), c.waits.size() + 1);
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(ResumeDownload, ACutBodyResumesFromWhatArrived) {
  const fs::path target = dir / "cut";
  // The first attempt gets 1000 of 3000 bytes and fails as stopped early. After the 2 s wait the
  // second measures the part file, asks for bytes=1000- and appends the other 2000.
  const Run run = fetch("/cut", target);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(zip::testing::read_file(target), shared->content);
  EXPECT_EQ(run.waits, std::vector<std::chrono::milliseconds>{2s});
  const auto sent = requests_for("/cut");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header_of(sent[0], "Range"), "");
  EXPECT_EQ(header_of(sent[1], "Range"), "bytes=1000-");
}

TEST_F(ResumeDownload, APartialAnswerFromAnotherByteIsNeverAppended) {
  const fs::path target = dir / "elsewhere";
  const Bytes head(shared->content.begin(), shared->content.begin() + 1000);
  // The server's first reply starts at byte 5 while the part file ends at 1000; appending it would
  // repeat bytes 5 to 999 within the file.
  zip::testing::write_file(part_of(target), head);
  const Run run = fetch("/elsewhere-range", target);
  ASSERT_TRUE(run.result) << run.result.error();
  // The bytes from 5 on were refused, the part file emptied, and the next
  // attempt asked for the whole file.
  EXPECT_EQ(zip::testing::read_file(target), shared->content);
  EXPECT_EQ(run.waits, std::vector<std::chrono::milliseconds>{2s});
  const auto sent = requests_for("/elsewhere-range");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header_of(sent[0], "Range"), "bytes=1000-");
  EXPECT_EQ(header_of(sent[1], "Range"), "");
}

TEST_F(ResumeDownload, ACancelStopsTheTransferAndKeepsThePartFile) {
  const fs::path target = dir / "slow";
  auto client = apple_http_client();
  ASSERT_TRUE(client);
  std::vector<std::chrono::milliseconds> waits;
  const auto result = resume_download(
      *client, address("/slow"), target,
      [](std::uint64_t received, std::optional<std::uint64_t>) {
        // The report made before the body starts gives 0, so the flag is set only once a piece has
        // been written. The next piece then finds it in take(), which refuses to go on.
        if (received > 0) apple_download_cancel = true;
      },
      [&](std::chrono::milliseconds wait) { waits.push_back(wait); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCanceledText);
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(fs::exists(part_of(target)));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ResumeDownload, RedirectsStayOnTheDomainAndStopAfterNine) {
  const fs::path nine = dir / "nine";
  // From /h1 to /h10 is exactly nine redirects, the most that is allowed.
  const Run followed = fetch("/h1", nine);
  ASSERT_TRUE(followed.result) << followed.result.error();
  EXPECT_EQ(zip::testing::read_file(nine), shared->content);

  constexpr std::string_view kAway = "The link redirected away from Apple, so Zarvo stopped.";
  // The download from /h1 has already reached /h10, so only an increase would show that the tenth
  // redirect was followed.
  const auto h10_before = requests_for("/h10").size();
  const Run ten = fetch("/h0", dir / "ten");
  ASSERT_FALSE(ten.result);
  // Too many redirects and a foreign host read alike, because download_error_text() looks only at
  // redirect_refused for both.
  EXPECT_EQ(ten.result.error(), kAway);
  EXPECT_EQ(requests_for("/h10").size(), h10_before);  // the tenth hop was never sent

  for (const std::string path : {"/leaves", "/leaves-by-name"}) {
    const Run away = fetch(path, dir / "away");
    ASSERT_FALSE(away.result) << path;
    EXPECT_EQ(away.result.error(), kAway);
  }
  EXPECT_TRUE(requests_for("/never").empty());
}

TEST(AppleLink, OnlyHttpsOnTheDomainOrBelowIt) {
  setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "Example.COM", 1);
  // The refused links break different rules: the scheme, the dot before the domain, the domain as
  // the end of the host, and a host that is a bare address.
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/f", true}, {"https://EXAMPLE.com:8443/f", true}, {"https://dl.files.example.com/f", true},
      {"http://example.com/f", false}, {"https://badexample.com/f", false},  {"https://example.com.evil.net/f", false},
      {"https://127.0.0.1/f", false},
  };
  for (const auto& [link, expected] : cases) {
    const auto parsed = url::parse(link);
    ASSERT_TRUE(parsed) << link;
    EXPECT_EQ(is_apple_link(*parsed), expected) << link;
  }
  // Only the length of the list matters, so empty strings serve as addresses: nine visited still
  // allow a redirect, ten do not.
  EXPECT_EQ(apple_redirect_policy("https://a.example.com/x", std::vector<std::string>(9)), std::nullopt);
  EXPECT_EQ(apple_redirect_policy("https://a.example.com/x", std::vector<std::string>(10)), "too many redirects");
  EXPECT_EQ(apple_redirect_policy("https://other.net/x", {"https://example.com/"}),
            "the link redirected away from Apple");
  unsetenv("ZARVO_APPLE_DOWNLOAD_DOMAIN");
}

TEST(AppleLink, TheTestTrustFileNeedsTheTestDataFolder) {
  setenv("ZARVO_TEST_CA_FILE", "/tmp/ca.pem", 1);
  unsetenv("ZARVO_TEST_DATA_ROOT");
  EXPECT_EQ(apple_client_options().ca_file, "");
  setenv("ZARVO_TEST_DATA_ROOT", "/tmp", 1);
  const auto options = apple_client_options();
  EXPECT_EQ(options.ca_file, "/tmp/ca.pem");
  EXPECT_TRUE(options.https_only);
  EXPECT_EQ(options.connect, 30s);
  EXPECT_EQ(options.answer, 90s);
  EXPECT_EQ(options.stall, 90s);
  // apple_client_options() does not set this one. A limit on the whole transfer would end large
  // downloads that are still moving.
  EXPECT_EQ(options.total, 0s);
  unsetenv("ZARVO_TEST_DATA_ROOT");
  unsetenv("ZARVO_TEST_CA_FILE");
}

TEST(AppleLink, OpenErrorTexts) {
  setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "example.com", 1);
  const std::string advice =
      "\n\nPlease check:\n"
      "\u2022 Whether the link has expired. Apple's download links usually stop working about 90 days after Apple "
      "sends them.\n"
      "\u2022 That the link was copied exactly as it appears in Apple's email, from https:// to its last character.\n"
      "\u2022 That this computer is connected to the internet, and that your network does not block example.com.\n"
      "\n"
      "If the link still does not open, contact Apple and ask for new download links.";
  const std::string expired = "Apple did not open this link. It has most likely expired.";
  // 402 beside 401 shows that single codes are chosen, not the whole 4xx range.
  const std::pair<std::optional<long>, std::string> cases[] = {
      {std::nullopt, "Zarvo could not reach Apple to open this link."},
      {302, expired},
      {401, expired},
      {404, expired},
      {410, expired},
      {500, "Apple did not open this link (Apple's server answered 500)."},
      {402, "Apple did not open this link (Apple's server answered 402)."},
  };
  for (const auto& [status, reason] : cases) EXPECT_EQ(link_open_error_text(status), reason + advice);
  unsetenv("ZARVO_APPLE_DOWNLOAD_DOMAIN");

  // Where the expected text lacks the "x", the client's message must not reach the user; only the
  // last case passes it on.
  const std::pair<http::Failure, std::string> failures[] = {
      {{.kind = http::FailureKind::other, .redirect_refused = true, .message = "x"},
       "The link redirected away from Apple, so Zarvo stopped."},
      {{.kind = http::FailureKind::timed_out, .message = "x"}, "Apple's server stopped responding."},
      {{.kind = http::FailureKind::could_not_connect, .message = "x"},
       "Could not reach Apple. Check the internet connection."},
      {{.kind = http::FailureKind::other, .message = "SSL certificate problem"},
       "The download failed: SSL certificate problem"},
  };
  for (const auto& [failure, text] : failures) EXPECT_EQ(download_error_text(failure), text);
}

}  // namespace
}  // namespace zarvo::providers
