/*
 * Exercises writing, reading and clearing of the snapshot against a real file in the data folder,
 * with the exact error texts. All tests use the same path, so each one first puts the file into
 * the state it needs instead of relying on what another left behind.
 */
#include "backend_runner/session_snapshot.hpp"

#include <gtest/gtest.h>

#include "shell/folders/app_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::backend_runner {
namespace {

namespace fs = std::filesystem;
using shell::testing::outcome;
using shell::testing::read_file;
using shell::testing::write_file;

// Built from the same folder lookup and file name as the code under test; value() throws when
// there is no data folder, which fails the test at once.
fs::path snapshot() { return shell::app_data_dir().value() / kSnapshotFile; }

TEST(WriteSessionSnapshot, TheLimitCountsBytesAndARefusalKeepsTheEarlierFile) {
  struct Case {
    const char* what;
    std::string content;
    std::string error;  // empty: written
  } cases[] = {
      {"exactly the limit", std::string(kSnapshotLimitBytes, 'a'), ""},
      {"one byte over", std::string(kSnapshotLimitBytes + 1, 'a'),
       "Session snapshot is too large for automatic restore (52428801 bytes). Save this case as a project instead."},
      // 26,214,401 characters of two bytes each.
      {"fewer characters than the limit, more bytes",
       [] {
         std::string text;
         // Exactly the final size, 26,214,401 times two bytes, so the text never has to grow while
         // it is filled.
         text.reserve(kSnapshotLimitBytes + 2);
         for (std::uint64_t i = 0; i < kSnapshotLimitBytes / 2 + 1; ++i) text += "\u00e9";
         return text;
       }(),
       "Session snapshot is too large for automatic restore (52428802 bytes). Save this case as a project instead."},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // Put back for every case, so that a refusal is checked against known old content and a
    // success must really have replaced it.
    write_file(snapshot(), "earlier");
    auto written = write_session_snapshot(c.content);
    if (c.error.empty()) {
      EXPECT_EQ(outcome(written), "answered") << c.what;
      EXPECT_EQ(written.value_or(""), snapshot().string());
      EXPECT_EQ(read_file(snapshot()), c.content) << c.what;
    } else {
      EXPECT_EQ(outcome(written), c.error) << c.what;
      EXPECT_EQ(read_file(snapshot()), "earlier") << c.what;
    }
  }
}

TEST(WriteSessionSnapshot, AFailedWriteKeepsTheLastWholeSnapshot) {
  write_file(snapshot(), "earlier");
  std::expected<std::string, std::string> written;
  {
    // Lives only inside this block, so it is destroyed before the file is checked; the result is
    // declared outside to outlive it. The new text is far longer than four bytes, so the write
    // must fail.
    shell::testing::FileSizeLimit full_disk(4);
    written = write_session_snapshot("later, and longer than the disk has room for");
  }
  EXPECT_EQ(outcome(written), "Failed to write session snapshot: File too large (os error 27)");
  EXPECT_EQ(read_file(snapshot()), "earlier");
}

TEST(ReadSessionSnapshot, AnswersTheTextAsWritten) {
  // The two blanks and the non-ASCII letter would show any parsing and rewriting on the way, since
  // compact JSON output drops such blanks.
  const std::string content = R"({"activeCase":null,  "project":{"x":"é"}})";
  ASSERT_TRUE(write_session_snapshot(content));
  EXPECT_EQ(read_session_snapshot(), content);
  // An empty text is a snapshot like any other and must not be answered as an error.
  ASSERT_TRUE(write_session_snapshot(""));
  EXPECT_EQ(read_session_snapshot(), "");
}

TEST(ReadSessionSnapshot, FailureTexts) {
  const std::string missing = "Failed to read session snapshot: No such file or directory (os error 2)";
  ASSERT_TRUE(clear_session_snapshot());
  EXPECT_EQ(outcome(read_session_snapshot()), missing);

  // The byte 0xff occurs nowhere in valid UTF-8.
  write_file(snapshot(), "{\"x\":\"\xff\"}");
  EXPECT_EQ(outcome(read_session_snapshot()), "Failed to read session snapshot: stream did not contain valid UTF-8");

  // Over the limit the file is deleted rather than read; at it, it is read.
  write_file(snapshot(), "");
  // Growing an empty file fills it with zero bytes, which are valid UTF-8; at the limit the read
  // below can therefore succeed.
  fs::resize_file(snapshot(), kSnapshotLimitBytes + 1);
  EXPECT_EQ(outcome(read_session_snapshot()),
            "Session snapshot was too large for automatic restore (52428801 bytes) and was cleared.");
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_EQ(outcome(read_session_snapshot()), missing);
  write_file(snapshot(), "");
  fs::resize_file(snapshot(), kSnapshotLimitBytes);
  EXPECT_EQ(read_session_snapshot().value_or("").size(), kSnapshotLimitBytes);
}

TEST(ClearSessionSnapshot, RemovesTheFileAndAMissingOneIsNoError) {
  write_file(snapshot(), "{}");
  ASSERT_TRUE(clear_session_snapshot());
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_TRUE(clear_session_snapshot());

  // Makes the snapshot's path a directory, which unlink refuses with an error other than ENOENT,
  // so it must be reported.
  write_file(snapshot() / "inside", "x");
  EXPECT_EQ(outcome(clear_session_snapshot()), "Failed to remove session snapshot: Is a directory (os error 21)");
  // The directory has to go, or later tests could not write a file at this path.
  fs::remove_all(snapshot());
}

}  // namespace
}  // namespace zarvo::backend_runner
