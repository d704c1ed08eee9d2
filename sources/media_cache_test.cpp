/*
 * Pins the names and places of cached media files to fixed values. A change to the hash, the "|"
 * between archive and member or the extension rule fails here, before it could orphan copies made
 * by earlier runs.
 */
#include "sources/media_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;

TEST(MediaCacheFilePath, NamesEachPairByItsHashAndKeepsTheExtension) {
  struct Case {
    std::string_view archive;
    std::string_view member;
    std::string_view name;
  };
  // Hashes worked out apart from this code; the first has fewer than 16 digits.
  const Case cases[] = {
      {"C:\\R\\ret.zip", "Photos/IMG_1.JPG", "7479fa18267c9fd.JPG"},
      {"/cases/a.zip!b.zip", "x", "7be0f05a94fb6e05"},
      {"", "", "7c"},
  };
  // The empty pair still hashes the "|" between its halves, a single byte 0x7c, hence the name
  // "7c".
  for (const auto& c : cases) {
    const fs::path path = media_cache_file_path(c.archive, c.member);
    EXPECT_EQ(path.filename(), c.name) << c.member;
    EXPECT_EQ(path.parent_path(), shell::testing::world().data / "media-cache");
  }
  EXPECT_TRUE(fs::is_directory(shell::testing::world().data / "media-cache"));
}

TEST(MediaCacheFilePath, ExtensionComesFromTheMembersFileName) {
  const auto extension_of = [](std::string_view member) {
    return media_cache_file_path("a.zip", member).extension().string();
  };
  // The dot in "dir.v2" must not count: the extension is looked for after the last separator of
  // either kind.
  EXPECT_EQ(extension_of("dir.v2\\photo.png"), ".png");
  EXPECT_EQ(extension_of("dir.v2/noext"), "");
  EXPECT_EQ(extension_of("photo."), "");
  EXPECT_EQ(extension_of(".hidden"), "");
  EXPECT_EQ(extension_of("photo.\xFF"), "");  // not valid text
}

TEST(MediaOpenDir, LivesInThePrivateTemporaryFolder) {
  const fs::path dir = media_open_dir();
  EXPECT_EQ(dir, desktop::temp_dir() / "zarvodesk-media-open");
  EXPECT_TRUE(fs::is_directory(dir));
  struct stat st{};
  ASSERT_EQ(::stat(dir.parent_path().c_str(), &st), 0);
  // The mask 077 covers the group and other permission bits, so the parent folder must be open to
  // its owner alone.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace zarvo::sources
