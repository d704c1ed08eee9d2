/*
 * Checks whole-file reads, the choice of files that may be opened, and the creation of new files,
 * mostly against real files in a temporary folder. Each test gets a fresh folder from the fixture,
 * which deletes it afterwards with all its content. Failures are compared by exact text or errno,
 * so the Linux error numbers and the wording of strerror are part of what is expected.
 */
#include "platform/desktop/whole_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

namespace zarvo::desktop {
namespace {

class WholeFiles : public ::testing::Test {
 protected:
  WholeFiles() {
    std::string pattern = (fs::temp_directory_path() / "zarvo-files-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
    dir_ = mkdtemp(pattern.data());
  }
  ~WholeFiles() override { fs::remove_all(dir_); }

  // A failed read becomes a text no test writes, so it shows up as a mismatch rather than a throw.
  std::string content(const fs::path& path) { return read_whole_file(path).value_or("<unreadable>"); }

  fs::path dir_;
};

TEST_F(WholeFiles, ReadsToTheEndWhateverSizeTheFileReports) {
  // /proc files report a size of 0.
  EXPECT_NE(content("/proc/self/status").find("Name:"), std::string::npos);
  // The unnamed stream is destroyed at the end of the statement, so the file is closed and
  // complete before it is read.
  std::ofstream(dir_ / "empty");
  EXPECT_EQ(content(dir_ / "empty"), "");
  const std::string large(200'000, 'z');
  std::ofstream(dir_ / "large") << large;
  EXPECT_EQ(content(dir_ / "large"), large);
  const auto bytes = read_whole_file_bytes(dir_ / "large");
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), large);
}

TEST_F(WholeFiles, ReadFailuresAreTheSystemsText) {
  EXPECT_EQ(read_whole_file(dir_ / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_whole_file(dir_).error(), "Is a directory (os error 21)");
  // In UTF-8 the byte e9 opens a three-byte sequence, and here the text ends after it. The same
  // letter as c3 a9 is complete and passes below.
  std::ofstream(dir_ / "latin1") << "caf\xe9";
  EXPECT_EQ(read_utf8_file(dir_ / "latin1").error(), "stream did not contain valid UTF-8");
  std::ofstream(dir_ / "utf8") << "caf\xc3\xa9";
  EXPECT_EQ(read_utf8_file(dir_ / "utf8").value_or(""), "caf\xc3\xa9");
}

TEST_F(WholeFiles, OpensOnlyRegularFilesAfterFollowingLinks) {
  std::ofstream(dir_ / "plain") << "plain text";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "plain", dir_ / "to-plain");
  fs::create_symlink(dir_ / "to-plain", dir_ / "to-link");
  fs::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
  fs::create_symlink(dir_ / "folder", dir_ / "to-folder");
  fs::create_symlink("/dev/zero", dir_ / "to-zero");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  const std::string none = "No such file or directory (os error 2)";
  struct Case {
    fs::path path;
    std::string read;  // the content, or the error text after "error: "
  } cases[] = {
      {dir_ / "plain", "plain text"},
      {dir_ / "to-plain", "plain text"},
      {dir_ / "to-link", "plain text"},
      // Read, /dev/zero never ends and a FIFO without a writer never answers.
      {"/dev/zero", "error: " + none},
      {dir_ / "to-zero", "error: " + none},
      {dir_ / "fifo", "error: " + none},
      {dir_ / "to-fifo", "error: " + none},
      {"/dev/null", "error: " + none},
      {dir_ / "dangling", "error: " + none},
      {dir_ / "folder", "error: Is a directory (os error 21)"},
      {dir_ / "to-folder", "error: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_file(c.path);
    EXPECT_EQ(read ? *read : "error: " + read.error(), c.read) << c.path;
    auto opened = open_regular_file(c.path);
    // The descriptor-only call has to agree with the read: the same error text, or success where
    // the read gave content.
    EXPECT_EQ(opened ? "opened" : "error: " + opened.error(), c.read.starts_with("error: ") ? c.read : "opened")
        << c.path;
    if (opened) ::close(*opened);
  }
}

TEST_F(WholeFiles, ANewFileIsMadeOnlyWhereNothingLies) {
  const fs::path made = dir_ / "new.json";
  ASSERT_TRUE(write_new_file(made, "{\"a\":1}", 0600));
  EXPECT_EQ(content(made), "{\"a\":1}");
  struct stat st{};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  // 0600 has no group or other bits for a usual umask to clear, so the mode comes out unchanged.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Neither a file nor a link already there is written through, a dangling
  // link included, which would otherwise create its target.
  fs::create_symlink(dir_ / "target", dir_ / "dangling");
  EXPECT_EQ(write_new_file(made, "other", 0600).error(), EEXIST);
  EXPECT_EQ(write_new_file(dir_ / "dangling", "other", 0600).error(), EEXIST);
  EXPECT_EQ(content(made), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  // Even with nothing to write the open has to succeed first, so the absent folder is reported.
  EXPECT_EQ(write_new_file(dir_ / "no-folder" / "x", "", 0600).error(), ENOENT);
}

}  // namespace
}  // namespace zarvo::desktop
