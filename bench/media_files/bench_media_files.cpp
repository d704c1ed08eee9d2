// Local files for media items, each against a tool that does the same:
// members recovered from a zip of many entries (first requests, then the
// same requests again, answered from the cache) against `unzip -p` of each;
// a large file copied for the system's player against `cp`; and a download
// from a loopback server (the program's own media streaming server) against
// `curl -o`. Prints each time and the ratio ours / theirs (below 1: faster).
//
//   bench_media_files [--entries N] [--members N] [--copy-mb N] [--download-mb N] [--keep]
//
// Defaults: a zip of 100,000 entries of 4 KiB with 200 of them recovered, a
// 1024 MB copy, a 200 MB download. Build without sanitizers for numbers that
// mean something.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "media/local_media.hpp"
#include "media/media_stream.hpp"
#include "media/native_open.hpp"
#include "media/url_media.hpp"
#include "platform/zip/writer.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::must;
using zarvo::bench::seconds;

struct Options {
  std::size_t entries = 100'000;
  std::size_t members = 200;
  std::uint64_t copy_mb = 1024;
  std::uint64_t download_mb = 200;
  bool keep = false;
};

constexpr const char* kUsage = "bench_media_files [--entries N] [--members N] [--copy-mb N] [--download-mb N] [--keep]";

Options parse(int argc, char** argv) {
  Options o;
  zarvo::bench::read_options(argc, argv, kUsage, [&](const std::string& arg, auto number) {
    if (arg == "--entries")
      o.entries = number();
    else if (arg == "--members")
      o.members = number();
    else if (arg == "--copy-mb")
      o.copy_mb = number();
    else if (arg == "--download-mb")
      o.download_mb = number();
    else if (arg == "--keep")
      o.keep = true;
    else
      return false;
    return true;
  });
  if (o.entries == 0 || o.members == 0 || o.members > o.entries || o.copy_mb == 0 || o.download_mb == 0)
    zarvo::bench::usage_error("sizes and counts must be positive, and no more members than entries", kUsage);
  return o;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937_64& random) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void report(const std::string& what, double ours, const char* tool, double theirs) {
  fmt::print("{:<46} ours {:8.3f} s   {:<9} {:8.3f} s   ratio {:.2f}\n", what, ours, tool, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path work = zarvo::bench::temp_folder("zarvo-bench-media-files");
  // The media folders of the program live in the private temporary folder.
  setenv("TMPDIR", work.c_str(), 1);

  // The zip: members named by number, each of 4 KiB of random (so stored
  // in effect, as photos are) bytes, deflated.
  const fs::path zip = work / "return.zip";
  {
    auto writer = must(zarvo::zip::Writer::create(zip));
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < o.entries; ++i) {
      const auto bytes = random_bytes(4096, random);
      must(writer.add(fmt::format("media/{:06}.jpg", i), bytes, zarvo::zip::Compression::deflate,
                      std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}));
    }
    must(writer.finish());
  }
  std::mt19937_64 pick(9);
  std::vector<std::string> members;
  for (std::size_t i = 0; i < o.members; ++i) members.push_back(fmt::format("media/{:06}.jpg", pick() % o.entries));

  const std::string source = zip.string();
  const auto recover_all = [&] {
    for (const auto& member : members) must(zarvo::media::ensure_local_media_path(std::nullopt, source, member));
  };
  const double first = seconds(recover_all);
  const double repeat = seconds(recover_all);
  const fs::path unzipped = work / "unzipped";
  const double unzip = seconds([&] {
    for (const auto& member : members) zarvo::bench::run_or_die({"unzip", "-p", source, member}, {.output = unzipped});
  });
  fmt::print("zip of {} entries, {} members recovered\n", o.entries, o.members);
  report("first requests", first, "unzip -p", unzip);
  report("the same requests again", repeat, "unzip -p", unzip);

  const fs::path large = work / "large.mov";
  zarvo::bench::write_random_file(large, o.copy_mb << 20, 42);
  const fs::path copied = work / "copied.mov";
  const double cp = seconds([&] { zarvo::bench::run_or_die({"cp", large.string(), copied.string()}); });
  fs::remove(copied);
  const double ours_copy = seconds([&] {
    must(zarvo::media::prepare_media_for_native_open({.local_path = large.string(), .source_name = "clip.MOV"}));
  });
  report(fmt::format("copy of {} MB for the player", o.copy_mb), ours_copy, "cp", cp);

  const fs::path served = work / "download.bin";
  zarvo::bench::write_random_file(served, o.download_mb << 20, 42);
  const std::string url =
      must(zarvo::media::register_media_stream(served.string(), [](std::string_view p) { return std::string(p); }));
  const double curl =
      seconds([&] { zarvo::bench::run_or_die({"curl", "-sSf", "-o", (work / "curled.bin").string(), url}); });
  const double ours_download =
      seconds([&] { must(zarvo::media::cache_url_media_for_native_open(url, std::nullopt, std::nullopt)); });
  report(fmt::format("download of {} MB from 127.0.0.1", o.download_mb), ours_download, "curl -o", curl);

  if (!o.keep) fs::remove_all(work);
  return 0;
}
