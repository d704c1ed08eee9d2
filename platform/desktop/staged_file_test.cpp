#include "platform/desktop/staged_file.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/desktop/whole_files.hpp"

namespace zarvo::desktop {
namespace {

namespace fs = std::filesystem;

class StagedFiles : public ::testing::Test {
 protected:
  StagedFiles() {
    std::string pattern = (fs::temp_directory_path() / "zarvo-staged-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~StagedFiles() override { fs::remove_all(dir_); }

  std::string content(const fs::path& path) { return read_whole_file(path).value_or("<unreadable>"); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  fs::path dir_;
};

TEST_F(StagedFiles, ReplaceLeavesTheNewContentAndNothingElse) {
  const fs::path target = dir_ / "state.json";
  for (const char* text : {"first", "second, longer", "", "kept"}) {
    ASSERT_TRUE(replace_file(target, text));
    EXPECT_EQ(content(target), text);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(StagedFiles, AFailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
  const fs::path target = dir_ / "state.json";
  ASSERT_TRUE(replace_file(target, "kept"));
  EXPECT_EQ(replace_file(dir_ / "no-folder" / "x", "x").error(), "No such file or directory (os error 2)");
  // The rename cannot put a file over a folder that holds something.
  fs::create_directories(dir_ / "busy" / "inside");
  EXPECT_EQ(replace_file(dir_ / "busy", "x").error(), "Is a directory (os error 21)");
  EXPECT_EQ(content(target), "kept");
  EXPECT_EQ(names(), (std::vector<std::string>{"busy", "state.json"}));
}

TEST_F(StagedFiles, NothingChangesUntilCommitAndAnUncommittedFileGoes) {
  const fs::path target = dir_ / "state.json";
  ASSERT_TRUE(replace_file(target, "old"));
  {
    auto staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write_all(bytes_of("new")));
    EXPECT_EQ(content(target), "old");
    EXPECT_EQ(names().size(), 2u);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});

  // Two writers of one file each stage their own; the last commit wins whole.
  auto first = StagedFile::create(target);
  auto second = StagedFile::create(target);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->temporary_path(), second->temporary_path());
  ASSERT_TRUE(first->write_all(bytes_of("from the first writer")));
  ASSERT_TRUE(second->write_all(bytes_of("second")));
  ASSERT_TRUE(second->commit());
  ASSERT_TRUE(first->commit());
  EXPECT_EQ(content(target), "from the first writer");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(StagedFiles, ANamedTemporaryReplacesWhatHeldTheNameWithoutFollowingIt) {
  const fs::path target = dir_ / "p.meta.json";
  const fs::path pending = dir_ / "p.meta.pending";
  const fs::path elsewhere = dir_ / "elsewhere";
  ASSERT_TRUE(replace_file(elsewhere, "keep"));
  for (bool planted_link : {true, false}) {
    if (planted_link)
      fs::create_symlink(elsewhere, pending);
    else
      ASSERT_TRUE(replace_file(pending, "a stale, longer pending text"));
    ASSERT_TRUE(replace_file_via(target, pending, "new"));
    EXPECT_EQ(content(target), "new");
    EXPECT_EQ(content(elsewhere), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "p.meta.json"}));
  }
  // Dropped before commit, the named temporary goes too.
  {
    auto staged = StagedFile::create_named(target, pending);
    ASSERT_TRUE(staged);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "p.meta.json"}));
}

TEST_F(StagedFiles, CopiesAFileUnderItsModeAndCommitsUnderANameChosenLast) {
  const fs::path source = dir_ / "source.bin";
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(replace_file(source, bytes));
  const int fd = open_regular_file(source).value();
  // The copy starts at the source's offset, as a reader left it.
  ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
  auto staged = StagedFile::create(dir_ / "copy", 0600);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->copy_from(fd));
  ::close(fd);
  ASSERT_TRUE(staged->commit_as(dir_ / "copy.jpg"));
  EXPECT_EQ(content(dir_ / "copy.jpg"), bytes.substr(5));
  EXPECT_EQ(fs::status(dir_ / "copy.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names(), (std::vector<std::string>{"copy.jpg", "source.bin"}));
}

TEST_F(StagedFiles, AFailedRenameKeepsTheCompleteTemporaryOnlyWhenAsked) {
  // A folder that is not empty cannot be replaced by a file.
  const fs::path taken = dir_ / "taken";
  fs::create_directories(taken / "inside");
  for (const auto on_failed_rename : {StagedFile::OnFailedRename::remove, StagedFile::OnFailedRename::keep}) {
    auto staged = StagedFile::create_named(taken, dir_ / "taken.partial");
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write_all(std::span(reinterpret_cast<const std::uint8_t*>("whole"), 5)));
    EXPECT_FALSE(staged->commit(on_failed_rename));
  }
  EXPECT_EQ(content(dir_ / "taken.partial"), "whole");
  EXPECT_TRUE(fs::is_directory(taken));
  fs::remove(dir_ / "taken.partial");
  auto staged = StagedFile::create_named(taken, dir_ / "taken.partial");
  ASSERT_TRUE(staged);
  EXPECT_FALSE(staged->commit());
  EXPECT_EQ(names(), (std::vector<std::string>{"taken"}));
}

}  // namespace
}  // namespace zarvo::desktop
