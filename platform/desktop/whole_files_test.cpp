#include "platform/desktop/whole_files.hpp"

#include <stdlib.h>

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

}  // namespace
}  // namespace zarvo::desktop
