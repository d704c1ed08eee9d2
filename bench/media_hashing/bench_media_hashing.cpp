// Hashing a media store's items against the coreutils digest tools on the
// same files: large files with all three digests against md5sum, sha1sum and
// sha256sum (each alone and the three together), many small files with
// SHA-256 against `find ... -exec sha256sum {} +`, and the members of a zip
// against `unzip -p ... | sha256sum`. Every run is timed with the files in
// the page cache. Prints each time and the ratio ours / theirs (below 1:
// faster).
//
//   bench_media_hashing [--files N] [--file-mb N] [--small N] [--members N] [--keep]
//
// Defaults: 20 files of 100 MB, 10,000 files of 4 KiB, a zip of 2,000
// members of 64 KiB. Build without sanitizers for numbers that mean something.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "media/media_hashing.hpp"
#include "platform/json/json.hpp"
#include "platform/zip/writer.hpp"
#include "stores/sqlite/connection.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::must;
using zarvo::bench::run_or_die;
using zarvo::bench::seconds;
using zarvo::bench::write_random_file;
namespace media = zarvo::media;
namespace sqlite = zarvo::stores::sqlite;

struct Options {
  std::size_t files = 20;
  std::uint64_t file_mb = 100;
  std::size_t small = 10'000;
  std::size_t members = 2'000;
  bool keep = false;
};

constexpr const char* kUsage = "bench_media_hashing [--files N] [--file-mb N] [--small N] [--members N] [--keep]";

Options parse(int argc, char** argv) {
  Options o;
  zarvo::bench::read_options(argc, argv, kUsage, [&](const std::string& arg, auto number) {
    if (arg == "--files")
      o.files = number();
    else if (arg == "--file-mb")
      o.file_mb = number();
    else if (arg == "--small")
      o.small = number();
    else if (arg == "--members")
      o.members = number();
    else if (arg == "--keep")
      o.keep = true;
    else
      return false;
    return true;
  });
  if (o.files == 0 || o.file_mb == 0 || o.small == 0 || o.members == 0)
    zarvo::bench::usage_error("sizes and counts must be positive", kUsage);
  return o;
}

template <class T>
T must(sqlite::Result<T> result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error().message);
    std::exit(1);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A media store with one image item per payload.
std::string media_store(const fs::path& path, const std::vector<zarvo::json>& payloads) {
  sqlite::Connection db = must(sqlite::Connection::open(path.string(), sqlite::kReadWrite | sqlite::kCreate));
  must(
      db.execute("CREATE TABLE media_items (row_id INTEGER PRIMARY KEY, media_id TEXT NOT NULL, kind TEXT NOT NULL, "
                 "payload TEXT NOT NULL); BEGIN"));
  sqlite::Statement insert =
      must(db.prepare("INSERT INTO media_items(media_id, kind, payload) VALUES (?, 'image', ?)"));
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const std::string id = fmt::format("m{}", i);
    const std::string payload = zarvo::json_text(payloads[i]);
    must(insert.bind_all({id, payload}));
    must(insert.run());
  }
  must(db.execute("COMMIT"));
  return path.string();
}

// Every item hashed again, with no progress events.
void hash_store(const std::string& store, media::HashSelection selection, std::uint64_t items) {
  media::HashProgressTarget progress;
  const media::MediaHashSummary summary = must(media::hash_media_items(store, "all", selection, true, progress));
  if (summary.hashed != items) {
    fmt::print(stderr, "{} of {} items hashed\n", summary.hashed, items);
    std::exit(1);
  }
}

void report(const std::string& what, double ours, const std::string& tool, double theirs) {
  fmt::print("{:<40} ours {:8.3f} s   {:<30} {:8.3f} s   ratio {:.2f}\n", what, ours, tool, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path work = zarvo::bench::temp_folder("zarvo-bench-media-hashing");
  setenv("TMPDIR", work.c_str(), 1);
  const media::HashSelection all{.md5 = true, .sha1 = true, .sha256 = true};
  const media::HashSelection sha256{.sha256 = true};

  // Large files, all three digests.
  std::vector<std::string> large;
  std::vector<zarvo::json> large_items;
  fs::create_directories(work / "large");
  for (std::size_t i = 0; i < o.files; ++i) {
    large.push_back((work / "large" / fmt::format("video{:02}.mp4", i)).string());
    write_random_file(large.back(), o.file_mb << 20, i + 1);
    large_items.push_back({{"local_path", large.back()}});
  }
  const std::string large_store = media_store(work / "large.sqlite", large_items);
  const auto tool_over = [&](std::string tool) {
    std::vector<std::string> argv{std::move(tool)};
    argv.insert(argv.end(), large.begin(), large.end());
    return seconds([&] { run_or_die(argv); });
  };
  tool_over("sha256sum");  // the files into the page cache
  const double md5sum = tool_over("md5sum");
  const double sha1sum = tool_over("sha1sum");
  const double sha256sum = tool_over("sha256sum");
  const double ours_large = seconds([&] { hash_store(large_store, all, o.files); });
  fmt::print("{} files of {} MB, MD5, SHA-1 and SHA-256\n", o.files, o.file_mb);
  report("all three digests", ours_large, "md5sum", md5sum);
  report("", ours_large, "sha1sum", sha1sum);
  report("", ours_large, "sha256sum", sha256sum);
  report("", ours_large, "the three together", md5sum + sha1sum + sha256sum);
  fs::remove_all(work / "large");

  // Many small files, SHA-256.
  std::vector<zarvo::json> small_items;
  fs::create_directories(work / "small");
  for (std::size_t i = 0; i < o.small; ++i) {
    const fs::path path = work / "small" / fmt::format("IMG_{:05}.jpg", i);
    write_random_file(path, 4096, 1000 + i);
    small_items.push_back({{"local_path", path.string()}});
  }
  const std::string small_store = media_store(work / "small.sqlite", small_items);
  const std::vector<std::string> find{"find", (work / "small").string(), "-type", "f", "-exec", "sha256sum", "{}", "+"};
  run_or_die(find);
  const double find_time = seconds([&] { run_or_die(find); });
  const double ours_small = seconds([&] { hash_store(small_store, sha256, o.small); });
  fmt::print("{} files of 4 KiB, SHA-256\n", o.small);
  report("each file's digest", ours_small, "find -exec sha256sum {} +", find_time);

  // The members of a zip, SHA-256.
  const fs::path zip = work / "return.zip";
  std::vector<zarvo::json> member_items;
  {
    auto writer = must(zarvo::zip::Writer::create(zip));
    std::mt19937_64 random(7);
    std::vector<std::uint8_t> bytes(64 << 10);
    for (std::size_t i = 0; i < o.members; ++i) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      const std::string name = fmt::format("media/{:05}.jpg", i);
      auto added = writer.add(name, bytes, zarvo::zip::Compression::deflate,
                              std::chrono::sys_days{std::chrono::year{2024} / 5 / 1});
      if (!added) {
        fmt::print(stderr, "{}\n", added.error());
        return 1;
      }
      member_items.push_back({{"archive_source", zip.string()}, {"archive_member", name}});
    }
    if (auto finished = writer.finish(); !finished) {
      fmt::print(stderr, "{}\n", finished.error());
      return 1;
    }
  }
  const std::string member_store = media_store(work / "members.sqlite", member_items);
  // The zip's path goes to the shell as an argument, never into its script.
  const std::vector<std::string> unzip{"sh", "-c", "unzip -p \"$1\" | sha256sum", "sh", zip.string()};
  run_or_die(unzip);
  const double unzip_time = seconds([&] { run_or_die(unzip); });
  const double ours_members = seconds([&] { hash_store(member_store, sha256, o.members); });
  fmt::print("a zip of {} members of 64 KiB, SHA-256\n", o.members);
  report("each member's digest", ours_members, "unzip -p | sha256sum", unzip_time);

  if (!o.keep) fs::remove_all(work);
  return 0;
}
