/*
 * Runs the installer download, the hand-over to the system opener and the listing of deletable
 * files against a real folder on disk and a local scripted server. The fixture points the cache
 * home at a fresh directory, so a test can compare the folder's whole contents after a call. Its
 * download helper records the progress events, and tests check them beside the returned path or
 * the error text. The environment variable, the disk space probe and the running flag belong to
 * the process rather than to a test, so tests must not overlap within one process.
 */
#include "updates/updates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/desktop/disk_space.hpp"
#include "shell/test_support.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::updates {
namespace {

namespace testing = shell::testing;
using zarvo::testing::FakeService;

constexpr std::uint64_t kMiB = 1024 * 1024;

// One progress call as recorded by the fixture; the stage is copied into a string because the
// emitter receives only a view.
struct Event {
  std::uint64_t received, total;
  std::string stage;
  bool operator==(const Event&) const = default;
};

// The checksum of a body of that many 'x' bytes, which is what the service's sized and chunked
// answers are expected to hold. The whole text is built in memory, so it suits sizes of a few MiB.
std::string sha256_of_xs(std::uint64_t bytes) { return crypto::hex_text(crypto::sha256(std::string(bytes, 'x'))); }

// Each test gets an empty cache home of its own, so an updates folder of its own.
class UpdatesTest : public ::testing::Test {
 protected:
  UpdatesTest() {
    const fs::path cache = testing::fresh_dir("cache");
    // The final 1 overwrites a value already in the environment, so a developer's real cache is
    // not used.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    folder = cache / "com.vemo.zarvodesk/updates";
  }
  // The variable is removed, not put back to an earlier value.
  ~UpdatesTest() override { unsetenv("XDG_CACHE_HOME"); }

  // Leaving out the size means a release that names none, so the declared length becomes the
  // bound. Events pile up over several calls in one test; clear them before comparing a later call
  // alone.
  std::expected<fs::path, std::string> download(const std::string& url, const std::string& version,
                                                const std::string& sha, std::uint64_t size = 0) {
    return download_update({url, version, sha, size}, [&](std::uint64_t r, std::uint64_t t, std::string_view s) {
      events.push_back({r, t, std::string(s)});
    });
  }

  fs::path folder;
  std::vector<Event> events;
};

TEST_F(UpdatesTest, FileNamesKeepOnlyPlainCharacters) {
  // The space and the slash each become "_", so a version text cannot add a folder level to the
  // path.
  EXPECT_EQ(installer_file_name("1.2.3 beta/x"), "Zarvo-Setup-1.2.3_beta_x.deb");
  // The last three underscores stand for "~", the two-byte "é" counted as one character, and the
  // invalid byte 0xFF.
  EXPECT_EQ(version_for_file_names("v1.0-rc.1+b~\xC3\xA9\xFF"), "v1.0-rc.1_b___");
  EXPECT_EQ(updates_dir(), folder);
}

TEST_F(UpdatesTest, DownloadsWithoutALengthAndTellsTheTotalAtTheEnd) {
  FakeService service(json({{"/i", {{{"chunked_bytes", 5 * kMiB}}}}}));
  // The space and line break around the checksum must be ignored. The published size equals the
  // body exactly, which shows that the bound itself is still allowed.
  auto path = download(service.base_url() + "/i", "9.0.0", " " + sha256_of_xs(5 * kMiB) + "\n", 5 * kMiB);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / "Zarvo-Setup-9.0.0.deb");
  // With no declared length the total stays 0 while downloading, even though the release names a
  // size; the closing event gives the received count as the total.
  EXPECT_EQ(events, (std::vector<Event>{{4 * kMiB, 0, "downloading"}, {5 * kMiB, 5 * kMiB, "done"}}));
  EXPECT_EQ(fs::file_size(*path), 5 * kMiB);
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // An exact listing also proves that the ".part" file is gone.
  EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"Zarvo-Setup-9.0.0.deb"});
}

TEST_F(UpdatesTest, TheDownloadIsBoundedByThePublishedSizeOrTheDeclaredLength) {
  // 1 << 40 bytes is 1 TiB, far too much to finish, so the test ends only if the body is cut off.
  // The shift needs the 64-bit type, as it would overflow an int.
  FakeService service(json({{"/endless", {{{"chunked_bytes", std::uint64_t{1} << 40}}}},
                            {"/unsized", {{{"chunked_bytes", kMiB}}}},
                            {"/declared", {{{"sized_bytes", 3 * kMiB}}}}}));
  const std::string longer =
      "The download is larger than the 2097152 bytes published for this release, so it has been discarded. Try "
      "again, or download it from the website.";
  // An endless body is cut as soon as it passes the size, a declared longer
  // one before any of it is read.
  for (const char* path : {"/endless", "/declared"}) {
    // The bound is 2 MiB, or 2097152 bytes: the first body passes it while being read, the second
    // declares 3 MiB up front. Both must give the same text.
    auto got = download(service.base_url() + path, "9.0.0", sha256_of_xs(2 * kMiB), 2 * kMiB);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), longer) << path;
    EXPECT_TRUE(testing::names_in(folder).empty()) << path;
  }
  // The declared length bounds a release that names no size; with neither
  // nothing is written.
  ASSERT_TRUE(download(service.base_url() + "/declared", "9.0.0", sha256_of_xs(3 * kMiB)));
  // Another version gives another file name, so the 9.0.0 installer kept just above plays no part
  // in this call.
  auto unsized = download(service.base_url() + "/unsized", "9.0.1", sha256_of_xs(kMiB));
  ASSERT_FALSE(unsized);
  EXPECT_EQ(unsized.error(),
            "Neither the release nor the download server gives the installer's size, so it was not downloaded. Try "
            "again later, or download it from the website.");
  EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"Zarvo-Setup-9.0.0.deb"});

  // The disk must hold the whole of it before the first byte is written.
  desktop::set_free_disk_bytes_probe([](const fs::path&) { return std::optional<std::uint64_t>(kMiB); });
  // The probe reports 1 MiB free (1048576 bytes) against a published 3 MiB (3145728 bytes).
  auto full = download(service.base_url() + "/declared", "9.0.2", sha256_of_xs(3 * kMiB), 3 * kMiB);
  // Cleared before the assertions, because a failing ASSERT_FALSE leaves the test at once and the
  // fixed answer would stay in place for later tests.
  desktop::set_free_disk_bytes_probe({});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(),
            "There is not enough free disk space for the download: 3145728 bytes are needed and 1048576 are free.");
  EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"Zarvo-Setup-9.0.0.deb"});
}

TEST_F(UpdatesTest, AStalledServerEndsTheDownloadWithinTheIdleLimit) {
  // The server sends 1000 of the 1100 published bytes and then goes quiet, so this test takes
  // about 30 seconds of real time.
  FakeService service(json({{"/stalls", {{{"body", std::string(1000, 'x')}, {"stall", "in_body"}}}}}));
  const auto started = std::chrono::steady_clock::now();
  auto got = download(service.base_url() + "/stalls", "9.0.0", sha256_of_xs(1100), 1100);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(got);
  // The 30000 ms is kDownloadIdleLimit written out; changing the constant means changing this text
  // too.
  EXPECT_EQ(got.error(), "The download was interrupted: No more of the answer's body arrived for 30000 ms");
  EXPECT_GE(waited, kDownloadIdleLimit);
  EXPECT_LT(waited, kDownloadIdleLimit + std::chrono::seconds(5));
  EXPECT_TRUE(testing::names_in(folder).empty());
}

TEST_F(UpdatesTest, FollowsNoRedirectToAnotherHost) {
  FakeService elsewhere(json({{"/i", {{{"sized_bytes", 1000}}}}}));
  // The same service under another host name, so its request list shows whether the redirect was
  // followed.
  const std::string away = elsewhere.other_host_url() + "/i";
  FakeService service(
      json({{"/i", {{{"status", 302}, {"headers", {{"Location", away}}}, {"body", ""}}}},
            {"/moved", {{{"status", 302}, {"headers", {{"Location", elsewhere.base_url() + "/i"}}}}}}}));
  auto refused = download(service.base_url() + "/i", "9.0.0", sha256_of_xs(1000), 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Could not start the download: A redirect to another host than 127.0.0.1 was refused (" + away + ")");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(testing::names_in(folder).empty());
  // This redirect stays on the same host and changes only the port, and it is followed: the rule
  // compares hosts, not ports.
  auto moved = download(service.base_url() + "/moved", "9.0.0", sha256_of_xs(1000), 1000);
  ASSERT_TRUE(moved) << moved.error();
}

TEST_F(UpdatesTest, ReusesOnlyAnExactChecksumMatch) {
  FakeService service(json({{"/i", {{{"sized_bytes", 1000}}}}}));
  const std::string sha = sha256_of_xs(1000);
  testing::write_file(folder / "Zarvo-Setup-9.0.0.deb", std::string(1000, 'x'));
  ASSERT_TRUE(download(service.base_url() + "/i", "9.0.0", sha));
  // A reuse reports a single 1 of 1 event in place of byte counts, and the empty request list
  // proves the server was not asked.
  EXPECT_EQ(events, (std::vector<Event>{{1, 1, "done"}}));
  EXPECT_TRUE(service.requests().empty());

  // Capital letters fail the reuse test, not the check after the download.
  events.clear();
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(download(service.base_url() + "/i", "9.0.0", upper));
  // At 1000 bytes the body is too small for a "downloading" event, so only the closing one
  // appears.
  EXPECT_EQ(events, (std::vector<Event>{{1000, 1000, "done"}}));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(UpdatesTest, AMismatchLeavesNothingToRun) {
  FakeService service(json({{"/i", {{{"sized_bytes", 1000}}}}}));
  testing::write_file(folder / "Zarvo-Setup-9.0.0.deb", "an older, different file");
  const std::string text =
      "The downloaded file does not match the checksum published for this release, so it has been discarded. Try "
      "again, or download it from the website.";
  // An empty checksum, that of a body one byte shorter, and the right one missing its first digit:
  // none may count as a match. The file written above is there only for the first round, and it
  // must be gone as well.
  for (const std::string& sha : {std::string(), sha256_of_xs(999), sha256_of_xs(1000).substr(1)}) {
    auto got = download(service.base_url() + "/i", "9.0.0", sha);
    ASSERT_FALSE(got) << sha;
    EXPECT_EQ(got.error(), text);
    EXPECT_TRUE(testing::names_in(folder).empty()) << sha;
  }
}

TEST_F(UpdatesTest, APlantedLinkAtThePartNameIsNeverWrittenThrough) {
  FakeService service(json({{"/i", {{{"sized_bytes", 1000}}}}}));
  const fs::path outside = testing::fresh_dir("outside") / "precious";
  testing::write_file(outside, "keep me");
  fs::create_directories(folder);
  // Opening the part name for writing in the plain way would follow this link and overwrite the
  // outside file.
  fs::create_symlink(outside, folder / "Zarvo-Setup-9.0.0.deb.part");
  // The second link covers the final name, which the reuse check reads and the finished download
  // takes over.
  fs::create_symlink(outside, folder / "Zarvo-Setup-9.0.0.deb");
  auto got = download(service.base_url() + "/i", "9.0.0", sha256_of_xs(1000));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(testing::read_file(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(*got));
  EXPECT_EQ(testing::read_file(*got), std::string(1000, 'x'));
}

TEST_F(UpdatesTest, FailuresSayWhereTheyStoppedAndWhatIsLeft) {
  FakeService service(json({{"/gone", {{{"status", 404}, {"body", "no"}}}}}));
  auto missing = download(service.base_url() + "/gone", "9.0.0", sha256_of_xs(1));
  EXPECT_EQ(missing.error(), "The download server returned HTTP 404");
  EXPECT_FALSE(fs::exists(folder / "Zarvo-Setup-9.0.0.deb.part"));

  // Nothing is expected to listen on port 1, so connecting fails. Only the start of the text is
  // compared, as the rest is the system's own reason.
  auto refused = download("http://127.0.0.1:1/i", "9.0.0", sha256_of_xs(1));
  EXPECT_TRUE(refused.error().starts_with("Could not start the download: ")) << refused.error();

  fs::remove_all(folder);
  // A regular file at the folder's path makes creating the folder fail. The address used would
  // answer 404, so the error shows that the folder comes first.
  testing::write_file(folder, "a file where the folder belongs");
  auto blocked = download(service.base_url() + "/gone", "9.0.0", "");
  EXPECT_TRUE(blocked.error().starts_with("Could not create the download folder: ")) << blocked.error();
  fs::remove(folder);
  EXPECT_TRUE(events.empty());
}

TEST_F(UpdatesTest, OneDownloadAtATime) {
  // The pause between pieces keeps the flag up long enough for the waiting loop below to see it;
  // if the download ended unseen, that loop would never finish.
  FakeService service(json({{"/slow", {{{"sized_bytes", 2 * kMiB}, {"piece_pause", 0.5}}}}}));
  auto first = std::async(std::launch::async, [&] {
    // Calls download_update directly because the fixture's helper would append to events from this
    // second thread while the test thread may use it.
    return download_update({service.base_url() + "/slow", "9.0.0", sha256_of_xs(2 * kMiB)},
                           [](std::uint64_t, std::uint64_t, std::string_view) {});
  });
  while (!update_download_running.load()) std::this_thread::yield();
  EXPECT_TRUE(stale_update_files().empty());
  auto second = download(service.base_url() + "/slow", "9.0.1", "");
  EXPECT_EQ(second.error(), "An update is already downloading.");
  auto got = first.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(update_download_running.load());
}

TEST_F(UpdatesTest, StaleFilesAreOldInstallersAndParts) {
  // Against a running 0.2.1-beta.51, beta.50 is older and beta.51 equal, so both are stale, while
  // 0.2.1 outranks its betas and stays. "banana" and the empty version cannot be parsed, and the
  // names in another letter case do not match although 0.1.0 is older.
  const char* names[] = {"Zarvo-Setup-0.2.1-beta.51.deb",
                         "Zarvo-Setup-0.2.1-beta.50.deb",
                         "Zarvo-Setup-0.2.1.deb",
                         "Zarvo-Setup-banana.deb",
                         "anything.deb.part",
                         "zarvo-setup-0.1.0.deb",
                         "Zarvo-Setup-0.1.0.DEB",
                         "Zarvo-Setup-.deb",
                         "notes.txt"};
  for (const char* name : names) testing::write_file(folder / name, "x");
  // A folder whose name merely contains ".deb.part" must not be listed.
  fs::create_directories(folder / "Zarvo-Setup-0.0.1.deb.part.d");
  std::vector<std::string> stale;
  for (const auto& path : stale_update_files("0.2.1-beta.51")) {
    EXPECT_EQ(path.parent_path(), folder);
    stale.push_back(path.filename().string());
  }
  // Directory listings come in no fixed order, so the names are sorted before comparing.
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(stale, (std::vector<std::string>{"Zarvo-Setup-0.2.1-beta.50.deb", "Zarvo-Setup-0.2.1-beta.51.deb",
                                             "anything.deb.part"}));
  fs::remove_all(folder);
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(stale_update_files().empty());
}

TEST_F(UpdatesTest, OnlyARegularFileInsideTheFolderWithThePublishedChecksumIsHandedOnByItsCanonicalPath) {
  std::vector<std::vector<std::string>> launched;
  // Takes the place of the system opener: it keeps the arguments and reports success, so nothing
  // is really started.
  auto record = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    launched.push_back(argv);
    return {};
  };
  const fs::path installer = folder / "Zarvo-Setup-9.0.0.deb";
  testing::write_file(installer, "package");
  const std::string sha = crypto::hex_text(crypto::sha256(std::string("package")));
  // Same name and contents as the installer, hence the same checksum, so it can be refused only
  // for where it lies.
  const fs::path outside = testing::fresh_dir("elsewhere") / "Zarvo-Setup-9.0.0.deb";
  testing::write_file(outside, "package");
  fs::create_symlink(outside, folder / "points-out.deb");
  fs::create_symlink(installer, folder / "points-in.deb");
  fs::create_directories(folder / "sub");

  const std::string not_ours = "That installer is not one this application downloaded.";
  const std::string gone = "The downloaded installer is no longer there. Download it again.";
  // What resolves to a place outside the folder is "not ours", including a link that itself sits
  // inside; a missing file, a directory and an empty path count as "gone".
  const std::pair<std::string, std::string> refused[] = {
      {outside.string(), not_ours},
      {(folder / "points-out.deb").string(), not_ours},
      {(folder / "missing.deb").string(), gone},
      {(folder / "sub").string(), gone},
      {"", gone},
  };
  for (const auto& [path, text] : refused) {
    auto got = install_update(path, sha, record);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), text) << path;
  }
  EXPECT_TRUE(launched.empty());

  // A link inside the folder hands on the file it names, as checked.
  ASSERT_TRUE(install_update((folder / "sub/../points-in.deb").string(), " " + sha, record));
  ASSERT_EQ(launched.size(), 1u);
  // Only the last argument is compared, leaving the opener's command free; it must be the link's
  // target, not the path that was passed in.
  EXPECT_EQ(launched[0].back(), fs::canonical(installer).string());

  auto failing = [](const std::vector<std::string>&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("No such file or directory (os error 2)"));
  };
  EXPECT_EQ(install_update(installer.string(), sha, failing).error(),
            "Could not start the installer: No such file or directory (os error 2)");

  // An installer placed in the folder with another checksum is never started.
  const fs::path placed = folder / "Zarvo-Setup-9.1.0.deb";
  // The file is written anew each round because a mismatch deletes it. An empty expected checksum
  // must refuse too, not skip the check.
  for (const std::string& expected : {sha, std::string()}) {
    testing::write_file(placed, "another package");
    auto got = install_update(placed.string(), expected, record);
    ASSERT_FALSE(got) << expected;
    EXPECT_EQ(got.error(),
              "The installer does not match the checksum published for this release, so it has been discarded. "
              "Download it again.");
    EXPECT_FALSE(fs::exists(placed));
  }
  // Still just the one hand-over made through the link.
  EXPECT_EQ(launched.size(), 1u);
}

}  // namespace
}  // namespace zarvo::updates
