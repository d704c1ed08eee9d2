/*
 * Checks both lookups against return folders built on disk, where the zips are plain files holding
 * the word "zip", since only names and folder contents matter. The counting tests build roots with
 * make_return and compare which roots are reported, in what order and with what counts. The
 * location test adds zips between its calls, so its later expectations depend on the files written
 * earlier.
 */
#include "sources/unpacked_copies.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"
#include "sources/relocations.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::write_file;

class UnpackedCopies : public ::testing::Test {
 protected:
  // Relocations are set outside the fixture and would otherwise carry over into the next test.
  void TearDown() override { set_source_relocations({}); }
};

// A return root whose zips are given by name under a zip folder, and whose
// unpacked folders hold a file (true) or nothing (false).
fs::path make_return(const std::string& name, const std::vector<std::string>& zips,
                     const std::vector<std::pair<std::string, bool>>& unpacked) {
  // The extra level Ret gives a return a parent folder, which the relocation test maps a drive
  // path to.
  const fs::path root = fresh_dir(name) / "Ret";
  for (const auto& zip : zips) write_file(root / zip, "zip");
  for (const auto& [stem, filled] : unpacked) {
    fs::create_directories(root / "Working Files" / stem);
    if (filled) write_file(root / "Working Files" / stem / "Photos/a.jpg", "jpg");
  }
  return root;
}

std::string folder_of(const std::vector<UnpackedCopiesMissing>& items, std::size_t i) {
  return i < items.size() ? items[i].folder : "";
}

TEST_F(UnpackedCopies, CountsTheZipsOfARootOnce) {
  // Only a.zip, b.ZIP and the second a.zip count; .zipx and .txt are passed over.
  const fs::path root =
      make_return("counts",
                  {"Results - Decrypted/a.zip", "Results - Decrypted/b.ZIP", "Results - Decrypted/c.zipx",
                   "Decrypted Files/a.zip", "Decrypted Files/readme.txt"},
                  {{"a", true}, {"b", false}});
  fs::create_directories(root / "Results - Decrypted/d.zip");  // a folder, not a zip

  // Four of these lead to the same root, the last one with blanks and a trailing slash to be
  // trimmed; together they must give one item.
  const std::vector<std::string> paths = {
      root.string(),
      (root / "Results - Decrypted/a.zip").string(),
      (root / "Working Files/loose.jpg").string(),
      (root / "Working Files/a/Photos").string(),  // three levels down: not this root
      "  " + root.string() + "/ ",
  };
  const auto items = find_missing_unpacked_copies(paths);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].folder, root.string());
  // a.zip counts once per zip folder; only b's unpacked folder is empty.
  EXPECT_EQ(items[0].zips, 3u);
  EXPECT_EQ(items[0].missing, 1u);
}

TEST_F(UnpackedCopies, ReportsOnlyRootsMissingACopyInTheOrderMet) {
  const fs::path complete = make_return("complete", {"Results - Decrypted/a.zip"}, {{"a", true}});
  const fs::path bare = make_return("bare", {"Decrypted Files/x.zip", "Decrypted Files/y.zip"}, {});
  // Zip 2 has an empty folder and zip 4 has none at all; both count as missing.
  const fs::path partial = make_return("partial",
                                       {"Results - Decrypted/1.zip", "Results - Decrypted/2.zip",
                                        "Results - Decrypted/3.zip", "Results - Decrypted/4.zip"},
                                       {{"1", true}, {"2", false}, {"3", true}});
  // The last path leads to partial again and must not add a second item.
  const auto items = find_missing_unpacked_copies(std::vector<std::string>{
      partial.string(), complete.string(), "/no/such/return", bare.string(), (partial / "Working Files").string()});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(folder_of(items, 0), partial.string());
  EXPECT_EQ(items[0].missing, 2u);
  EXPECT_EQ(items[0].zips, 4u);
  EXPECT_EQ(folder_of(items, 1), bare.string());
  EXPECT_EQ(items[1].missing, 2u);
  EXPECT_EQ(items[1].zips, 2u);
  EXPECT_EQ(json_text(json(items[1])), R"({"folder":")" + bare.string() + R"(","missing":2,"zips":2})");
}

TEST_F(UnpackedCopies, FindsAMovedReturnThroughTheRelocations) {
  const fs::path root = make_return("moved", {"Results - Decrypted/a.zip"}, {});
  // D:\Cases\Ret\Results - Decrypted becomes the zip folder under the new place, and its parent is
  // the root.
  set_source_relocations({{"D:\\Cases", root.parent_path().string()}});
  const auto items = find_missing_unpacked_copies(std::vector<std::string>{"D:\\Cases\\Ret\\Results - Decrypted"});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].folder, root.string());
}

TEST(UnpackedFileZipLocation, MapsAFileOfAnUnpackedCopyToItsZip) {
  const fs::path base = fresh_dir("location");
  // The jpg is never written: the answer depends on the zip being there, not on the unpacked file.
  const std::string file = (base / "Working Files/a/Photos/IMG_1.jpg").string();
  EXPECT_EQ(unpacked_file_zip_location(file), std::nullopt);  // no zip yet

  write_file(base / "Decrypted Files/a.zip", "zip");
  auto found = unpacked_file_zip_location(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->zip, (base / "Decrypted Files/a.zip").string());
  EXPECT_EQ(found->member, "Photos/IMG_1.jpg");

  // "Results - Decrypted" comes first; Windows separators and any case of
  // "Working Files" read the same.
  write_file(base / "Results - Decrypted/a.zip", "zip");
  found = unpacked_file_zip_location(" " + base.string() + "\\working FILES\\a\\Photos\\IMG_1.jpg");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->zip, (base / "Results - Decrypted/a.zip").string());
  EXPECT_EQ(found->member, "Photos/IMG_1.jpg");

  // The last "Working Files" counts.
  write_file(base / "Working Files/x/Results - Decrypted/y.zip", "zip");
  // Taking the first folder instead would look for x.zip under base; the last gives stem y below
  // Working Files/x.
  found = unpacked_file_zip_location((base / "Working Files/x/Working Files/y/b.jpg").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->zip, (base / "Working Files/x/Results - Decrypted/y.zip").string());
  EXPECT_EQ(found->member, "b.jpg");

  // One component after the folder is a loose file, with no member path to look up.
  EXPECT_EQ(unpacked_file_zip_location((base / "Working Files/a.jpg").string()), std::nullopt);
  // Nothing stands before the folder, so there is no place to look for zips.
  EXPECT_EQ(unpacked_file_zip_location("Working Files/a/b.jpg"), std::nullopt);
  EXPECT_EQ(unpacked_file_zip_location("D:\\R\\Working Files\\a.jpg"), std::nullopt);
}

}  // namespace
}  // namespace zarvo::sources
