/*
 * Tests the manifest address rules and the whole update check against local fake servers. Each
 * test steers the code through ZARVO_UPDATE_MANIFEST_URL, which is process-wide state, so tests
 * sharing a process must not run at the same time. The servers' recorded requests show what was
 * really sent, beside what the result claims.
 */
#include "updates/update_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/fake_service.hpp"

namespace zarvo::updates {
namespace {

using testing::FakeService;
using testing::header_of;

// Sets the variable for one scope. The destructor unsets it and does not bring back an earlier
// value, so a value set outside the tests is lost after the first use.
class ManifestVariable {
 public:
  explicit ManifestVariable(const std::string& value) { setenv("ZARVO_UPDATE_MANIFEST_URL", value.c_str(), 1); }
  ~ManifestVariable() { unsetenv("ZARVO_UPDATE_MANIFEST_URL"); }
};

TEST(UpdateManifestUrl, TakesTheOverrideOnlyAsHttpsOrLoopbackHttp) {
  const char* taken[] = {"https://releases.example.test/zarvo/latest.json", "http://127.0.0.1:8123/latest.json",
                         "http://[::1]:8123/a/latest.json", "https://10.0.0.1/latest.json"};
  for (const char* address : taken) {
    ManifestVariable set(address);
    auto got = update_manifest_url();
    ASSERT_TRUE(got) << address << ": " << got.error();
    EXPECT_EQ(*got, address);
  }
  const char* refused[] = {"http://releases.example.test/latest.json",
                           "http://127.0.0.2/latest.json",
                           "http://localhost:8123/latest.json",
                           "https://a.test/latest.json.txt",
                           "https://a.test/latest.json?x=1",
                           "https://user@a.test/latest.json",
                           "ftp://127.0.0.1/latest.json",
                           "latest.json"};
  for (const char* address : refused) {
    ManifestVariable set(address);
    auto got = update_manifest_url();
    ASSERT_FALSE(got) << address;
    // The message has to quote the refused address, so that whoever set the variable can see what
    // was read.
    EXPECT_NE(got.error().find(address), std::string::npos) << got.error();
  }
}

TEST(UpdateCheck, WithoutAnAddressTheCheckFailsInsideItsAnswer) {
  // This build names no update server (the test configuration leaves it empty).
  unsetenv("ZARVO_UPDATE_MANIFEST_URL");
  // Comparing the whole text pins the member order and the empty defaults as well as the error.
  EXPECT_EQ(written_update_check(check_for_update("0.2.1-beta.51")).text,
            R"({"ok":false,"currentVersion":"0.2.1-beta.51","latestVersion":"","updateAvailable":false,)"
            R"("downloadUrl":"","notes":"","sizeBytes":0,"sha256":"","publishedAt":"",)"
            R"("error":"Could not prepare the update request: this build of Zarvo names no update server"})");
}

TEST(UpdateCheck, NamesItselfAndSendsOneGet) {
  FakeService service(json({{"/latest.json", {{{"json", {{"version", "0.2.1"}}}}}}}));
  ManifestVariable set(service.base_url() + "/latest.json");
  const auto result = check_for_update("0.2.1-beta.51");
  EXPECT_TRUE(result.ok) << result.error;
  // A pre-release counts as older than its release, so 0.2.1 is an update for 0.2.1-beta.51.
  EXPECT_TRUE(result.update_available);
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  // The version in this header comes from shell::kAppVersion, not from the argument above, so this
  // literal has to change with that constant.
  EXPECT_EQ(header_of(seen[0], "User-Agent"), "Zarvo/0.2.1-beta.51 update check");
}

TEST(UpdateCheck, TakesTheManifestOnlyFromTheHostNamed) {
  FakeService elsewhere(json({{"/latest.json", {{{"json", {{"version", "9.9.9"}}}}}}}));
  const std::string away = elsewhere.other_host_url() + "/latest.json";
  FakeService service(json({
      {"/latest.json", {{{"status", 302}, {"headers", {{"Location", away}}}, {"body", ""}}}},
      {"/moved/latest.json", {{{"status", 301}, {"headers", {{"Location", elsewhere.base_url() + "/latest.json"}}}}}},
  }));
  {
    ManifestVariable set(service.base_url() + "/latest.json");
    const auto refused = check_for_update("0.2.1-beta.51");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(
        refused.error,
        "Could not reach the update server: A redirect to another host than 127.0.0.1 was refused (" + away + ")");
    // The redirect must be refused before anything is sent, not merely have its answer dropped.
    EXPECT_TRUE(elsewhere.requests().empty());
  }
  ManifestVariable set(service.base_url() + "/moved/latest.json");
  const auto followed = check_for_update("0.2.1-beta.51");
  EXPECT_TRUE(followed.ok) << followed.error;
  EXPECT_EQ(followed.latest_version, "9.9.9");
}

}  // namespace
}  // namespace zarvo::updates
