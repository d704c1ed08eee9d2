#include "shell/files/file_commands.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

TEST(CopyFile, ReplacesAndCreatesFolders) {
  auto dir = fresh_dir("copy");
  write_file(dir / "a.txt", "new");
  write_file(dir / "out/b.txt", "old");
  EXPECT_EQ(copy_file((dir / "a.txt").string(), (dir / "out/b.txt").string()).value(), (dir / "out/b.txt").string());
  EXPECT_EQ(read_file(dir / "out/b.txt"), "new");
  EXPECT_EQ(copy_file((dir / "a.txt").string(), (dir / "x/y/c.txt").string()).value(), (dir / "x/y/c.txt").string());
  auto missing = copy_file((dir / "none").string(), (dir / "d.txt").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to copy file: ")) << missing.error();
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

TEST(WriteDataUrlFile, DecodesOrRefuses) {
  auto dir = fresh_dir("dataurl");
  struct Case {
    const char* url;
    const char* error;  // nullptr: written
    const char* content;
  } cases[] = {
      {"data:image/png;base64,aGVsbG8=", nullptr, "hello"},
      {"data:image/png;base64,", nullptr, ""},
      {"no comma here", "Screenshot payload was not a valid data URL.", nullptr},
      {"data:image/png;base64,aGVs\nbG8=", "Failed to decode screenshot payload: Invalid symbol 10, offset 4.",
       nullptr},
      {"data:text/plain,hello world", "Failed to decode screenshot payload: Invalid symbol 32, offset 5.", nullptr},
  };
  int i = 0;
  for (const auto& c : cases) {
    const auto path = dir / ("f" + std::to_string(i++) + ".bin");
    auto r = write_data_url_file(path.string(), c.url);
    if (c.error) {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(path), c.content);
    }
  }
}

TEST(TextFiles, WriteAsGivenReadOnlyUtf8) {
  auto dir = fresh_dir("text");
  const std::string content = "\xEF\xBB\xBFline\r\nnext";
  ASSERT_TRUE(write_text_file((dir / "sub/t.csv").string(), content));
  EXPECT_EQ(read_file(dir / "sub/t.csv"), content);
  EXPECT_EQ(read_text_file((dir / "sub/t.csv").string()).value(), content);
  write_file(dir / "latin1.txt", "caf\xE9");
  EXPECT_EQ(read_text_file((dir / "latin1.txt").string()).error(),
            "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_TRUE(read_text_file((dir / "none").string()).error().starts_with("Failed to read file: No such file"));
}

TEST(PathMeasures, SizesExistenceAndLinkCycles) {
  auto dir = fresh_dir("size");
  write_file(dir / "tree/a", "abc");
  write_file(dir / "tree/b", "defg");
  write_file(dir / "tree/sub/c", "hijkl");
  std::filesystem::create_directories(dir / "empty");
  EXPECT_EQ(path_size_bytes((dir / "tree").string()).value(), 12u);
  EXPECT_EQ(path_size_bytes((dir / "tree/b").string()).value(), 4u);
  EXPECT_EQ(path_size_bytes((dir / "empty").string()).value(), 0u);
  EXPECT_EQ(path_size_bytes((dir / "missing").string()).value(), 0u);

  // A link back up the tree must not be walked forever; a linked file counts
  // with its target's size.
  std::filesystem::create_directory_symlink(dir / "tree", dir / "tree/sub/loop");
  std::filesystem::create_symlink(dir / "tree/a", dir / "tree/sub/a-link");
  EXPECT_EQ(measure_path_size(dir / "tree"), 15u);

  std::filesystem::create_symlink(dir / "gone", dir / "broken");
  EXPECT_FALSE(path_exists((dir / "broken").string()));
  EXPECT_FALSE(path_exists(""));
  EXPECT_TRUE(path_exists((dir / "tree").string()));
  EXPECT_TRUE(path_exists((dir / "tree/a").string()));
}

}  // namespace
}  // namespace zarvo::shell
