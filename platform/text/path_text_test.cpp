#include "platform/text/path_text.hpp"

#include <gtest/gtest.h>

#include "platform/text/utf8.hpp"

namespace zarvo::text {
namespace {

struct SplitCase {
  std::string_view text;
  std::string_view root;
  std::vector<std::string_view> parts;
  std::string_view joined;
};

TEST(PathText, SplitsAtBothSeparatorsAndKeepsTheRoot) {
  const SplitCase cases[] = {
      {"C:\\a//b\\", "", {"C:", "a", "b"}, "C:/a/b"},
      {"/home/me/Cases", "/", {"home", "me", "Cases"}, "/home/me/Cases"},
      {"\\\\srv\\share\\x.zip", "//", {"srv", "share", "x.zip"}, "//srv/share/x.zip"},
      {"//SRV/share", "//", {"SRV", "share"}, "//SRV/share"},
      // One backslash is not a root: on Windows it names the current drive's root.
      {"\\Photos\\a.jpg", "", {"Photos", "a.jpg"}, "Photos/a.jpg"},
      {"/", "/", {}, "/"},
      {"\\/", "", {}, ""},
      {"", "", {}, ""},
      // "!" marks archive members, never a separator.
      {"D:\\Cases\\Ret.zip!inner\\f.html",
       "",
       {"D:", "Cases", "Ret.zip!inner", "f.html"},
       "D:/Cases/Ret.zip!inner/f.html"},
  };
  for (const auto& c : cases) {
    const PathComponents split = split_path_text(c.text);
    EXPECT_EQ(split.root, c.root) << c.text;
    EXPECT_EQ(split.parts, c.parts) << c.text;
    EXPECT_EQ(join_path_text(split.root, split.parts), c.joined) << c.text;
  }
}

TEST(PathText, KeysNameOnePlaceOneWay) {
  EXPECT_EQ(path_text_key("/a//b/./c/"), "/a/b/c");
  EXPECT_EQ(path_text_key("a\\b"), path_text_key("a/b"));
  EXPECT_EQ(path_text_key("./a"), "./a");
  EXPECT_NE(path_text_key("/a"), path_text_key("a"));
  EXPECT_NE(path_text_key("//a"), path_text_key("/a"));
  // Case is kept: names on disk are matched exactly.
  EXPECT_NE(path_text_key("/A"), path_text_key("/a"));
}

TEST(PathText, FinalComponentAndExtension) {
  EXPECT_EQ(final_path_component("a\\b/c.JPG"), "c.JPG");
  EXPECT_EQ(final_path_component("a/b/"), "b");
  EXPECT_EQ(final_path_component("a/b/."), "b");
  EXPECT_EQ(final_path_component("a/.."), "");
  EXPECT_EQ(final_path_component("/"), "");

  struct Ext {
    std::string_view name;
    std::optional<std::string_view> extension;
  };
  const Ext cases[] = {{"a.tar.gz", "gz"},         {"a.", ""},           {"a", std::nullopt},
                       {".profile", std::nullopt}, {"..", std::nullopt}, {".a.b", "b"}};
  for (const auto& c : cases) EXPECT_EQ(file_name_extension(c.name), c.extension) << c.name;
}

TEST(PathText, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_equal_ignoring_case("D:\\CASES", "d:\\cases"));
  EXPECT_FALSE(ascii_equal_ignoring_case("\xC3\x84", "\xC3\xA4"));  // Ä and ä
  EXPECT_FALSE(ascii_equal_ignoring_case("Case", "Cases"));
  EXPECT_EQ(with_forward_slashes("a\\b/c"), "a/b/c");
}

}  // namespace
}  // namespace zarvo::text
