// The preview commands' bodies against ffmpeg run directly with the same
// argument lists on the same files, and cache hits against stat(2):
//   - N picture thumbnails (N copies of one PNG, each its own cache entry),
//     then the same N runs of ffmpeg into files of our own;
//   - one playback copy of an S-second video with sound, then the same
//     transcode run directly;
//   - H cache hits over those thumbnails against H stat calls of the same
//     cache files.
//
//   bench_previews [thumbnails] [seconds of video] [hits]   (100, 60, 10000)
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/previews.hpp"

// Times the preview functions in this process and then a child ffmpeg on the same inputs, and
// prints the seconds of both and their ratio. main first makes the inputs with ffmpeg's built-in
// test sources, outside the timed stretches, under one temporary root that TMPDIR and
// ZARVO_TEST_DATA_ROOT also point into. The order of the passes matters: the thumbnail pass is
// timed and also fills cache_files, which the later hit pass checks its answers against and calls
// stat on. A failed ffmpeg run or preview call ends the program with status 1, so no ratio is
// printed for that pass.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zarvo::media::ImagePreviewKind;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs ffmpeg from PATH with `args`, its output to /dev/null, and waits.
void run_ffmpeg(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which outlive the spawn call; the cast is needed only
  // because the argv parameter is an array of non-const char pointers.
  std::vector<char*> argv{const_cast<char*>("ffmpeg")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // ffmpeg reads key presses from standard input, so an empty one keeps it from taking the
  // terminal's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order of the tests matters: pid is waited for only after a successful spawn, and the exit
  // code is read only once WIFEXITED holds, so a child killed by a signal also counts as failed.
  if (failed != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "ffmpeg {} failed\n", args.back());
    std::exit(1);
  }
}

// Unwraps a preview result, or prints its error and exits, so a failed call can't be timed as a
// fast one.
std::string made(const std::expected<std::string, std::string>& result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error());
    std::exit(1);
  }
  return *result;
}

// A ratio above 1 means ours took longer: 3 s against 2 s prints 1.500.
void print_ratio(std::string_view what, double ours, double reference) {
  fmt::print("{}: ours {:.3f} s, reference {:.3f} s, ratio {:.3f}\n", what, ours, reference, ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const int thumbnails = argc > 1 ? std::atoi(argv[1]) : 100;
  const int video_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int hits = argc > 3 ? std::atoi(argv[3]) : 10000;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/bench-previews-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path src = root / "src", direct = root / "direct";
  fs::create_directories(src);
  fs::create_directories(direct);
  fs::create_directories(root / "tmp");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("ZARVO_TEST_DATA_ROOT", (root / "data").c_str(), 1);

  const fs::path picture = src / "picture-0.png";
  run_ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc=size=4032x3024:rate=1", "-frames:v", "1", picture.string()});
  std::vector<fs::path> pictures{picture};
  // Starts at 1 because picture-0 is already in the list: 100 thumbnails take 99 copies.
  for (int i = 1; i < thumbnails; ++i) {
    pictures.push_back(src / fmt::format("picture-{}.png", i));
    fs::copy_file(picture, pictures.back());
  }
  const fs::path video = src / "video.mkv";
  run_ffmpeg({"-y", "-f", "lavfi", "-i", fmt::format("testsrc=size=1280x720:rate=30:duration={}", video_seconds), "-f",
              "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", video_seconds), "-c:v", "mpeg4", "-q:v", "5",
              "-c:a", "mp2", video.string()});

  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> cache_files;
  for (const fs::path& p : pictures)
    cache_files.push_back(made(make_image_preview(p.string(), ImagePreviewKind::thumbnail)));
  const double ours_thumbs = seconds_since(start);
  start = std::chrono::steady_clock::now();
  // One ffmpeg at a time. The scale gives width 640 and an even height in proportion, so 4032x3024
  // becomes 640x480.
  for (std::size_t i = 0; i < pictures.size(); ++i)
    run_ffmpeg({"-y", "-protocol_whitelist", "file", "-i", "file:" + pictures[i].string(), "-frames:v", "1", "-update",
                "1", "-filter_complex", "scale=640:-2:force_original_aspect_ratio=decrease", "-q:v", "3",
                (direct / fmt::format("t{}.jpg", i)).string()});
  print_ratio(fmt::format("{} thumbnails", thumbnails), ours_thumbs, seconds_since(start));

  start = std::chrono::steady_clock::now();
  made(zarvo::media::make_playback_copy(video.string()));
  const double ours_copy = seconds_since(start);
  start = std::chrono::steady_clock::now();
  // The question marks make each stream optional, and the scale rounds odd sides down to even
  // ones, as yuv420p with libx264 needs; 1280x720 stays as it is.
  run_ffmpeg({"-y",
              "-protocol_whitelist",
              "file",
              "-i",
              "file:" + video.string(),
              "-map",
              "0:v:0?",
              "-map",
              "0:a:0?",
              "-vf",
              "scale=trunc(iw/2)*2:trunc(ih/2)*2",
              "-c:v",
              "libx264",
              "-preset",
              "veryfast",
              "-profile:v",
              "baseline",
              "-level",
              "3.1",
              "-x264-params",
              "bframes=0",
              "-pix_fmt",
              "yuv420p",
              "-crf",
              "23",
              "-movflags",
              "+faststart",
              "-c:a",
              "aac",
              "-b:a",
              "128k",
              (direct / "copy.mp4").string()});
  print_ratio(fmt::format("{}-second playback copy", video_seconds), ours_copy, seconds_since(start));

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < hits; ++i) {
    const std::size_t n = static_cast<std::size_t>(i) % pictures.size();
    // A hit must name the same file as the first pass did; any other path ends the run. With 100
    // pictures and 10000 hits, each picture is asked for 100 times.
    if (made(make_image_preview(pictures[n].string(), ImagePreviewKind::thumbnail)) != cache_files[n]) return 1;
  }
  const double ours_hits = seconds_since(start);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < hits; ++i) {
    struct stat st{};
    if (::stat(cache_files[static_cast<std::size_t>(i) % cache_files.size()].c_str(), &st) != 0) return 1;
  }
  print_ratio(fmt::format("{} cache hits against stat", hits), ours_hits, seconds_since(start));

  fs::remove_all(root);
  return 0;
}
