/*
 * Checks the reports, the request record, the log and the search for Apple's list on real files in
 * fresh folders. The reports and the record are compared byte for byte with texts under testdata,
 * and the outcomes behind the reports are read from outcomes.json there. Tests whose output holds
 * local times run in a fixture that fixes the time zone. Changing a header, a line ending or a
 * wording in the code therefore means changing testdata as well.
 */
#include "providers/apple_warrant_download/reports.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "providers/apple_warrant_download/outcome_json.hpp"
#include "shell/test_support.hpp"

namespace zarvo::providers {
namespace {

using shell::testing::fresh_dir;
using shell::testing::names_in;
using shell::testing::read_file;
using shell::testing::write_file;

// ZARVO_SOURCE_DIR has to name the source root before the tests run.
fs::path testdata() { return fs::path(std::getenv("ZARVO_SOURCE_DIR")) / "providers/apple_warrant_download/testdata"; }

// Uses EXPECT because ASSERT works only in functions that return void; a text that cannot be
// parsed gives an empty list.
std::vector<AppleFileOutcome> fixture_outcomes() {
  const auto parsed = parse_json(read_file(testdata() / "outcomes.json"));
  EXPECT_TRUE(parsed);
  std::vector<AppleFileOutcome> outcomes;
  if (parsed)
    for (const auto& value : *parsed) outcomes.push_back(outcome_from_json(value));
  return outcomes;
}

// Each pair is a text and its cell. `x=1` and `it's` show that only the first character is guarded
// and that an apostrophe needs nothing; the empty text covers the case without a first character.
TEST(CsvCell, GuardsFormulasAndQuotesWhatWouldSplitACell) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=1+2", "'=1+2"},
      {"-", "'-"},
      {"+1 555", "'+1 555"},
      {"@home", "'@home"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},  // guarded, then quoted for its CR
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"=a,b", "\"'=a,b\""},
      {"x=1", "x=1"},
      {"it's", "it's"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(csv_cell(input), expected) << input;
}

TEST(DownloadReports, FourReportsByteForByte) {
  const auto dir = fresh_dir("reports");
  ASSERT_TRUE(write_download_reports(dir, fixture_outcomes()));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"1 Summary.csv", "2 Encrypted Files.csv", "3 Decrypted Files.csv",
                                                     "4 Unpacked Files.csv"}));
  for (const auto& name : names_in(dir))
    EXPECT_EQ(read_file(dir / name), read_file(testdata() / "reports" / name)) << name;
  // The links' key parts, and the links themselves, stay out of every report.
  for (const auto& name : names_in(dir))
    EXPECT_THAT(read_file(dir / name), ::testing::Not(::testing::HasSubstr("h.example")));

  // Written again, each report is replaced whole.
  const std::vector<AppleFileOutcome> one = {fixture_outcomes().back()};
  // The last fixture outcome has no encrypted file, so the second report shrinks to its header;
  // rows left over from the first run would show here.
  ASSERT_TRUE(write_download_reports(dir, one));
  EXPECT_EQ(read_file(dir / "2 Encrypted Files.csv"),
            "\xEF\xBB\xBF"
            "File Name,Bytes,SHA-256,Matches Apple's SHA-256,Location\r\n");
}

TEST(DownloadReports, StopAtTheFirstReportThatCannotBeWritten) {
  const auto dir = fresh_dir("reports-blocked");
  // A folder where the second report goes.
  fs::create_directories(dir / "2 Encrypted Files.csv");
  // The first report stays in place, and the third and fourth are not begun.
  const auto written = write_download_reports(dir, fixture_outcomes());
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(),
              ::testing::StartsWith("Could not write " + (dir / "2 Encrypted Files.csv").string() + ": "));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"1 Summary.csv", "2 Encrypted Files.csv"}));
}

// Runs a test in the Europe/Berlin zone, so that local times do not depend on the machine, and
// puts TZ back afterwards. `saved_` has no value when TZ was not set, and TearDown then unsets it;
// a TZ set to an empty text is restored as such.
class WithZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  std::optional<std::string> saved_;
};

using DownloadRequestRecord = WithZone;

// The link has a space before it, a line feed after it and a key part, so the expected text also
// covers the trimming and the cut at '#'. The second call, 24 hours later, must add to the record
// and not rewrite it.
TEST_F(DownloadRequestRecord, FirstRunThenDownloadedAgainByteForByte) {
  const auto folders = ReturnFolders::at(fresh_dir("request") / "Apple 12345678 - 2024-01-15");
  ASSERT_TRUE(create_return_folders(folders));
  const DownloadRequest request{" https://h.example/p/12345678_production_20240115.zip.gpg#secret-key \n",
                                "correct horse", "/cases"};
  const auto first = std::chrono::system_clock::time_point(std::chrono::seconds(1797273605));
  ASSERT_TRUE(write_download_request(folders, request, "12345678_production_20240115.zip.gpg", first));
  ASSERT_TRUE(
      write_download_request(folders, request, "12345678_production_20240115.zip.gpg", first + std::chrono::hours(24)));
  std::string expected = read_file(testdata() / "Download Request.txt");
  // The return's folder depends on where the test runs, so the stored text has the six characters
  // @ROOT@ in its place.
  expected.replace(expected.find("@ROOT@"), 6, folders.root.string());
  const std::string record = read_file(folders.admin / "Download Request.txt");
  EXPECT_EQ(record, expected);
  EXPECT_THAT(record, ::testing::Not(::testing::HasSubstr("secret")));
  EXPECT_THAT(record, ::testing::Not(::testing::HasSubstr("horse")));

  // These folders are named but not created, so opening the record in Admin fails with the
  // system's own text.
  const auto no_admin = ReturnFolders::at(fresh_dir("request-missing"));
  const auto failed = write_download_request(no_admin, request, "p.zip.gpg", first);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not write " + (no_admin.admin / "Download Request.txt").string() +
                                ": No such file or directory (os error 2)");
}

using DownloadLog = WithZone;

TEST_F(DownloadLog, AppendsTimedLinesAndNeverFails) {
  const auto dir = fresh_dir("log");
  append_download_log(dir, "Started. Link https://h/p leads to p.zip.gpg.");
  append_download_log(dir, "Apple's list has 2 file(s).");
  const std::string log = read_file(dir / "Download Log.txt");
  // MatchesRegex has to match the whole log, so a third line would fail. The offset may be +01:00
  // or +02:00, as Berlin changes between winter and summer time.
  EXPECT_THAT(log, ::testing::MatchesRegex(
                       "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\+0[12]:00  Started\\. Link https://h/p "
                       "leads to p\\.zip\\.gpg\\.\n"
                       "[0-9-]{10} [0-9:]{8} \\+0[12]:00  Apple's list has 2 file\\(s\\)\\.\n"));
  // A log that cannot be opened is passed over.
  append_download_log(dir / "missing", "lost");
  // The log must not create the folder it is missing.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(FindAppleListFile, TakesTheFirstInPathOrderWithoutFollowingLinks) {
  const auto dir = fresh_dir("find");
  const auto root = dir / "unpacked";
  // Mixed case still matches; the two names below, with text after the suffix or another ending,
  // do not.
  write_file(root / "b" / "ABC_Download-Details.CSV", "");
  write_file(root / "download-details.csv.bak", "");
  write_file(root / "download-details.txt", "");
  EXPECT_EQ(find_apple_list_file(root), root / "b" / "ABC_Download-Details.CSV");

  // "a b/" sorts before "a/" as text, but "a" before "a b" component by component.
  write_file(root / "a b" / "x-download-details.csv", "");
  write_file(root / "a" / "y" / "z-download-details.csv", "");
  EXPECT_EQ(find_apple_list_file(root), root / "a" / "y" / "z-download-details.csv");

  // A linked folder and a linked file that would sort first are not taken.
  write_file(dir / "elsewhere" / "0-download-details.csv", "");
  // Both link names begin with 0 and so sort before `a`: following either one would change the
  // answer.
  fs::create_directory_symlink(dir / "elsewhere", root / "0 linked");
  fs::create_symlink(dir / "elsewhere" / "0-download-details.csv", root / "0-download-details.csv");
  EXPECT_EQ(find_apple_list_file(root), root / "a" / "y" / "z-download-details.csv");

  // A folder that cannot be read is passed over (root reads every folder).
  if (geteuid() != 0) {
    write_file(root / "0 locked" / "download-details.csv", "");
    ::chmod((root / "0 locked").c_str(), 0);
    EXPECT_EQ(find_apple_list_file(root), root / "a" / "y" / "z-download-details.csv");
    ::chmod((root / "0 locked").c_str(), 0755);
  }
  // A folder that does not exist and one without a match both give nullopt, not an error.
  EXPECT_EQ(find_apple_list_file(dir / "elsewhere" / "none"), std::nullopt);
  write_file(dir / "plain" / "list.csv", "");
  EXPECT_EQ(find_apple_list_file(dir / "plain"), std::nullopt);
}

}  // namespace
}  // namespace zarvo::providers
