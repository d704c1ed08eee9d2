/*
 * Tests the kept session at two levels: as text, through parsing and encoding alone, and as a file
 * in the app's data folder. The file tests share one real path, so their fixture clears it before
 * and after each of them. Together they fix the wording of faults, the key order of the output,
 * the choice of account cookie and the file's permissions.
 */
#include "providers/instagram_session.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/folders/app_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::providers {
namespace {

namespace fs = std::filesystem;
using shell::testing::read_file;
using shell::testing::write_file;

// Dereferences the folder without a check, so these tests need a data folder that can be found.
fs::path session_file() { return *shell::app_data_dir() / "instagram-session.json"; }

class InstagramSessionTest : public ::testing::Test {
 protected:
  // remove_all rather than remove, because one test puts a folder at the session's path. Errors
  // are ignored, as there is often nothing to delete.
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(session_file(), ignored);
    fs::remove_all(session_file().string() + ".partial", ignored);
  }
  void TearDown() override { SetUp(); }
};

TEST(InstagramSessionText, StrictReadingNamesTheFault) {
  struct Case {
    const char* text;
    const char* fault;  // empty: reads
  };
  // "{}" faults at column 2 because both characters have been read by then. In the two-line row
  // the repeated key with its quotes is 13 characters long, hence column 13. The row with "other"
  // shows that duplicates are refused even inside an ignored member, while the row with "x" and
  // "path" shows that unknown keys themselves are accepted.
  const Case cases[] = {
      {R"({"captured_at":"t","user_agent":"ua","cookies":[]})", ""},
      {"{\"captured_at\":\"t\",\"user_agent\":\"ua\",\"cookies\":[]} \t\r\n", ""},
      {R"({"x":[{"y":1}],"captured_at":"t","user_agent":"ua","cookies":[{"name":"a","value":"b","path":"/"}]})", ""},
      {"{}", "missing field `captured_at` at line 1 column 2"},
      {R"({"captured_at":"t","cookies":[]})", "missing field `user_agent`"},
      {R"({"captured_at":"t","user_agent":"ua","cookies":[{"name":"a"}]})", "missing field `value`"},
      {"{\"captured_at\":\"t\",\n\"captured_at\":\"u\",\"user_agent\":\"ua\",\"cookies\":[]}",
       "duplicate field `captured_at` at line 2 column 13"},
      {R"({"captured_at":"t","user_agent":"ua","cookies":[{"name":"a","name":"b","value":"c"}]})",
       "duplicate field `name`"},
      {R"({"other":{"k":1,"k":2},"captured_at":"t","user_agent":"ua","cookies":[]})", "duplicate field `k`"},
      {R"({"captured_at":5,"user_agent":"ua","cookies":[]})",
       "invalid type: a number for `captured_at`, expected a string"},
      {R"({"captured_at":"t","user_agent":"ua","cookies":{}})",
       "invalid type: an object for `cookies`, expected an array"},
      {R"({"captured_at":"t","user_agent":"ua","cookies":["a"]})", "invalid type: a string for a cookie"},
      {R"([])", "invalid type: an array for the session, expected an object"},
      {R"({"captured_at":"t","user_agent":"ua","cookies":[]} x)", "expected end of input"},
      {"", "parse error at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_instagram_session(c.text);
    if (*c.fault == '\0') {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      // An assertion, not an expectation, since error() may be called only when there is no value.
      // It ends the whole test, so later rows do not run after it fails.
      ASSERT_FALSE(parsed.has_value());
      // Searches for a part of the message, so a row may leave out the position or the end of the
      // sentence.
      EXPECT_NE(parsed.error().find(c.fault), std::string::npos) << parsed.error();
    }
  }
}

TEST(InstagramSessionText, WritesCompactInKeyOrder) {
  // The quotes in the user agent must come out escaped, while the "é" must stay a plain UTF-8
  // character.
  const StoredInstagramSession session{"2026-01-02T03:04:05.5+00:00", "UA \"x\"", {{"sessionid", "é1"}, {"b", "2"}}};
  const auto text = encode_instagram_session(session);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"captured_at":"2026-01-02T03:04:05.5+00:00","user_agent":"UA \"x\"","cookies":[{"name":"sessionid","value":"é1"},{"name":"b","value":"2"}]})");
  // A round trip: what is written must pass the strict reader and give back an equal session.
  EXPECT_EQ(parse_instagram_session(*text), session);
  // Text that is not UTF-8 cannot be kept as JSON.
  EXPECT_FALSE(encode_instagram_session({"t", "\xff", {}}).has_value());
}

TEST_F(InstagramSessionTest, StatusWithoutAFileIsSignedOut) {
  EXPECT_EQ(instagram_session_status().value(), R"({"signedIn":false,"capturedAt":null,"accountId":null})");
}

TEST_F(InstagramSessionTest, StatusReportsTheFirstAccountCookie) {
  // The upper-case name comes first and must be passed over; of the two exact matches, 41 stands
  // before 42 and is taken.
  write_file(session_file(), R"({"captured_at":"2026-01-02T03:04:05.120+00:00","user_agent":"ua","cookies":[)"
                             R"({"name":"DS_USER_ID","value":"9"},{"name":"ds_user_id","value":"41"},)"
                             R"({"name":"ds_user_id","value":"42"}]})");
  EXPECT_EQ(instagram_session_status().value(),
            R"({"signedIn":true,"capturedAt":"2026-01-02T03:04:05.120+00:00","accountId":"41"})");
  // A session without the account cookie still counts as signed in, only with no account ID.
  write_file(session_file(), R"({"captured_at":"t","user_agent":"ua","cookies":[{"name":"sessionid","value":"s"}]})");
  EXPECT_EQ(instagram_session_status().value(), R"({"signedIn":true,"capturedAt":"t","accountId":null})");
}

TEST_F(InstagramSessionTest, UnreadableOrDamagedFilesAreRefused) {
  // A folder exists but cannot be read as a file, so the answer must be a read error and not
  // "signed out".
  fs::create_directory(session_file());
  const auto folder = instagram_session_status();
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("Failed reading Instagram session: ")) << folder.error();
  // The folder has to go before a file of the same name can be written.
  fs::remove(session_file());
  write_file(session_file(), "{}");
  const auto empty = instagram_session_status();
  ASSERT_FALSE(empty.has_value());
  // Shows both parts of the sentence: the fixed opening and the reader's own fault after it.
  EXPECT_TRUE(empty.error().starts_with("Failed parsing Instagram session: missing field `captured_at`"))
      << empty.error();
}

TEST_F(InstagramSessionTest, WritingReplacesTheFileWholeAndKeepsItPrivate) {
  // The leftover gets a wider mode, 0644, to show that the writer narrows an existing partial
  // file; the mode passed when opening would not change it.
  write_file(session_file().string() + ".partial", "left from a failed write");
  ::chmod((session_file().string() + ".partial").c_str(), 0644);
  const StoredInstagramSession first{"a", "ua", {{"sessionid", "s1"}, {"ds_user_id", "1"}}};
  // Shorter than the first session, so anything left over from the earlier file would show up in
  // the comparison.
  const StoredInstagramSession second{"b", "ua2", {{"ds_user_id", "2"}}};
  ASSERT_TRUE(write_instagram_session(first).has_value());
  ASSERT_TRUE(write_instagram_session(second).has_value());
  EXPECT_EQ(read_instagram_session().value(), second);
  // The rename turned the partial file into the session file, so nothing is left under the old
  // name.
  EXPECT_FALSE(fs::exists(session_file().string() + ".partial"));
  struct stat info{};
  ASSERT_EQ(::stat(session_file().c_str(), &info), 0);
  // The mask keeps only the permission bits and drops the file type. The session file has the mode
  // set on the partial file, as a rename keeps it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zarvo::providers
