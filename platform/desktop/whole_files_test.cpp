#include "platform/desktop/whole_files.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

namespace zarvo::desktop {
namespace {

class WholeFiles : public ::testing::Test {
 protected:
  WholeFiles() {
    std::string pattern = (fs::temp_directory_path() / "zarvo-files-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~WholeFiles() override { fs::remove_all(dir_); }

  std::string content(const fs::path& path) { return read_whole_file(path).value_or("<unreadable>"); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(WholeFiles, ReadsToTheEndWhateverSizeTheFileReports) {
  // /proc files report a size of 0.
  EXPECT_NE(content("/proc/self/status").find("Name:"), std::string::npos);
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
  std::ofstream(dir_ / "latin1") << "caf\xe9";
  EXPECT_EQ(read_utf8_file(dir_ / "latin1").error(), "stream did not contain valid UTF-8");
  std::ofstream(dir_ / "utf8") << "caf\xc3\xa9";
  EXPECT_EQ(read_utf8_file(dir_ / "utf8").value_or(""), "caf\xc3\xa9");
}

TEST_F(WholeFiles, ReplaceLeavesOldOrNewAndNoPartFile) {
  const fs::path target = dir_ / "state.json";
  ASSERT_TRUE(replace_file(target, "first"));
  ASSERT_TRUE(replace_file(target, "second, longer"));
  ASSERT_TRUE(replace_file(target, ""));
  EXPECT_EQ(content(target), "");
  ASSERT_TRUE(replace_file(target, "kept"));
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});

  // The part file's place is taken: nothing is written and the old file stays.
  fs::create_directories(dir_ / "state.json.part" / "inside");
  EXPECT_EQ(replace_file(target, "lost").error(), "Is a directory (os error 21)");
  EXPECT_EQ(content(target), "kept");
  fs::remove_all(dir_ / "state.json.part");

  EXPECT_EQ(replace_file(dir_ / "no-folder" / "x", "x").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(WholeFiles, AStagedFileTouchesNothingUntilCommitted) {
  const fs::path target = dir_ / "state.json";
  ASSERT_TRUE(replace_file(target, "old"));
  {
    auto staged = StagedFile::write(target, "new");
    ASSERT_TRUE(staged);
    EXPECT_EQ(content(target), "old");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"}) << "an uncommitted part is removed";
  auto staged = StagedFile::write(target, "new");
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(content(target), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace zarvo::desktop
