/*
 * Walks real zips, written to fresh folders, through the nested-archive functions and checks both
 * what is read and which files appear in the kept folder. That folder is shared by the tests, so
 * they list its names beforehand and count only what was added. The first group uses sound chains,
 * a changed parent, a wrong checksum and several threads. The second builds zips with a wrong
 * entry count or with directory offsets that miss the local headers, then checks that repairs
 * touch kept copies and leave the source bytes alone. The last group checks the size budget with
 * sparse files.
 */
#include "sources/nested_archives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "shell/test_support.hpp"
#include "sources/archive_sources.hpp"
#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

using shell::testing::fresh_dir;
using testing::as_text;
using testing::Bytes;
using testing::zip_bytes;
using zip::testing::read_file;
using zip::testing::to_bytes;
using zip::testing::write_file;

// Gives the error text in place of the content when opening or reading fails, so a failed
// comparison prints the reason.
std::string read_text(const SharedArchive& archive, std::string_view name) {
  auto reader = archive.open_by_name(name);
  if (!reader) return reader.error();
  auto bytes = zip::testing::read_all(*reader);
  return bytes ? std::string(bytes->begin(), bytes->end()) : bytes.error();
}

std::set<std::string> kept_names() {
  const auto names = testing::names_in(nested_archives_dir());
  return {names.begin(), names.end()};
}

// Compares names only: a file replaced under its old name does not show here, nor does one that
// was removed. Tests that care about replacement compare inode numbers or sizes as well.
std::set<std::string> added_since(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const auto& name : kept_names()) {
    if (!before.contains(name)) added.insert(name);
  }
  return added;
}

struct stat stat_of(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st;
}

// outer.zip holds a/inner.zip, which holds deeper.zip, which holds x.txt.
fs::path write_chain(const fs::path& dir, const std::string& text) {
  // Built from the inside out, because the finished bytes of each zip become a member of the next
  // one.
  const Bytes deeper = zip_bytes({{"x.txt", to_bytes(text)}});
  const Bytes inner = zip_bytes({{"deeper.zip", deeper}, {"other.txt", to_bytes("o")}});
  testing::write_zip(dir / "outer.zip", {{"a/inner.zip", inner}});
  return dir / "outer.zip";
}

TEST(NestedArchives, KeepsEachLevelOnceAndReusesIt) {
  const fs::path outer = write_chain(fresh_dir("chain"), "deep");
  const std::vector<std::string> parts = {outer.string(), "a/inner.zip", "deeper.zip"};
  // Listed before the first walk, since other tests may already have left files in the same
  // folder.
  const auto before = kept_names();

  auto first = extract_nested_archive(parts);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_text(*first, "x.txt"), "deep");
  // The second name is derived from the first kept file, not from outer.zip: each level's parent
  // is the kept copy above it.
  const fs::path inner = nested_archive_path(outer, "a/inner.zip").value();
  const fs::path deeper = nested_archive_path(inner, "deeper.zip").value();
  EXPECT_EQ(added_since(before), (std::set<std::string>{inner.filename(), deeper.filename()}));

  // Used long ago: the next walk copies nothing and marks both as used now.
  shell::testing::age_file(inner, 3600);
  shell::testing::age_file(deeper, 3600);
  // Refreshing a kept level does not rename the level below it.
  EXPECT_EQ(nested_archive_path(inner, "deeper.zip").value(), deeper);
  // A level copied again would keep its name and so escape the name count, but a new file put in
  // its place would have another inode number.
  const auto inner_inode = stat_of(inner).st_ino;
  const auto deeper_inode = stat_of(deeper).st_ino;
  auto second = extract_nested_archive(parts);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_text(*second, "x.txt"), "deep");
  EXPECT_EQ(added_since(before).size(), 2u);
  EXPECT_EQ(stat_of(inner).st_ino, inner_inode);
  EXPECT_EQ(stat_of(deeper).st_ino, deeper_inode);
  // The files were aged by 3600 seconds, so a modification time within the last 60 can only come
  // from the second walk. The minute leaves room for a slow run.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  EXPECT_GE(stat_of(inner).st_mtim.tv_sec, now - 60);
  EXPECT_GE(stat_of(deeper).st_mtim.tv_sec, now - 60);

  // Walked again at once, the innermost zip comes from the index cache
  // without being parsed again.
  auto third = extract_nested_archive(parts);
  ASSERT_TRUE(third);
  // Equal addresses mean that both results share one parsed directory, not two equal ones.
  // `second` is still alive here, so its storage cannot have been freed and handed out again.
  EXPECT_EQ(third->entries().data(), second->entries().data());
}

TEST(NestedArchives, AChangedParentGetsNewKeptFiles) {
  const fs::path dir = fresh_dir("changed");
  const fs::path outer = write_chain(dir, "first");
  const std::vector<std::string> parts = {outer.string(), "a/inner.zip", "deeper.zip"};
  const auto before = kept_names();
  ASSERT_TRUE(extract_nested_archive(parts));
  // The longer text changes the outer zip's length as well as its time, so the new kept name does
  // not depend on how finely the file system records times.
  write_chain(dir, "second, and longer");
  // A new name for the inner zip also changes the parent path from which the deeper one is named.
  // Both levels are therefore copied again, which makes 2 + 2 = 4 added files.
  auto again = extract_nested_archive(parts);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(*again, "x.txt"), "second, and longer");
  // The old copies stay until the budget asks for room.
  EXPECT_EQ(added_since(before).size(), 4u);
}

TEST(NestedArchives, KeepsANestedZipWhoseChecksumDoesNotMatch) {
  const fs::path dir = fresh_dir("checksum");
  zip::testing::RawMember inner = zip::testing::stored_member("inner.zip", zip_bytes({{"y.txt", to_bytes("y")}}));
  // Flipping eight bits makes the recorded checksum differ from the right one whatever its value
  // was. The nested zip's own bytes stay intact, so it can still be opened once it has been copied
  // out.
  inner.crc ^= 0xFF;
  write_file(dir / "outer.zip", zip::testing::build_zip({inner}).bytes);
  auto opened = extract_nested_archive(std::vector<std::string>{(dir / "outer.zip").string(), "inner.zip"});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(read_text(*opened, "y.txt"), "y");
}

TEST(NestedArchives, ReportsWhatIsMissing) {
  const fs::path outer = write_chain(fresh_dir("missing"), "x");
  EXPECT_EQ(extract_nested_archive({}).error(), "Invalid archive source");
  EXPECT_EQ(extract_nested_archive(std::vector<std::string>{outer.string(), "b.zip"}).error(),
            "Nested archive b.zip not found: Archive member b.zip not found");
  // The folder exists and only the file is missing, which fixes the system's reason. Only the
  // start of the message is compared, so text after that reason does not matter.
  const std::string gone = (outer.parent_path() / "gone.zip").string();
  const std::string error = extract_nested_archive(std::vector<std::string>{gone, "b.zip"}).error();
  EXPECT_TRUE(error.starts_with("Failed opening archive " + gone + ": No such file or directory")) << error;
}

TEST(NestedArchives, ConcurrentWalksShareOneCopy) {
  const fs::path outer = write_chain(fresh_dir("threads"), "shared");
  const std::vector<std::string> parts = {outer.string(), "a/inner.zip", "deeper.zip"};
  const auto before = kept_names();
  // Sized before the threads start, so the vector never moves and each thread writes to its own
  // element without a lock. The strings are compared only after the joins.
  std::vector<std::string> texts(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the thread runs. A
    // failed walk stores its error in the slot, where the comparison below shows it.
    threads.emplace_back([&, i] {
      auto opened = extract_nested_archive(parts);
      texts[i] = opened ? read_text(*opened, "x.txt") : opened.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& text : texts) EXPECT_EQ(text, "shared");
  EXPECT_EQ(added_since(before).size(), 2u);
}

// Members large enough that no other local header lies within the probing
// reach of a misplaced one.
std::vector<zip::testing::RawMember> spaced_members(std::size_t count) {
  std::vector<zip::testing::RawMember> members;
  for (std::size_t i = 0; i < count; ++i) {
    Bytes content = to_bytes("member " + std::to_string(i) + " ");
    // Each member is filled up to 300 bytes with its own letter, so reading the wrong one is
    // noticed. With a 30-byte local header and a six-byte name such as m1.txt, neighbouring
    // headers lie at least 336 bytes apart, far more than the reach of 64.
    content.resize(300, static_cast<std::uint8_t>('a' + i));
    members.push_back(zip::testing::stored_member("m" + std::to_string(i) + ".txt", content));
  }
  return members;
}

// The members are stored without compression, so their stored bytes are also the expected content.
std::string member_text(const std::vector<zip::testing::RawMember>& members, std::size_t i) {
  return std::string(members[i].stored.begin(), members[i].stored.end());
}

// Points the directory entry of each member `shifts[i]` bytes away from
// where its local header is.
void point_entries_off(zip::testing::BuiltZip& built, const std::vector<std::int64_t>& shifts) {
  // Steps through the central directory in entry order, which must be the order of
  // `local_offsets`. Entries beyond the end of `shifts` keep their offsets. The true offset plus
  // the shift must not be negative, or the unsigned 32-bit field would wrap round.
  std::size_t at = built.directory_offset;
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    const auto recorded = static_cast<std::uint32_t>(static_cast<std::int64_t>(built.local_offsets[i]) + shifts[i]);
    // The local header offset is the four-byte field at byte 42 of a directory entry. A header at
    // 336 with a shift of 5 is recorded as 341, and with a shift of -3 as 333.
    zip::testing::poke32(built.bytes, at + 42, recorded);
    // An entry is 46 fixed bytes followed by its name, extra field and comment, whose two-byte
    // little-endian lengths stand at bytes 28, 30 and 32. With a six-byte name and neither of the
    // others, the next entry starts 52 bytes on.
    at += 46 + built.bytes[at + 28] + (built.bytes[at + 29] << 8) + built.bytes[at + 30] + (built.bytes[at + 31] << 8) +
          built.bytes[at + 32] + (built.bytes[at + 33] << 8);
  }
}

// A zip whose end record lists one entry more than its directory holds, so
// the reader refuses it, and whose directory records each local header
// `shifts[i]` bytes away from where it is.
Bytes damaged_zip(const std::vector<zip::testing::RawMember>& members, const std::vector<std::int64_t>& shifts) {
  zip::testing::RawZipOptions options;
  options.listed_entries = members.size() + 1;
  zip::testing::BuiltZip built = zip::testing::build_zip(members, options);
  point_entries_off(built, shifts);
  return built.bytes;
}

// A zip the reader opens as it is: its end record points at its directory,
// but bytes came in before the entries, so the directory records each local
// header `shifts[i]` bytes away from where it is.
Bytes shifted_zip(const std::vector<zip::testing::RawMember>& members, const std::vector<std::int64_t>& shifts) {
  zip::testing::RawZipOptions options;
  // The prefix also leaves room for a backward shift of the first entry: its header is at 16, so a
  // shift of -9 records 7 and not a negative offset.
  options.prefix = Bytes(16, 'j');
  zip::testing::BuiltZip built = zip::testing::build_zip(members, options);
  // Byte 16 of the end record holds the directory's offset. Setting it to the real position makes
  // the end record agree with the file, so that only the entries' own offsets are off.
  zip::testing::poke32(built.bytes, built.end_offset + 16, static_cast<std::uint32_t>(built.directory_offset));
  point_entries_off(built, shifts);
  return built.bytes;
}

// Unlike read_text, this marks failures with "error: ", so the tests can tell an error from
// content and compare its exact wording. Failures to open and failures while reading are marked
// alike.
std::string member_through_chain(const std::vector<std::string>& parts, std::string_view member) {
  auto reader = extract_nested_member(parts, member);
  if (!reader) return "error: " + reader.error();
  auto bytes = zip::testing::read_all(*reader);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "error: " + bytes.error();
}

TEST(DamagedArchives, OpenThroughARepairedCopyAndTheOriginalStaysAsItWas) {
  const fs::path dir = fresh_dir("damaged");
  const auto members = spaced_members(4);
  // Covers both directions and both ends of the reach: 64 and -64 are the furthest shifts that
  // must still be found. The first entry needs a forward shift because its header is at the very
  // start of the file.
  const Bytes original = damaged_zip(members, {5, -3, 64, -64});
  write_file(dir / "return.zip", original);
  // Makes sure that the plain open really fails; otherwise the next call could succeed without any
  // repair and the test would prove nothing.
  ASSERT_FALSE(open_shared_archive(dir / "return.zip"));

  const auto before = kept_names();
  auto opened = open_archive_or_repaired_copy(dir / "return.zip");
  ASSERT_TRUE(opened) << opened.error();
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(read_text(*opened, members[i].name), member_text(members, i));
  EXPECT_EQ(read_file(dir / "return.zip"), original);
  EXPECT_EQ(added_since(before).size(), 1u);

  // The repaired copy is kept: a second open makes no other.
  ASSERT_TRUE(open_archive_or_repaired_copy(dir / "return.zip"));
  EXPECT_EQ(added_since(before).size(), 1u);
}

TEST(DamagedArchives, AnEntryWithNoHeaderInReachKeepsItsOffset) {
  const fs::path dir = fresh_dir("unreachable");
  const auto members = spaced_members(3);
  // 65 is one byte beyond the reach, so the second entry stays wrong while the third is moved by
  // 2. One hopeless entry must not stop the others from being repaired.
  write_file(dir / "return.zip", damaged_zip(members, {0, 65, -2}));
  auto opened = open_archive_or_repaired_copy(dir / "return.zip");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(read_text(*opened, "m0.txt"), member_text(members, 0));
  EXPECT_EQ(read_text(*opened, "m2.txt"), member_text(members, 2));
  // The read may give an error or other bytes; the test only asks that it is not the right
  // content.
  EXPECT_NE(read_text(*opened, "m1.txt"), member_text(members, 1));
}

TEST(DamagedArchives, ANestedMemberNamedRepairedIsNotTheRepairedParent) {
  const fs::path dir = fresh_dir("named-repaired");
  auto members = spaced_members(1);
  // The repaired copy of a zip is kept under the member name "!repaired", so a real member called
  // "repaired" must get another kept file. If the two shared one, this walk would end in the
  // repaired outer zip, which holds no inside.txt.
  members.push_back(zip::testing::stored_member("repaired", zip_bytes({{"inside.txt", to_bytes("nested")}})));
  write_file(dir / "return.zip", damaged_zip(members, {0, 0}));
  auto opened = extract_nested_archive(std::vector<std::string>{(dir / "return.zip").string(), "repaired"});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(read_text(*opened, "inside.txt"), "nested");
}

TEST(DamagedArchives, RefusedRepairsReportTheFirstError) {
  const fs::path dir = fresh_dir("unrepairable");
  const auto members = spaced_members(2);
  const Bytes damaged = damaged_zip(members, {0, 0});

  // The end record cut to its first 15 bytes.
  Bytes cut(damaged.begin(), damaged.end() - 7);
  // Bytes between the directory and its end record.
  Bytes gap = damaged;
  const Bytes junk = to_bytes("junk between");
  // The end record is the last 22 bytes, so the 12 bytes of junk go right before it and the
  // directory no longer ends where the end record begins.
  gap.insert(gap.end() - 22, junk.begin(), junk.end());

  for (const auto& [name, bytes] : {std::pair{"cut.zip", cut}, std::pair{"gap.zip", gap}}) {
    write_file(dir / name, bytes);
    const auto first_error = open_shared_archive(dir / name);
    ASSERT_FALSE(first_error);
    // Listed anew for each file, to show that a repair that fails leaves no half-made copy in the
    // kept folder.
    const auto before = kept_names();
    auto opened = open_archive_or_repaired_copy(dir / name);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error(), first_error.error()) << name;
    EXPECT_TRUE(added_since(before).empty()) << name;
    EXPECT_EQ(read_file(dir / name), bytes) << name;
  }
}

TEST(DamagedArchives, AFileOfFourGibibytesIsNotRepaired) {
  const fs::path path = fresh_dir("large") / "large.zip";
  const Bytes damaged = damaged_zip(spaced_members(1), {3});
  // Sparse: only the zip at its end takes room.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Writing at 2^32 leaves a hole before the zip, so its headers and directory all lie beyond what
  // a 32-bit zip offset can express.
  ASSERT_EQ(::pwrite(fd, damaged.data(), damaged.size(), 1ll << 32), static_cast<ssize_t>(damaged.size()));
  ::close(fd);
  // A repair works by appending, so an unchanged length shows that nothing was written before it
  // was refused.
  const auto size = stat_of(path).st_size;
  EXPECT_FALSE(repair_central_directory(path));
  EXPECT_EQ(stat_of(path).st_size, size);
}

TEST(DamagedArchives, MembersWithMisplacedHeadersAreReadFromTheRepairedCopy) {
  const auto members = spaced_members(3);
  struct Case {
    const char* name;
    std::int64_t shift;
  };
  for (const Case& c : {Case{"after", 7}, Case{"before", -9}, Case{"at-reach", 64}}) {
    const fs::path zip = fresh_dir(std::string("shifted-") + c.name) / "return.zip";
    const Bytes original = shifted_zip(members, {c.shift, c.shift, c.shift});
    write_file(zip, original);
    // Opening succeeds because only the directory is read. The damage first shows when a member's
    // local header is looked up, which is why the repair here has to start from a member and not
    // from the open.
    auto as_it_is = open_shared_archive(zip);
    ASSERT_TRUE(as_it_is) << c.name;
    ASSERT_EQ(as_it_is->open_entry(1).error(), "invalid Zip archive: invalid local file header") << c.name;

    const std::vector<std::string> parts = {zip.string()};
    const auto before = kept_names();
    EXPECT_EQ(member_through_chain(parts, "m1.txt"), member_text(members, 1)) << c.name;
    const auto added = added_since(before);
    ASSERT_EQ(added.size(), 1u) << c.name;
    EXPECT_EQ(*added.begin(), nested_archive_path(zip, "!repaired").value().filename()) << c.name;
    EXPECT_EQ(read_file(zip), original) << c.name;

    // Later reads find the repaired copy in place and copy nothing.
    const auto copy_inode = stat_of(nested_archives_dir() / *added.begin()).st_ino;
    EXPECT_EQ(member_through_chain(parts, "m0.txt"), member_text(members, 0)) << c.name;
    // Goes in through the media recovery call, to show that it reaches the same repaired copy as
    // extract_nested_member.
    EXPECT_EQ(as_text(recover_media_from_archive(zip.string(), "m2.txt")), member_text(members, 2)) << c.name;
    EXPECT_EQ(added_since(before), added) << c.name;
    EXPECT_EQ(stat_of(nested_archives_dir() / *added.begin()).st_ino, copy_inode) << c.name;
  }
}

TEST(DamagedArchives, AMemberNoRepairReachesKeepsItsError) {
  const auto members = spaced_members(3);
  const std::string error =
      "error: Failed reading archive member m1.txt: invalid Zip archive: invalid local file header";

  // Nothing a repair could move: the zip is not copied at all.
  const fs::path alone = fresh_dir("hopeless") / "return.zip";
  write_file(alone, shifted_zip(members, {0, 65, 0}));
  auto before = kept_names();
  EXPECT_EQ(member_through_chain({alone.string()}, "m1.txt"), error);
  EXPECT_EQ(member_through_chain({alone.string()}, "m2.txt"), member_text(members, 2));
  EXPECT_TRUE(added_since(before).empty());

  // Beside a member the repair moves, the one it cannot reach still fails
  // from the repaired copy, which is made once.
  const fs::path mixed = fresh_dir("hopeless-mixed") / "return.zip";
  // The first entry is 3 bytes off and can be moved, which makes a copy worthwhile although the
  // second stays out of reach at 65.
  write_file(mixed, shifted_zip(members, {3, 65, 0}));
  before = kept_names();
  // m1.txt is asked for first, so the copy is made on behalf of a member it cannot serve. The
  // calls after it must find that copy, and the last must give the same error as the first.
  EXPECT_EQ(member_through_chain({mixed.string()}, "m1.txt"), error);
  EXPECT_EQ(member_through_chain({mixed.string()}, "m0.txt"), member_text(members, 0));
  EXPECT_EQ(member_through_chain({mixed.string()}, "m1.txt"), error);
  EXPECT_EQ(added_since(before).size(), 1u);
}

TEST(DamagedArchives, NestedZipsWithMisplacedHeadersAreRepairedOnTheirKeptCopies) {
  const fs::path dir = fresh_dir("shifted-nested");
  const auto members = spaced_members(3);
  const Bytes inner = shifted_zip(members, {5, 65, -5});
  // The outer directory is off by 7 too, so even reaching inner.zip needs a repaired copy of the
  // outer zip before the inner one can be looked at.
  const Bytes outer = shifted_zip({zip::testing::stored_member("inner.zip", inner)}, {7});
  write_file(dir / "outer.zip", outer);
  const std::vector<std::string> parts = {(dir / "outer.zip").string(), "inner.zip"};

  const auto before = kept_names();
  EXPECT_EQ(member_through_chain(parts, "m0.txt"), member_text(members, 0));
  // The kept name comes from the original outer zip, although the bytes were read from its
  // repaired copy.
  const fs::path kept = nested_archive_path(dir / "outer.zip", "inner.zip").value();
  const fs::path outer_copy = nested_archive_path(dir / "outer.zip", "!repaired").value();
  // The kept copy of the nested zip is repaired in place, not copied again.
  EXPECT_EQ(added_since(before), (std::set<std::string>{kept.filename(), outer_copy.filename()}));
  EXPECT_EQ(read_file(dir / "outer.zip"), outer);

  // Neither a member no repair reaches nor later reads lengthen it.
  const auto repaired_size = stat_of(kept).st_size;
  // The appended directory makes the repaired file longer than the bytes copied out. If a later
  // read repaired it again it would grow further, which the size check below would catch.
  EXPECT_GT(repaired_size, static_cast<off_t>(inner.size()));
  EXPECT_EQ(member_through_chain(parts, "m1.txt"),
            "error: Failed reading archive member m1.txt: invalid Zip archive: invalid local file header");
  EXPECT_EQ(member_through_chain(parts, "m2.txt"), member_text(members, 2));
  EXPECT_EQ(stat_of(kept).st_size, repaired_size);
  EXPECT_EQ(added_since(before).size(), 2u);
}

class NestedArchiveBudget : public ::testing::Test {
 protected:
  // A sparse file of that length, last modified `age` seconds ago.
  static fs::path kept_file(const std::string& name, std::uint64_t length, long age) {
    const fs::path path = nested_archives_dir() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    ::close(fd);
    // Done last, because creating the file and setting its length both set its modification time
    // to now.
    shell::testing::age_file(path, age);
    return path;
  }

  // Adds up the nominal lengths of regular files, as a sparse file takes almost no disk space.
  // Folders are passed over.
  static std::uint64_t total_size() {
    std::uint64_t total = 0;
    for (const auto& name : kept_names()) {
      std::error_code ec;
      if (fs::is_regular_file(nested_archives_dir() / name, ec)) total += fs::file_size(nested_archives_dir() / name);
    }
    return total;
  }

  static constexpr std::uint64_t kGiB = 1ull << 30;
};

TEST_F(NestedArchiveBudget, RemovesTheLeastRecentlyUsedUntilWithinBudget) {
  // Together the four files come to 85 GiB against a budget of 40. Removing the oldest leaves 55
  // and the next one 35, which fits, so recent.zip stays. keep.zip has the earliest time of all
  // and would go first if it were not exempt.
  const fs::path keep = kept_file("keep.zip", 25 * kGiB, 4000);
  const fs::path oldest = kept_file("oldest.zip", 30 * kGiB, 3000);
  const fs::path older = kept_file("older.zip", 20 * kGiB, 2000);
  const fs::path recent = kept_file("recent.zip", 10 * kGiB, 10);
  fs::create_directories(nested_archives_dir() / "a-folder");
  prune_nested_archives(keep);
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(nested_archives_dir() / "a-folder"));
  EXPECT_LE(total_size(), kNestedArchiveBudget);
  // Removed so that their 35 GiB do not count against the budget in later tests.
  fs::remove(keep);
  fs::remove(recent);
}

TEST_F(NestedArchiveBudget, NeverRemovesTheFileJustKept) {
  // This file alone is over the budget, so pruning cannot reach its goal. It still has to take
  // other.zip, though that was used most recently, and then stop with 50 GiB left.
  const fs::path keep = kept_file("big.zip", 50 * kGiB, 5000);
  const fs::path other = kept_file("other.zip", 1 * kGiB, 10);
  prune_nested_archives(keep);
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(fs::exists(other));
  fs::remove(keep);
}

}  // namespace
}  // namespace zarvo::sources
