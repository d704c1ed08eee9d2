#include "support/process_memory.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "shell/test_support.hpp"

namespace zarvo::support {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::write_file;

struct FakeProcess {
  int pid;
  int parent;
  int uid;
  std::string exe;  // empty: no readable exe link
  std::uint64_t rss_kib;
  std::uint64_t private_clean_kib;
  std::uint64_t private_dirty_kib;
  std::uint64_t ticks;  // utime + stime, split between the two
};

void add_process(const fs::path& root, const FakeProcess& p) {
  const fs::path dir = root / std::to_string(p.pid);
  fs::create_directories(dir);
  // A name with ") " in it must not shift the fields that follow.
  write_file(dir / "stat", fmt::format("{} (we) ird name) S {} 1 1 0 -1 4194560 1 0 0 0 {} {} 0 0 20 0 1 0 5 0 0\n",
                                       p.pid, p.parent, p.ticks / 2, p.ticks - p.ticks / 2));
  write_file(dir / "status", fmt::format("Name:\tweird\nUid:\t{}\t{}\t{}\t{}\nVmRSS:\t  {} kB\n", p.uid, p.uid, p.uid,
                                         p.uid, p.rss_kib));
  write_file(dir / "smaps_rollup", fmt::format("00400000-7fff [rollup]\nRss: 1 kB\nPrivate_Clean:  {} kB\n"
                                               "Private_Dirty:  {} kB\n",
                                               p.private_clean_kib, p.private_dirty_kib));
  if (!p.exe.empty()) fs::create_symlink(p.exe, dir / "exe");
}

TEST(ProcessMemory, OneProcessIsABareObjectWithItsMembersInOrder) {
  const fs::path root = fresh_dir("proc-one");
  const long tick = ::sysconf(_SC_CLK_TCK);
  // 1.5 MiB rounds to 2 and 2.5 MiB to 2 as well: halves go to the even number.
  add_process(root,
              {100, 1, 1000, "/opt/zarvo/zarvo (deleted)", 1536, 2000, 560, static_cast<std::uint64_t>(tick * 3 / 2)});
  write_file(root / "self", "not a process folder");
  const auto snapshot = sample_process_memory_at(root, 100);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(*snapshot, R"({"processName":"zarvo","id":100,"workingSetMb":2,"privateMb":2,"cpu":1.5})");
}

TEST(ProcessMemory, DescendantsOfTheSameUserLargestFirst) {
  const fs::path root = fresh_dir("proc-tree");
  const long tick = ::sysconf(_SC_CLK_TCK);
  add_process(root, {1, 0, 0, "/sbin/init", 9000, 0, 0, 0});
  add_process(root, {100, 1, 1000, "/opt/zarvo/zarvo", 3072, 0, 0, static_cast<std::uint64_t>(tick * 2)});
  add_process(root, {101, 100, 1000, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess", 5120, 0, 0, 0});
  add_process(root, {102, 101, 1000, "", 1024, 0, 0, 0});             // a grandchild without an exe link
  add_process(root, {103, 100, 0, "/usr/bin/sudo", 8000, 0, 0, 0});   // another user's
  add_process(root, {104, 1, 1000, "/usr/bin/bash", 7000, 0, 0, 0});  // not ours
  const auto snapshot = sample_process_memory_at(root, 100);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(*snapshot, R"([{"processName":"WebKitWebProcess","id":101,"workingSetMb":5,"privateMb":0,"cpu":0},)"
                       R"({"processName":"zarvo","id":100,"workingSetMb":3,"privateMb":0,"cpu":2},)"
                       R"({"processName":"we) ird name","id":102,"workingSetMb":1,"privateMb":0,"cpu":0}])");
}

TEST(ProcessMemory, NoneAndUnreadable) {
  const fs::path root = fresh_dir("proc-none");
  add_process(root, {1, 0, 0, "/sbin/init", 9000, 0, 0, 0});
  EXPECT_EQ(sample_process_memory_at(root, 100), "[]");
  const auto missing = sample_process_memory_at(root / "gone", 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to sample process memory: ")) << missing.error();
}

TEST(ProcessMemory, TheRealProcNamesThisProgram) {
  const auto snapshot = sample_process_memory();
  ASSERT_TRUE(snapshot) << snapshot.error();
  const json value = json::parse(*snapshot);
  const json& me = value.is_array() ? value[0] : value;
  EXPECT_EQ(me["id"], ::getpid());
  EXPECT_EQ(me["processName"], fs::read_symlink("/proc/self/exe").filename().string());
  EXPECT_GT(me["workingSetMb"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace zarvo::support
