#include "shell/files/ffmpeg.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

using testing::fresh_dir;
using testing::write_file;

TEST(FfmpegLookup, OrderOfPlaces) {
  const fs::path base = fresh_dir("ffmpeg-base");
  const fs::path packages = fresh_dir("ffmpeg-packages");
  const fs::path winget = packages / "Microsoft" / "WinGet" / "Packages";
  int probes = 0;
  bool on_path = true;
  FfmpegSearch search{{base},
                      [&] {
                        ++probes;
                        return on_path;
                      },
                      packages};

  // A folder with the program's name is not the program.
  fs::create_directories(base / "resources/ffmpeg/ffmpeg");
  EXPECT_EQ(find_ffmpeg(search), fs::path("ffmpeg"));
  EXPECT_EQ(probes, 1);

  write_file(base / "ffmpeg/ffmpeg", "");
  EXPECT_EQ(find_ffmpeg(search), base / "ffmpeg/ffmpeg");
  fs::remove_all(base / "resources/ffmpeg/ffmpeg");
  write_file(base / "resources/ffmpeg/ffmpeg", "");
  EXPECT_EQ(find_ffmpeg(search), base / "resources/ffmpeg/ffmpeg");
  EXPECT_EQ(probes, 1);  // a copy beside the program starts no child

  fs::remove_all(base);
  on_path = false;
  EXPECT_EQ(find_ffmpeg(search), std::nullopt);

  // Package folders: the name's case does not matter, another package's does.
  fs::create_directories(winget / "Gyan.FFmpeg.Shared_8.1/ffmpeg/bin");
  write_file(winget / "Gyan.FFmpeg.Shared_8.1/ffmpeg/bin/ffmpeg", "");
  EXPECT_EQ(find_ffmpeg(search), std::nullopt);
  fs::create_directories(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg/bin/ffmpeg");  // any entry counts
  EXPECT_EQ(find_ffmpeg(search), winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg/bin/ffmpeg");
  fs::remove_all(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg");
  fs::create_directories(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-7.0-essentials/bin");
  write_file(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-7.0-essentials/bin/ffmpeg", "");
  EXPECT_EQ(find_ffmpeg(search), winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-7.0-essentials/bin/ffmpeg");
  fs::create_directories(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-8.1.2-full_build/bin");
  write_file(winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-8.1.2-full_build/bin/ffmpeg", "");
  EXPECT_EQ(find_ffmpeg(search), winget / "Gyan.FFmpeg_Microsoft.Winget.Source/ffmpeg-8.1.2-full_build/bin/ffmpeg");

  search.package_root.reset();
  EXPECT_EQ(find_ffmpeg(search), std::nullopt);
}

TEST(FfmpegLookup, PathProbeWantsExitCodeZero) {
  const fs::path bin = fresh_dir("ffmpeg-bin");
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", bin.c_str(), 1);
  EXPECT_FALSE(ffmpeg_on_path_works());
  write_file(bin / "ffmpeg", "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  EXPECT_TRUE(ffmpeg_on_path_works());
  write_file(bin / "ffmpeg", "#!/bin/sh\nexit 1\n");
  EXPECT_FALSE(ffmpeg_on_path_works());
  setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace zarvo::shell
