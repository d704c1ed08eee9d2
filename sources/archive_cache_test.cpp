#include "sources/archive_cache.hpp"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <sys/stat.h>
#include <thread>

#include "platform/zip/test_fixtures.hpp"
#include "platform/zip/writer.hpp"

namespace zarvo::sources {
namespace {

using zip::testing::Bytes;
using zip::testing::TempDir;

// A fixed modification time in the archive keeps two archives with names of
// the same length the same length too.
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, Bytes>>& members) {
  auto writer = zip::Writer::create(path);
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [name, content] : members) {
    ASSERT_TRUE(
        writer->add(name, content, zip::Compression::deflate, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}));
  }
  ASSERT_TRUE(writer->finish());
}

void set_mtime(const std::filesystem::path& path, struct timespec when) {
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec mtime_of(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Copies of one parse share its member index, so the address of its first
// record tells parses apart.
const zip::Entry* index_of(const SharedArchive& archive) { return archive.entries().data(); }

Bytes read_member(const SharedArchive& archive, std::string_view name) {
  auto reader = archive.open_by_name(name);
  if (!reader) return {};
  auto bytes = zip::testing::read_all(*reader);
  return bytes ? *bytes : Bytes{};
}

TEST(ArchiveIndexCache, ParsesOncePerLengthAndModificationTime) {
  TempDir dir;
  const auto path = dir / "return.zip";
  write_zip(path, {{"one.txt", zip::testing::to_bytes("first")}});
  const auto original_time = mtime_of(path);
  ArchiveIndexCache cache;
  auto first = cache.open(path);
  ASSERT_TRUE(first) << first.error();
  auto second = cache.open(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(index_of(*first), index_of(*second));

  // Same length and time: the cached index is taken without looking inside.
  write_zip(path, {{"two.txt", zip::testing::to_bytes("other")}});
  set_mtime(path, original_time);
  auto same = cache.open(path);
  ASSERT_TRUE(same);
  EXPECT_EQ(index_of(*same), index_of(*first));
  EXPECT_EQ(same->entries()[0].name, "one.txt");

  // Another modification time: parsed again.
  set_mtime(path, {original_time.tv_sec + 10, original_time.tv_nsec});
  auto retimed = cache.open(path);
  ASSERT_TRUE(retimed);
  EXPECT_NE(index_of(*retimed), index_of(*first));
  EXPECT_EQ(retimed->entries()[0].name, "two.txt");

  // Another length, whatever the time: parsed again.
  write_zip(path, {{"two.txt", zip::testing::to_bytes("other")}, {"three.txt", {}}});
  set_mtime(path, {original_time.tv_sec + 10, original_time.tv_nsec});
  auto longer = cache.open(path);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->entries().size(), 2u);
  // Copies from before the rewrite keep their own index.
  EXPECT_EQ(first->entries()[0].name, "one.txt");
}

TEST(ArchiveIndexCache, KeepsTheFourMostRecentlyUsed) {
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(dir / ("r" + std::to_string(i) + ".zip"));
    write_zip(paths.back(), {{"m.txt", zip::testing::to_bytes("archive " + std::to_string(i))}});
  }
  ArchiveIndexCache cache;
  std::vector<SharedArchive> held;
  for (int i = 0; i < 4; ++i) held.push_back(*cache.open(paths[i]));
  // r0 becomes the most recently used, so r1 is the one a fifth archive drops.
  EXPECT_EQ(index_of(*cache.open(paths[0])), index_of(held[0]));
  ASSERT_TRUE(cache.open(paths[4]));
  EXPECT_EQ(index_of(*cache.open(paths[0])), index_of(held[0]));
  EXPECT_EQ(index_of(*cache.open(paths[2])), index_of(held[2]));
  auto reopened = cache.open(paths[1]);
  ASSERT_TRUE(reopened);
  EXPECT_NE(index_of(*reopened), index_of(held[1]));
  // The dropped archive's copies still read.
  EXPECT_EQ(read_member(held[1], "m.txt"), zip::testing::to_bytes("archive 1"));
  EXPECT_EQ(read_member(*reopened, "m.txt"), zip::testing::to_bytes("archive 1"));
}

TEST(ArchiveIndexCache, ConcurrentOpensOfANewArchiveParseOnce) {
  TempDir dir;
  const auto path = dir / "busy.zip";
  std::vector<std::pair<std::string, Bytes>> members;
  for (int i = 0; i < 16; ++i) members.emplace_back("m" + std::to_string(i), zip::testing::text_content(50000, 60 + i));
  write_zip(path, members);

  ArchiveIndexCache cache;
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const zip::Entry*> seen(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      auto archive = cache.open(path);
      if (!archive) {
        ++wrong;
        return;
      }
      seen[t] = index_of(*archive);
      // Each copy reads different members while the others read theirs.
      for (int k = 0; k < 16; ++k) {
        const auto& [name, content] = members[(k + t) % members.size()];
        if (read_member(*archive, name) != content) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(ArchiveIndexCache, FailuresAndWhatTheyLeaveInTheCache) {
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir / ("r" + std::to_string(i) + ".zip"));
    write_zip(paths.back(), {{"m.txt", {}}});
  }
  const auto missing = dir / "missing.zip";
  const auto not_zip = dir / "notes.zip";
  zip::testing::write_file(not_zip, zip::testing::to_bytes("just some text"));

  ArchiveIndexCache cache;
  EXPECT_EQ(cache.open(missing).error(),
            "Failed opening archive " + missing.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(cache.open(dir.path()).error(),
            "Failed opening archive " + dir.path().string() + ": Is a directory (os error 21)");

  // A path that cannot be read adds no entry: four archives stay cached.
  std::vector<SharedArchive> held;
  for (const auto& p : paths) held.push_back(*cache.open(p));
  ASSERT_FALSE(cache.open(missing));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(index_of(*cache.open(paths[i])), index_of(held[i])) << i;

  // A file that does not parse leaves an empty entry, which takes a place...
  EXPECT_EQ(cache.open(not_zip).error(), "Invalid archive " + not_zip.string() +
                                             ": invalid Zip archive: could not find the end of the central directory");
  EXPECT_NE(index_of(*cache.open(paths[0])), index_of(held[0])) << "the least recently used was dropped";
  // ...and is tried again once the file is a zip.
  write_zip(not_zip, {{"now.txt", zip::testing::to_bytes("a zip now")}});
  auto fixed = cache.open(not_zip);
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_EQ(read_member(*fixed, "now.txt"), zip::testing::to_bytes("a zip now"));
}

TEST(ArchiveIndexCache, SpellingsOfOnePathShareAnEntry) {
  TempDir dir;
  std::filesystem::create_directories(dir / "returns");
  const auto path = dir / "returns" / "r.zip";
  write_zip(path, {{"m.txt", {}}});
  ArchiveIndexCache cache;
  auto plain = cache.open(path);
  ASSERT_TRUE(plain);
  for (const std::string& spelling :
       {dir.path().string() + "//returns/r.zip", dir.path().string() + "/./returns/r.zip"}) {
    auto other = cache.open(spelling);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(index_of(*other), index_of(*plain)) << spelling;
  }
}

TEST(OpenSharedArchive, OneCacheForTheProcess) {
  TempDir dir;
  const auto path = dir / "r.zip";
  write_zip(path, {{"m.txt", zip::testing::to_bytes("x")}});
  auto a = open_shared_archive(path);
  auto b = open_shared_archive(path);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(index_of(*a), index_of(*b));
}

}  // namespace
}  // namespace zarvo::sources
