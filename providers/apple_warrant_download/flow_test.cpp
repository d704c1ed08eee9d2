/*
 * Runs a whole download against a local fake server with a made-up amount of free disk space, to
 * pin down the exact byte at which the space check lets a run go on. The made return and its
 * server are built once for the suite, as that means running a Python tool. The environment, the
 * cancel flag and the disk probe belong to the whole process, so they are set before a run and the
 * variables and probe are put back after it.
 */
#include "providers/apple_warrant_download/flow.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/desktop/disk_space.hpp"
#include "platform/zip/test_fixtures.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::providers {
namespace {

using testing::FakeService;
using zip::testing::TempDir;

json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// A gpg-made return of tests/fixtures/apple_download_return.py. Its list's
// links lead nowhere (the port is not known when it is made), which the
// space check, coming before any listed download, never notices.
struct MadeReturn {
  TempDir dir;
  // Members are initialised in the order they are declared: build() writes into `dir`, and
  // `service` takes its routes from `made`, so neither may move up.
  json made = build();
  FakeService service = FakeService::with_authority(made["routes"]);

  json build() {
    const auto done = zip::testing::run_tool(
        {"/usr/bin/python3", std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/fixtures/apple_download_return.py",
         (dir / "return").string(), "https://localhost:9", "--prefix", "/p"});
    EXPECT_EQ(done.exit_code, 0) << done.output;
    json out = read_json(dir / "return/return.json");
    out["routes"] = read_json(dir / "return/routes.json");
    return out;
  }
};

class SpaceCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { made = new MadeReturn; }
  static void TearDownTestSuite() {
    delete made;
    made = nullptr;
  }

  void SetUp() override {
    setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "localhost", 1);
    setenv("ZARVO_TEST_DATA_ROOT", dir.path().c_str(), 1);
    setenv("ZARVO_TEST_CA_FILE", made->service.ca_file().c_str(), 1);
    apple_download_cancel = false;
  }
  void TearDown() override {
    desktop::set_free_disk_bytes_probe({});
    unsetenv("ZARVO_APPLE_DOWNLOAD_DOMAIN");
    unsetenv("ZARVO_TEST_DATA_ROOT");
    unsetenv("ZARVO_TEST_CA_FILE");
  }

  // What the five listed files still need: each download, its decrypted
  // file and its unpacked contents (three quarters of its size each).
  std::uint64_t listed_need() const {
    std::uint64_t need = 0;
    // A file of 1,000 bytes adds 1000 + 2 * 750 = 2500. The division rounds down for each file, so
    // rounding the sum instead could be off by some bytes.
    for (const auto& file : made->made["files"]) {
      const std::uint64_t size = fs::file_size(file["path"].get<std::string>());
      need += size + 2 * (size * 3 / 4);
    }
    return need;
  }

  std::expected<AppleDownloadResult, std::string> run(std::uint64_t free) {
    // The figure is captured by value because the probe stays installed after this function
    // returns, until TearDown.
    desktop::set_free_disk_bytes_probe([free](const fs::path&) { return std::optional(free); });
    // Each amount gets its own folder, since a run into an earlier one's folder would carry on
    // from what that one left.
    const fs::path destination = dir / fmt::format("dest-{}", free);
    fs::create_directories(destination);
    AppleProgressReporter reporter(std::make_shared<shell::NullEventSink>(), std::string(kAppleProgressEvent));
    const DownloadRequest request{.link = made->service.other_host_url() + "/p/go/12345678",
                                  .passphrase = made->made["passphrase"],
                                  .destination = destination.string()};
    return download_warrant_return(request, reporter, [](std::chrono::milliseconds) {});
  }

  static inline MadeReturn* made = nullptr;
  TempDir dir;
};

TEST_F(SpaceCheck, NeedsATenthAnd512MiBMoreThanTheMissingFilesTake) {
  const std::uint64_t need = listed_need();
  // Whole-number arithmetic: a need of 2,500 bytes gives 2500 + 250 + 536870912 = 536873662.
  const std::uint64_t required = need + need / 10 + (512ull << 20);

  const auto short_by_one = run(required - 1);
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(
      short_by_one.error(),
      fmt::format("Not enough space: the rest of this return needs about {} (with some room to spare, {}), and {} "
                  "is free on this drive. Free up space, or choose a folder on another drive. What has downloaded "
                  "so far is kept: running again with this folder carries on from here.",
                  size_text(need), size_text(required), size_text(required - 1)));

  // Exactly enough goes on to the listed files, whose links lead nowhere.
  const auto enough = run(required);
  // Listed files that fail do not make the run an error: they are counted, and only the production
  // file succeeds.
  ASSERT_TRUE(enough) << enough.error();
  EXPECT_EQ(enough->files_total, 6u);
  EXPECT_EQ(enough->succeeded, 1u);
  EXPECT_EQ(enough->failed, 5u);
}

}  // namespace
}  // namespace zarvo::providers
