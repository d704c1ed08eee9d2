#include "media/native_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "media/preview_cache.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"
#include "sources/media_cache.hpp"
#include "sources/test_support.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;

std::string prepare(const NativeOpenRequest& request) {
  auto got = prepare_media_for_native_open(request);
  return got ? *got : "error: " + got.error();
}

std::string copy_name(const fs::path& local, std::string_view extension) {
  return (desktop::temp_dir() / "zarvodesk-media-open" /
          fmt::format("{:x}.{}", media_cache_key(local.string(), extension), extension))
      .string();
}

TEST(NormalizeMediaExtension, KeepsOnlyAPlainLowerCaseExtension) {
  struct Case {
    std::string_view text;
    std::optional<std::string> extension;
  } cases[] = {
      {".JPG", "jpg"},          {" ..mp4 ", "mp4"},     {"\u00a0Heic\t", "heic"},   {"h264", "h264"},
      {"jp-g", std::nullopt},   {".", std::nullopt},    {"", std::nullopt},         {"  ", std::nullopt},
      {"tar.gz", std::nullopt}, {"j pg", std::nullopt}, {"\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_media_extension(c.text), c.extension) << c.text;
}

TEST(PrepareMediaForNativeOpen, TakesTheFirstUsableExtensionInItsOrder) {
  const fs::path dir = fresh_dir("open-order");
  write_file(dir / "IMG_0001", "no extension");
  write_file(dir / "clip.MOV", "a movie");
  struct Case {
    std::string local;
    std::optional<std::string> source_name;
    std::optional<std::string> extension;
    std::optional<std::string> member;
    std::string chosen;
  } cases[] = {
      {"IMG_0001", "IMG_0001.HEIC", std::nullopt, std::nullopt, "heic"},
      {"clip.MOV", "IMG_0001.HEIC", std::nullopt, std::nullopt, "heic"},
      {"clip.MOV", "IMG_0001.HEIC", ".JPG", std::nullopt, "jpg"},
      {"clip.MOV", "IMG_0001.HEIC", " ..mp4 ", std::nullopt, "mp4"},
      // An extension that does not normalize is passed over for the next.
      {"clip.MOV", "IMG_0001.HEIC", "jp-g", std::nullopt, "heic"},
      {"clip.MOV", "dir.v2/IMG_0001", ".", std::nullopt, "mov"},
      {"IMG_0001", "name.we-b", std::nullopt, "Photos\\a.Webp", "webp"},
      {"IMG_0001", std::nullopt, "", "media/IMG_0001", "bin"},
      {"IMG_0001", std::nullopt, std::nullopt, std::nullopt, "bin"},
  };
  for (const auto& c : cases) {
    const fs::path local = dir / c.local;
    const std::string answered = prepare({.local_path = local.string(),
                                          .archive_member = c.member,
                                          .source_name = c.source_name,
                                          .extension = c.extension});
    EXPECT_EQ(answered, copy_name(local, c.chosen)) << c.local << " " << c.source_name.value_or("-");
    EXPECT_EQ(read_file(answered), read_file(local));
  }
}

TEST(PrepareMediaForNativeOpen, CopiesOncePerFileStateAndNeverAsAnExecutable) {
  const fs::path dir = fresh_dir("open-once");
  write_file(dir / "a.jpg", "same bytes");
  write_file(dir / "b.jpg", "same bytes");
  ::chmod((dir / "a.jpg").c_str(), 0755);
  const std::string first = prepare({.local_path = (dir / "a.jpg").string()});
  ASSERT_EQ(first, copy_name(dir / "a.jpg", "jpg"));
  struct stat st{};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A copy under the name is taken as it is: the source is not read again.
  write_file(first, "the copy as it was left");
  EXPECT_EQ(prepare({.local_path = (dir / "a.jpg").string()}), first);
  EXPECT_EQ(read_file(first), "the copy as it was left");
  // Another path with the same content, and the same file touched, get copies of their own.
  const std::string other = prepare({.local_path = (dir / "b.jpg").string()});
  EXPECT_NE(other, first);
  EXPECT_EQ(read_file(other), "same bytes");
  shell::testing::age_file(dir / "a.jpg", 3600);
  const std::string touched = prepare({.local_path = (dir / "a.jpg").string()});
  EXPECT_NE(touched, first);
  EXPECT_EQ(read_file(touched), "same bytes");
}

TEST(PrepareMediaForNativeOpen, RecoversTheItemFirstAndWordsEachFailure) {
  const fs::path dir = fresh_dir("open-recover");
  sources::testing::write_zip(dir / "ret.zip", {{"photos/IMG_2", zip::testing::to_bytes("\xFF\xD8\xFF\xE0 jpeg")}});
  const std::string answered =
      prepare({.archive_source = (dir / "ret.zip").string(), .archive_member = "photos/IMG_2"});
  // The recovered copy's sniffed extension names the copy.
  EXPECT_EQ(answered.substr(answered.size() - 4), ".jpg");
  EXPECT_EQ(read_file(answered), "\xFF\xD8\xFF\xE0 jpeg");

  EXPECT_EQ(prepare({.local_path = (dir / "gone.jpg").string()}),
            "error: Missing archive source/member for local media recovery");
  EXPECT_EQ(prepare({.archive_source = (dir / "ret.zip").string(), .archive_member = "nope.jpg"}),
            "error: Archive member nope.jpg not found");
  fs::create_directories(dir / "folder.jpg");
  EXPECT_EQ(prepare({.local_path = (dir / "folder.jpg").string()}),
            "error: Failed to prepare media for external open: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(copy_name(dir / "folder.jpg", "jpg")));
}

}  // namespace
}  // namespace zarvo::media
