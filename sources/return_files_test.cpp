/*
 * Checks the search for a lost return's files, and the matching of returns to profiles, against
 * real files, zips and links made in a temporary folder. A search test builds a small tree, passes
 * recorded paths such as D:\Cases\Ret1\sub\a.html that do not exist there, and compares the
 * results with on-disk paths built from the same fixture folder. Tests that run a table of cases
 * name the case in the failure text, and those that rebuild the tree clear it between cases so
 * that one case's files cannot satisfy the next.
 */
#include "sources/return_files.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

using testing::write_zip;
using zip::testing::to_bytes;

class ReturnFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    // The folder is still cleared first, since a run that was killed never reached TearDown and
    // its id can come up again.
    dir_ = fs::temp_directory_path() / ("return-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the path as the search is expected to spell it, so a test can compare against it
  // directly. The stream is a temporary, so the file is written and closed before the path is
  // returned.
  std::string touch(const std::string& relative) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  std::string at(const std::string& relative) const { return (dir_ / relative).string(); }

  fs::path dir_;
};

TEST(ReturnPathKey, TrimsFoldsAndUsesBackslashes) {
  // The second row drops two trailing separators, not just one. The fourth holds the UTF-8 bytes
  // of a capital A with diaeresis, which stay as they are while HTML becomes html: only ASCII
  // letters are folded.
  const std::pair<const char*, const char*> cases[] = {
      {"  D:/Cases/Ret1/ ", "d:\\cases\\ret1"},
      {"D:\\Cases\\\\", "d:\\cases"},
      {"/home/Me/Ret", "\\home\\me\\ret"},
      {"\xC3\x84rger.HTML", "\xC3\x84rger.html"},
      {"   ", ""},
  };
  for (const auto& [input, key] : cases) EXPECT_EQ(return_path_key(input), key) << input;
}

TEST_F(ReturnFilesTest, MovedFolderReturnIsFoundByItsRelativePaths) {
  const std::string found = touch("E/Ret1/sub/a.html");
  // A decoy with the right name but the wrong folder: the recorded file lies at sub\a.html below
  // the return, and only E/Ret1 has that tail. Taking the tail off the found path leaves the
  // expected root.
  touch("E/other/a.html");
  const auto result = find_return_files(at("E"), "D:\\Cases\\Ret1", {"D:\\Cases\\Ret1\\sub\\a.html"});
  ASSERT_EQ(result.found.size(), 1u);
  EXPECT_EQ(result.found[0], found);
  EXPECT_EQ(result.root, at("E/Ret1"));
  EXPECT_EQ(result.unopened, 0u);
}

TEST_F(ReturnFilesTest, ZipReturnMovedRenamedOrUnpacked) {
  struct Case {
    const char* what;
    std::vector<std::string> zips;   // zips holding records/a.html
    std::vector<std::string> loose;  // loose files
    std::string found;
    std::string root;
  };
  const Case cases[] = {
      // The lost zip's own name matches first: the zip stands for its member.
      {"moved", {"New/Ret.zip"}, {}, "New/Ret.zip", "New/Ret.zip"},
      {"renamed", {"New/Other.zip"}, {}, "New/Other.zip!records\\a.html", "New/Other.zip"},
      {"unpacked", {}, {"New/Ret/records/a.html"}, "New/Ret/records/a.html", "New/Ret"},
  };
  for (const Case& c : cases) {
    // Without this the zip of the "moved" case would still be there for "renamed" and would match
    // by its own name.
    fs::remove_all(dir_ / "New");
    for (const auto& z : c.zips) write_zip(dir_ / z, {{"records/a.html", to_bytes("a")}});
    for (const auto& f : c.loose) touch(f);
    const auto result = find_return_files(at("New"), "D:\\Old\\Ret.zip", {"D:\\Old\\Ret.zip!records\\a.html"});
    ASSERT_EQ(result.found.size(), 1u) << c.what;
    EXPECT_EQ(result.found[0], at(c.found)) << c.what;
    EXPECT_EQ(result.root, at(c.root)) << c.what;
  }
}

TEST_F(ReturnFilesTest, ZipInsideFolderReturnGivesTheFolderRootHoweverItWasUnpacked) {
  const std::string file = "D:\\Cases\\Ret1\\part1.zip!x\\y.html";
  struct Case {
    const char* what;
    bool zipped;
    const char* loose;
  };
  // The recorded file is part1.zip!x\y.html below the return. Unpacked beside, the zip's name
  // without its extension has become a folder, so part1/x/y.html is taken off to reach E/Ret1;
  // unpacked in place, only x/y.html is.
  const Case cases[] = {{"still zipped", true, nullptr},
                        {"unpacked beside", false, "E/Ret1/part1/x/y.html"},
                        {"unpacked in place", false, "E/Ret1/x/y.html"}};
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "E");
    if (c.zipped) write_zip(dir_ / "E/Ret1/part1.zip", {{"x/y.html", to_bytes("y")}});
    if (c.loose) touch(c.loose);
    const auto result = find_return_files(at("E"), "D:\\Cases\\Ret1", {file});
    EXPECT_EQ(result.root, at("E/Ret1")) << c.what;
    EXPECT_TRUE(result.found[0].has_value()) << c.what;
  }
}

TEST_F(ReturnFilesTest, LostSingleFileAndZipFolderSearch) {
  // A lost zip found wherever a file of its name lies, that file being the root;
  // a zip given as the folder is searched as if it lay in a searched folder.
  write_zip(dir_ / "Moved/Ret.zip", {{"records/a.html", to_bytes("a")}, {"records/", {}}});
  const auto whole = find_return_files(at("Moved"), "D:\\Old\\Ret.zip", {"D:\\Old\\Ret.zip"});
  EXPECT_EQ(whole.found[0], at("Moved/Ret.zip"));
  EXPECT_EQ(whole.root, at("Moved/Ret.zip"));

  // These recorded paths are relative and do not lie under the lost return, so they can match only
  // by the member's own path. The root is then the zip itself.
  const auto inside = find_return_files(at("Moved/Ret.zip"), "D:\\Other", {"records\\a.html", "records"});
  EXPECT_EQ(inside.found[0], at("Moved/Ret.zip") + "!records\\a.html");
  EXPECT_EQ(inside.found[1], std::nullopt) << "a folder member is never indexed";
  EXPECT_EQ(inside.root, at("Moved/Ret.zip"));
}

TEST_F(ReturnFilesTest, CaseOutsideFilesAndTheChoiceOfRoot) {
  touch("a/Ret1/A.HTML");
  touch("a/Ret1/b.html");
  touch("longer/Ret1/a.html");
  touch("longer/Ret1/b.html");
  touch("elsewhere/only/c.html");
  // Both Ret1 folders hold two of the four files, a.html and b.html, so the count alone cannot
  // decide the root. Recorded and on-disk names differ in case on purpose; the results must keep
  // the on-disk spelling, as in A.HTML.
  const auto result = find_return_files(
      at(""), "d:\\cases\\ret1",
      {"D:\\CASES\\Ret1\\a.html", "D:\\Cases\\Ret1\\B.html", "D:\\Outside\\c.html", "D:\\Cases\\Ret1\\gone.html"});
  EXPECT_EQ(result.root, at("a/Ret1")) << "equal counts: the shorter root";
  EXPECT_EQ(result.found[0], at("a/Ret1/A.HTML"));
  EXPECT_EQ(result.found[1], at("a/Ret1/b.html"));
  EXPECT_EQ(result.found[2], at("elsewhere/only/c.html")) << "found by name, under another root";
  EXPECT_EQ(result.found[3], std::nullopt);
}

TEST_F(ReturnFilesTest, MissingFolderAndEmptyFileList) {
  const auto missing = find_return_files(at("nope"), "D:\\R", {"D:\\R\\a.html", "b.html"});
  EXPECT_EQ(missing.found, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(missing.root, std::nullopt);

  write_zip(dir_ / "cloud/a.zip", {{"a.html", to_bytes("a")}});
  write_zip(dir_ / "cloud/b.zip", {{"b.html", to_bytes("b")}});
  std::vector<fs::path> asked;
  const auto online_only = [&](const fs::path& p) {
    asked.push_back(p);
    return p.filename() == "a.zip";
  };
  // With no files to look for, the walk still asks about both zips and still reports the one it
  // may not open. The number of questions is checked before the next search, which adds to the
  // same list.
  const auto empty = find_return_files(at("cloud"), "D:\\R", {}, online_only);
  EXPECT_TRUE(empty.found.empty());
  EXPECT_EQ(empty.root, std::nullopt);
  EXPECT_EQ(empty.unopened, 1u);
  EXPECT_EQ(asked.size(), 2u);

  const auto result = find_return_files(at("cloud"), "D:\\R", {"D:\\R\\a.html", "D:\\R\\b.html"}, online_only);
  EXPECT_EQ(result.found[0], std::nullopt) << "an online-only zip is never opened";
  EXPECT_EQ(result.found[1], at("cloud/b.zip") + "!b.html");
}

TEST_F(ReturnFilesTest, LinkCyclesAndFifosDoNotStopTheSearch) {
  touch("tree/sub/a.html");
  fs::create_directory_symlink(dir_ / "tree", dir_ / "tree/sub/up");
  // Opening a named pipe for reading blocks until something writes to it, so a search that opened
  // whatever ends in .zip would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir_ / "tree/pipe.zip").c_str(), 0600), 0);
  write_zip(dir_ / "tree/real.zip", {{"b.html", to_bytes("b")}});
  // Links to a file and to a folder outside the tree are followed.
  touch("outside/c.html");
  touch("outside/deep/d.html");
  fs::create_symlink(dir_ / "outside/c.html", dir_ / "tree/c.html");
  fs::create_directory_symlink(dir_ / "outside/deep", dir_ / "tree/linked");
  const auto result = find_return_files(
      at("tree"), "D:\\R", {"D:\\R\\sub\\a.html", "D:\\R\\b.html", "D:\\R\\c.html", "D:\\R\\linked\\d.html"});
  EXPECT_TRUE(result.found[0].has_value());
  EXPECT_EQ(result.found[1], at("tree/real.zip") + "!b.html");
  EXPECT_EQ(result.found[2], at("tree/c.html"));
  EXPECT_EQ(result.found[3], at("tree/linked/d.html"));
}

TEST_F(ReturnFilesTest, LimitsOnEntriesPerNameAndInAll) {
  for (int i = 0; i < 4; ++i) touch("many/d" + std::to_string(i) + "/a.html");
  // A hundred entries leave ample room for this tree, so the limit of three per name is the one
  // that takes effect.
  const ReturnSearchLimits per_name{100, 3};
  const auto three = find_return_files(
      at("many"), "D:\\R", {"D:\\R\\d0\\a.html", "D:\\R\\d1\\a.html", "D:\\R\\d2\\a.html", "D:\\R\\d3\\a.html"},
      never_online_only, per_name);
  // Which of the four is dropped depends on the order the folder is listed in, so the test counts
  // the misses and does not name one.
  EXPECT_EQ(std::count(three.found.begin(), three.found.end(), std::nullopt), 1) << "the fourth a.html met is not kept";
  EXPECT_EQ(three.root, at("many"));

  // Zip members count against the same limit, which ends the whole search.
  write_zip(dir_ / "zip/z.zip", {{"a.html", to_bytes("1")}, {"b.html", to_bytes("2")}, {"c.html", to_bytes("3")}});
  const auto capped = find_return_files(at("zip/z.zip"), "D:\\R", {"D:\\R\\a.html", "D:\\R\\b.html", "D:\\R\\c.html"},
                                        never_online_only, ReturnSearchLimits{3, 64});
  EXPECT_TRUE(capped.found[0].has_value());
  EXPECT_TRUE(capped.found[1].has_value());
  EXPECT_EQ(capped.found[2], std::nullopt) << "the zip itself and two members fill the three entries";
}

TEST_F(ReturnFilesTest, ReturnsHoldingFiles) {
  touch("Ret1/deep/Records.html");
  write_zip(dir_ / "Ret.zip", {{"records/a.html", to_bytes("a")}});
  // The first three roots and the last do not exist on disk, so they can match only by comparing
  // keys. The fourth and fifth are real and can also match a relative file by name.
  const std::vector<std::string> roots = {"D:\\Returns\\Ret1", "D:\\Returns\\Ret2", "D:\\RETURNS\\Ret.zip",
                                          at("Ret1"),          at("Ret.zip"),       at("missing")};
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<bool> held;
  };
  // Each row's flags follow the order of the roots. A relative ret.zip matches the real zip, the
  // fifth root, but not the third, which has the same name and no file behind it.
  const Case cases[] = {
      {"absolute under the first", {"D:\\Returns\\Ret1\\records\\a.html"}, {true, false, false, false, false, false}},
      {"zip member by key", {"D:\\Returns\\Ret.zip!records\\a.html"}, {false, false, true, false, false, false}},
      {"key must end at a separator", {"D:\\Returns\\Ret10\\a.html"}, {false, false, false, false, false, false}},
      {"relative by name anywhere below a folder, or a file root's own name",
       {"records.html"},
       {false, false, false, true, false, false}},
      {"relative file named like the zip root", {"ret.zip"}, {false, false, false, false, true, false}},
      {"linux path under a root", {at("Ret1") + "/x"}, {false, false, false, true, false, false}},
      {"no files", {}, {false, false, false, false, false, false}},
  };
  std::vector<std::vector<std::string>> profiles;
  for (const Case& c : cases) profiles.push_back(c.files);
  const auto held = returns_holding_files(roots, profiles);
  // Must stop the test on a mismatch, as the loop below indexes held by profile.
  ASSERT_EQ(held.size(), profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) EXPECT_EQ(held[i], cases[i].held) << cases[i].what;

  // One profile and no roots gives one empty row; no profiles gives no rows at all.
  EXPECT_EQ(returns_holding_files({}, {{"a"}}), (std::vector<std::vector<bool>>{{}}));
  EXPECT_TRUE(returns_holding_files(roots, {}).empty());
}

TEST_F(ReturnFilesTest, FolderWithTooManyNamesHoldsEveryRelativeFile) {
  touch("big/a.html");
  touch("big/b.html");
  touch("big/c.html");
  fs::create_directory_symlink(dir_ / "big", dir_ / "big/loop");
  // Three names exceed the limit of two, so the folder counts as holding even zzz.html. Under the
  // default limit the same folder is searched properly, and the link back to itself must not use
  // that limit up.
  EXPECT_EQ(returns_holding_files({at("big")}, {{"zzz.html"}}, 2), (std::vector<std::vector<bool>>{{true}}));
  EXPECT_EQ(returns_holding_files({at("big")}, {{"zzz.html"}, {"B.HTML"}}),
            (std::vector<std::vector<bool>>{{false}, {true}}));
}

}  // namespace
}  // namespace zarvo::sources
