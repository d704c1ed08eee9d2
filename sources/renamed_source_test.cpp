/*
 * Builds small folder trees in the system's temporary folder and checks which folder
 * find_renamed_source picks, including ties, the probe of the first paths, depth, links and the
 * folder limit. Results are compared as text, so the spelling of the returned path is tested along
 * with the choice.
 */
#include "sources/renamed_source.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;

class RenamedSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("renamed-source-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const std::string& relative) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative) << "x";
  }
  // Joined with "/" by hand, the way the search extends the text of its root.
  std::string at(const std::string& relative = "") const {
    return relative.empty() ? dir_.string() : dir_.string() + "/" + relative;
  }
  fs::path dir_;
};

// One path has a backslash and one a slash; both must be found on disk.
const std::vector<std::string> kRelative = {"records\\a.html", "records/b.html"};

TEST_F(RenamedSourceTest, FindsTheOneFolderHoldingMostOfThePaths) {
  touch("Cases/Ret1-old/records/a.html");
  touch("Cases/Ret1-old/records/b.html");
  touch("Cases/partial/records/b.html");
  // Two of the paths exist under Ret1-old and one under `partial`.
  EXPECT_EQ(find_renamed_source(at(), kRelative), at("Cases/Ret1-old"));
}

TEST_F(RenamedSourceTest, RootItselfAndAmbiguousCopies) {
  touch("records/a.html");
  // One of the two paths is enough: the winner needs more than the others, not a majority.
  EXPECT_EQ(find_renamed_source(at(), kRelative), at());
  touch("copy1/records/a.html");
  touch("copy2/records/a.html");
  fs::remove(dir_ / "records/a.html");
  EXPECT_EQ(find_renamed_source(at(), kRelative), std::nullopt) << "two folders tie";
}

TEST_F(RenamedSourceTest, OnlyTheFirstEightPathsLetAFolderQualify) {
  std::vector<std::string> relative;
  for (int i = 0; i < 10; ++i) relative.push_back("f" + std::to_string(i) + ".txt");
  // `late` holds two of the ten paths, but as numbers nine and ten; `early` holds just the first
  // and is chosen all the same.
  touch("late/f8.txt");
  touch("late/f9.txt");
  touch("early/f0.txt");
  EXPECT_EQ(find_renamed_source(at(), relative), at("early"));
}

TEST_F(RenamedSourceTest, DepthLinksAndCleaning) {
  touch("1/2/3/4/5/6/records/a.html");
  // The default depth is five levels.
  EXPECT_EQ(find_renamed_source(at(), kRelative), std::nullopt) << "six levels down";
  EXPECT_EQ(find_renamed_source(at(), kRelative, 6), at("1/2/3/4/5/6"));
  // With depth 0 only the root itself is examined, and the match lies one level below it.
  EXPECT_EQ(find_renamed_source(at("1/2/3/4/5"), kRelative, 0), std::nullopt);

  touch("elsewhere/target/records/a.html");
  // Entering this link would find a second folder with records/a.html and turn the answer into a
  // tie.
  fs::create_directory_symlink(dir_ / "elsewhere/target", dir_ / "1/link");
  fs::create_directory_symlink(dir_ / "1", dir_ / "1/2/loop");
  EXPECT_EQ(find_renamed_source(at("1"), kRelative, 6), at("1/2/3/4/5/6")) << "links are not entered";

  // Blanks and outer separators are stripped and texts that end up empty are dropped, which leaves
  // one usable path; in the next check none is left.
  EXPECT_EQ(find_renamed_source(at("elsewhere"), {"  \\records\\a.html/ ", " / ", ""}), at("elsewhere/target"));
  EXPECT_EQ(find_renamed_source(at("elsewhere"), {" \\/ "}), std::nullopt);
  EXPECT_EQ(find_renamed_source(at("nope"), kRelative), std::nullopt);
}

TEST_F(RenamedSourceTest, FolderLimitStopsTheBreadthFirstSearch) {
  touch("a/records/a.html");
  fs::create_directories(dir_ / "b");
  // Breadth first: the root, then a and b; a limit of 1 examines only the root.
  EXPECT_EQ(find_renamed_source(at(), kRelative, 5, 1), std::nullopt);
  // Three covers the root and both subfolders, whichever of them the directory lists first.
  EXPECT_EQ(find_renamed_source(at(), kRelative, 5, 3), at("a"));
}

}  // namespace
}  // namespace zarvo::sources
