/*
 * Tests the parts of the pipeline that need no network: the derived names, the refusal of entries
 * before any download, and the space estimate. The fixture gives its tests real return folders
 * under a temporary directory and sets the allowed link domain through the environment. No test
 * here gets as far as decrypting or unpacking a file.
 */
#include "providers/apple_warrant_download/pipeline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/zip/test_fixtures.hpp"
#include "providers/apple_warrant_download/link_download.hpp"

namespace zarvo::providers {
namespace {

using zip::testing::TempDir;

AppleListEntry listed(std::string name, std::string type, std::string size = "", std::string link = "") {
  AppleListEntry entry;
  entry.data_type = "Data";
  entry.file_name = std::move(name);
  entry.encryption_type = std::move(type);
  entry.apple_size = std::move(size);
  // The default link is on the domain the fixture allows, so a case that gives no link is not
  // refused for it.
  entry.link = link.empty() ? "https://files.example.com/f" : std::move(link);
  return entry;
}

// Names are compared without regard to case: "X.ZIP" meets the two earlier "x.zip" names and
// becomes "X.ZIP (3)", keeping its own spelling.
TEST(UniqueDerivedNames, NamesThatWouldMeetAreMadeUniqueInListOrder) {
  const std::vector<AppleListEntry> entries = {
      listed("x.gpg", "GPG_ZIP"), listed("x.zip.gpg", ""),         listed("X.ZIP.GPG", "GPG_ZIP_PWD"),
      listed("x.zip", "ZIP_PWD"), listed("report.pdf.gpg", "GPG"), listed("other.zip.gpg", "GPG_ZIP"),
  };
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"x.zip", "x"},
      {"x.zip (2)", "x (2)"},
      {"X.ZIP (3)", "X (3)"},
      // Never decrypted, so it takes no decrypted name.
      {"x.zip", "x (4)"},
      {"report.pdf", "report.pdf"},
      {"other.zip", "other"},
  };
  const auto names = derived_names(entries);
  ASSERT_EQ(names.size(), expected.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].decrypted, expected[i].first) << i;
    EXPECT_EQ(names[i].unpack_folder, expected[i].second) << i;
  }
  EXPECT_EQ(derived_names(entries)[2].decrypted, names[2].decrypted);  // the same on every run
}

class PipelineRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZARVO_APPLE_DOWNLOAD_DOMAIN", "example.com", 1);
    ASSERT_TRUE(create_return_folders(folders));
  }
  // The variable belongs to the whole process, so it is removed again before other tests run.
  void TearDown() override { unsetenv("ZARVO_APPLE_DOWNLOAD_DOMAIN"); }

  TempDir dir;
  ReturnFolders folders = ReturnFolders::at(dir / "Apple 1");
};

TEST_F(PipelineRefusal, AFileIsNotFetchedForAnUnknownTypeOrALinkOffTheDomain) {
  auto client = apple_http_client();
  ASSERT_TRUE(client);
  AppleProgressReporter reporter(std::make_shared<shell::NullEventSink>(), std::string(kAppleProgressEvent));
  const PipelineContext context{.client = *client, .folders = folders, .reporter = reporter};
  const std::pair<AppleListEntry, std::string> cases[] = {
      {listed("a.gpg", "AES"), "Download: Apple's list gives an encryption type Zarvo does not know (AES)."},
      {listed("b.gpg", "GPG", "", "https://127.0.0.1:9/b.gpg#key"),
       "Download: That link is not an Apple link. Apple's links start with https:// and are on example.com."},
      {listed("c.gpg", "GPG", "", "http://files.example.com/c.gpg"),
       "Download: That link is not an Apple link. Apple's links start with https:// and are on example.com."},
  };
  for (const auto& [entry, problem] : cases) {
    // The entry is passed as a list of one, so its derived names get no number.
    const auto outcome = download_warrant_file(context, entry, derived_names({&entry, 1})[0], "pass");
    EXPECT_EQ(outcome.download, "Not attempted") << entry.file_name;
    EXPECT_EQ(outcome.problem, problem);
    EXPECT_FALSE(outcome.finished.empty());
  }
  // Empty folders show that the refusal came before anything was written.
  for (const auto& folder : {folders.encrypted, folders.decrypted, folders.working})
    EXPECT_TRUE(fs::is_empty(folder)) << folder;
}

TEST_F(PipelineRefusal, SpaceNeededCountsOnlyTheMissingStages) {
  const std::vector<AppleListEntry> entries = {listed("big.zip.gpg", "GPG_ZIP_PWD", "100 MB"),
                                               listed("pw.zip", "ZIP_PWD", "4 KB"),
                                               listed("done.zip.gpg", "GPG_ZIP", "1 MB")};
  const auto names = derived_names(entries);
  // 40 MB of the 100 MB are already there as a part file, so 60 MB remain to download.
  zip::testing::write_file(folders.encrypted / "big.zip.gpg.part", zip::testing::Bytes(41'943'040));
  // The third file is complete.
  zip::testing::write_file(folders.encrypted / "done.zip.gpg", {});
  // Empty files are enough, because the estimate asks whether a finished output exists and not how
  // large it is.
  zip::testing::write_file(folders.decrypted / "done.zip", {});
  fs::create_directories(folders.working / "done");
  // The first file needs 104,857,600 - 41,943,040 = 62,914,560 bytes to download, then three
  // quarters of its full size twice, decrypted and unpacked. The password zip has no decrypted
  // copy, so it counts 4096 twice. The finished file adds nothing.
  EXPECT_EQ(estimate_space_needed(entries, names, folders), 62'914'560u + 78'643'200u + 78'643'200u + 4096u + 4096u);
}

}  // namespace
}  // namespace zarvo::providers
