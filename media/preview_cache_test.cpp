#include "media/preview_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "shell/test_support.hpp"

namespace zarvo::media {
namespace {

TEST(CacheTextHash, MultipliesBy131AndWraps) {
  EXPECT_EQ(cache_text_hash(""), 0u);
  EXPECT_EQ(cache_text_hash("abc"), 0x1998f2u);
  EXPECT_EQ(fmt::format("{:x}", cache_text_hash("abc")), "1998f2");
  // Worked out by hand modulo 2^64: ten 0xff bytes overflow.
  std::uint64_t h = 0;
  for (int i = 0; i < 10; ++i) h = h * 131u + 0xffu;
  EXPECT_EQ(cache_text_hash(std::string(10, '\xff')), h);
  EXPECT_EQ(cache_file_name("a", 0, "jpg"), "a-0.jpg");
}

TEST(CacheStems, SafeStemsAreAsciiAndLocalStemsStayAsTheyAre) {
  struct Case {
    std::string_view text;
    std::string_view safe;
    std::string_view local;
  };
  const Case cases[] = {
      {"C:\\Photos\\IMG 0001.HEIC", "IMG_0001", "IMG 0001"},
      {"http://127.0.0.1:8080/media/3f/clip%20one.mov?x=1", "clip_20one", "clip%20one"},
      {"report.final.pdf", "report_final", "report.final"},
      {"/cases/photos/", "media", "photos"},
      {"C:\\cases\\", "media", "cases"},
      {"/r/.profile", "_profile", ".profile"},
      {"/r/Bild \xc3\xa4.png", "Bild__", "Bild \xc3\xa4"},
      {"", "media", "media"},
      {"/r/..", "media", "media"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_stem(c.text), c.safe) << c.text;
    EXPECT_EQ(cache_file_stem(c.text, false), c.local) << c.text;
    EXPECT_EQ(cache_file_stem(c.text, true), c.safe) << c.text;
  }
}

TEST(MediaCacheKey, UsesTheWholeSecondsOfTheModifiedTimeOrZero) {
  const fs::path dir = shell::testing::fresh_dir("cache-key");
  const fs::path file = dir / "a.png";
  shell::testing::write_file(file, "x");
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(media_cache_key(file.string(), "t"), cache_text_hash(file.string() + "|1700000000|t"));
  const std::string missing = (dir / "none.png").string();
  EXPECT_EQ(media_cache_key(missing, "t"), cache_text_hash(missing + "|0|t"));
}

TEST(CacheHit, AnyEntryIsAHitAndOnlyItsModifiedTimeMoves) {
  const fs::path dir = shell::testing::fresh_dir("cache-hit");
  const fs::path empty = dir / "e-1.jpg";
  shell::testing::write_file(empty, "");
  const timespec old_times[2] = {{1000, 0}, {2000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, empty.c_str(), old_times, 0), 0);
  EXPECT_TRUE(cache_hit(empty));
  struct stat st{};
  ASSERT_EQ(::stat(empty.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_GT(st.st_mtim.tv_sec, 2000);
  EXPECT_FALSE(cache_hit(dir / "none.jpg"));
}

TEST(CallTemporaryPath, EachCallHasItsOwnNameWithPartAndTheExtensionLast) {
  const fs::path cache = "/c/IMG 0001-1998f2.jpg";
  const fs::path first = call_temporary_path(cache);
  const fs::path second = call_temporary_path(cache);
  EXPECT_NE(first, second);
  for (const fs::path& p : {first, second}) {
    EXPECT_EQ(p.parent_path(), cache.parent_path());
    EXPECT_TRUE(p.filename().string().starts_with("IMG 0001-1998f2.")) << p;
    EXPECT_TRUE(p.filename().string().ends_with(".part.jpg")) << p;
  }
}

std::string repeat_piece(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FfmpegDiagnostics, TrimsCutsAndJoinsByTheRule) {
  const std::string long_err(900, 'e');
  const std::string long_out(900, 'o');
  struct Case {
    std::string err;
    std::string out;
    Diagnostics rule;
    std::string want;
  };
  const Case cases[] = {
      {"", "", Diagnostics::errors_only, "No ffmpeg diagnostic output was captured."},
      {" \n", "ignored", Diagnostics::errors_only, "No ffmpeg diagnostic output was captured."},
      {"\n bad \n", "", Diagnostics::errors_only, "bad"},
      {long_err, "", Diagnostics::errors_only, std::string(800, 'e')},
      // 800 characters, not bytes: each "ä" is two bytes.
      {std::string(500, 'x') + repeat_piece("\xc3\xa4", 400), "", Diagnostics::errors_only,
       std::string(500, 'x') + repeat_piece("\xc3\xa4", 300)},
      {"bad\xff", "", Diagnostics::errors_only, "bad\xef\xbf\xbd"},
      {"err", "out", Diagnostics::errors_and_output, "err\nout"},
      {"", " out ", Diagnostics::errors_and_output, "out"},
      {long_err, long_out, Diagnostics::errors_and_output, long_err + "\n" + std::string(299, 'o')},
      {"", "", Diagnostics::errors_and_output, "No ffmpeg diagnostic output was captured."},
  };
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_diagnostics(c.err, c.out, c.rule), c.want) << c.err.substr(0, 20);
}

}  // namespace
}  // namespace zarvo::media
