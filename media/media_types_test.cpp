#include "media/media_types.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::media {
namespace {

using shell::testing::fresh_dir;
using shell::testing::write_file;

TEST(MediaMimeType, FoldsOnlyAsciiLettersAndComparesTheWholeText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"jpg", "image/jpeg"},
      {"JPG", "image/jpeg"},
      {"Jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"mp4", "video/mp4"},
      {"MOV", "video/quicktime"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/opus"},
      {"amr", "audio/amr"},
      {"txt", "text/plain"},
      // Not in the table, or not the extension's exact text.
      {"", "application/octet-stream"},
      {".jpg", "application/octet-stream"},
      {" jpg", "application/octet-stream"},
      {"jpg ", "application/octet-stream"},
      {"m4v", "application/octet-stream"},
      {"3gp", "application/octet-stream"},
      {"avi", "application/octet-stream"},
      {"mkv", "application/octet-stream"},
      {"bmp", "application/octet-stream"},
      {"pmtiles", "application/octet-stream"},
      // Only A-Z fold: a dotless capital I (U+0130) is not an i.
      {"g\xC4\xB0"
       "f",
       "application/octet-stream"},
  };
  for (const auto& [extension, type] : cases) EXPECT_EQ(media_mime_type(extension), type) << extension;
}

TEST(MediaPathExtension, IsTheTextAfterTheLastDotOfTheFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/m/photo.JPG", "JPG"}, {"/m/a.tar.gz", "gz"},     {"/m.d/noext", ""},  {"/m/.profile", ""},
      {"/m/..", ""},           {"/m/name.", ""},          {"/m/x.jpg/..", ""}, {"clip.mp4", "mp4"},
      {"/m/bad.\xFF", ""},     {"/m/.hidden.png", "png"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(media_path_extension(path), extension) << path;
}

TEST(ReadMediaDataUrl, EncodesTheWholeFileWithTheTypeOfTheChosenExtension) {
  const auto dir = fresh_dir("data-url");
  write_file(dir / "one.JPG", "A");
  write_file(dir / "empty.png", "");
  write_file(dir / "noext", "hello");
  write_file(dir / "three.mp3", std::string("\x00\xff\x10", 3));
  const std::string one = (dir / "one.JPG").string();
  struct Case {
    std::string path;
    std::optional<std::string> extension;
    std::string url;
  };
  const Case cases[] = {
      {one, std::nullopt, "data:image/jpeg;base64,QQ=="},
      {one, "", "data:application/octet-stream;base64,QQ=="},
      {one, "oga", "data:audio/ogg;base64,QQ=="},
      {(dir / "empty.png").string(), std::nullopt, "data:image/png;base64,"},
      {(dir / "noext").string(), std::nullopt, "data:application/octet-stream;base64,aGVsbG8="},
      {(dir / "three.mp3").string(), std::nullopt, "data:audio/mpeg;base64,AP8Q"},
  };
  for (const auto& c : cases) {
    const auto url = read_media_data_url(c.path, c.extension);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, c.url) << c.path;
  }
}

TEST(ReadMediaDataUrl, ReportsWhatTheSystemSaysWhenTheFileCannotBeRead) {
  const auto dir = fresh_dir("data-url-missing");
  EXPECT_EQ(read_media_data_url((dir / "gone.jpg").string(), std::nullopt).error(),
            "Failed to read media file: No such file or directory (os error 2)");
  EXPECT_EQ(read_media_data_url(dir.string(), std::nullopt).error(),
            "Failed to read media file: Is a directory (os error 21)");
  // The path is used as given: not trimmed.
  write_file(dir / "a.jpg", "A");
  EXPECT_FALSE(read_media_data_url(" " + (dir / "a.jpg").string(), std::nullopt));
}

TEST(ReadMediaDataUrlIfUnder, AdmitsUpToTheLimitAndNamesTheSizeOfALargerFile) {
  const auto dir = fresh_dir("data-url-cap");
  struct Case {
    std::uint64_t size;
    std::uint64_t limit;
    std::string outcome;
  };
  const Case cases[] = {
      {0, 0, "answered"},
      {1, 0, "Media file is too large for inline preview: 0.0 MB"},
      {3, 3, "answered"},
      {3, 2, "Media file is too large for inline preview: 0.0 MB"},
      // Exactly halfway rounds to the even digit.
      {1'310'720, 1'000'000, "Media file is too large for inline preview: 1.2 MB"},
      {1'835'008, 1'000'000, "Media file is too large for inline preview: 1.8 MB"},
      {52'428'801, 52'428'800, "Media file is too large for inline preview: 50.0 MB"},
      {52'428'801, 52'428'801, "answered"},
  };
  for (const auto& c : cases) {
    const auto path = dir / fmt::format("f{}.bin", c.size);
    std::filesystem::resize_file((write_file(path, ""), path), c.size);
    EXPECT_EQ(shell::testing::outcome(read_media_data_url_if_under(path.string(), std::nullopt, c.limit)), c.outcome)
        << c.size << " over " << c.limit;
  }
}

TEST(ReadMediaDataUrlIfUnder, DecidesOnTheMetadataBeforeReading) {
  const auto dir = fresh_dir("data-url-unread");
  // A folder has a size but cannot be read: over the limit it is refused on
  // its size alone, within it the read fails.
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  ASSERT_GT(st.st_size, 0);
  EXPECT_EQ(read_media_data_url_if_under(dir.string(), std::nullopt, 0).error(),
            "Media file is too large for inline preview: 0.0 MB");
  EXPECT_EQ(read_media_data_url_if_under(dir.string(), std::nullopt, 1u << 30).error(),
            "Failed to read media file: Is a directory (os error 21)");
  EXPECT_EQ(read_media_data_url_if_under((dir / "gone.jpg").string(), "", 10).error(),
            "Failed to inspect media file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo::media
