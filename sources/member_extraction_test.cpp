/*
 * Checks which stored entry a recorded path selects, and how a missing unpacked file is recovered
 * through the media cache. The selection tests use archives in memory whose members contain their
 * own names, so the text read back identifies the entry. The Recovery tests build a real return
 * folder with a zip but no unpacked files, ask for one of those files, and then look at the
 * returned path, the cache file and any leftover partial files.
 */
#include "sources/member_extraction.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/test_support.hpp"
#include "sources/media_cache.hpp"
#include "sources/relocations.hpp"
#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using testing::Bytes;
using zip::testing::read_file;
using zip::testing::to_bytes;

// An archive whose every member holds its own name, so a read tells which
// entry was chosen.
SharedArchive archive_of(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, Bytes>> members;
  for (const auto& name : names) members.emplace_back(name, to_bytes(name));
  // value() throws when the built zip does not open, so a broken fixture ends the test rather than
  // being taken for a choice.
  return zip::Archive::open_bytes(testing::zip_bytes(members)).value();
}

// The chosen entry's content, or the error text.
std::string chosen(const SharedArchive& archive, std::string_view member) {
  auto reader = open_archive_member(archive, member);
  if (!reader) return reader.error();
  auto bytes = zip::testing::read_all(*reader);
  return bytes ? std::string(bytes->begin(), bytes->end()) : bytes.error();
}

TEST(OpenArchiveMember, ChoosesByExactNameThenKeyThenFileName) {
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::string_view member;
    std::string expected;
  };
  // In the first case the leading backslash is dropped from the candidates, so "Photos\a.jpg" is
  // met as an exact name and "photos/a.jpg" is not taken. In the member key case both sides fold
  // to "photos/img_1.jpg" once the leading "./" is gone. The linked media cases list an ordinary
  // match first, to show that it is overruled and does not count as a second match.
  const Case cases[] = {
      {"exact stored name with backslashes", {"photos/a.jpg", "Photos\\a.jpg"}, "\\Photos\\a.jpg", "Photos\\a.jpg"},
      {"exact before key", {"photos/A.jpg", "Photos/A.jpg"}, "Photos/A.jpg", "Photos/A.jpg"},
      {"member key", {"x.txt", "./photos/img_1.jpg"}, "Photos\\IMG_1.JPG", "./photos/img_1.jpg"},
      {"first of equal keys", {"A/b.txt", "a/B.txt"}, "a/b.TXT", "A/b.txt"},
      {"file name alone", {"a/img_1.jpg"}, "x/IMG_1.JPG", "a/img_1.jpg"},
      {"linked media wins", {"a/img_1.jpg", "b/linked_media/IMG_1.JPG"}, "x/IMG_1.JPG", "b/linked_media/IMG_1.JPG"},
      {"linked media with backslashes",
       {"a/img_1.jpg", "b\\Linked_Media\\img_1.jpg"},
       "x/IMG_1.JPG",
       "b\\Linked_Media\\img_1.jpg"},
      {"same file name twice",
       {"a/img_1.jpg", "b/img_1.jpg"},
       "x/IMG_1.JPG",
       "Archive contains multiple files named img_1.jpg; a more specific source path is required"},
      {"nothing like it", {"a/b.jpg"}, "x/nothing.jpg", "Archive member x/nothing.jpg not found"},
      {"no file name", {"a/b.jpg"}, "x/..", "Archive member x/.. not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(archive_of(c.stored), c.member), c.expected) << c.what;
}

TEST(OpenArchiveMember, NamesTheEntryThatCannotBeOpened) {
  // Flagged as encrypted, so it opens only with a password.
  zip::testing::RawMember locked = zip::testing::stored_member("Photos/Secret.jpg", to_bytes("s"));
  // Bit 0 of a zip entry's flags marks it as encrypted.
  locked.flags = 1;
  const auto archive = zip::Archive::open_bytes(zip::testing::build_zip({locked}).bytes).value();
  // Both requests differ in case from the stored name, so no exact candidate matches. The first is
  // settled by its key and reports the stored name; the second is settled by file name and reports
  // the path asked for.
  const std::string by_key = chosen(archive, "photos/secret.jpg");
  EXPECT_TRUE(by_key.starts_with("Failed reading archive member Photos/Secret.jpg: ")) << by_key;
  const std::string by_name = chosen(archive, "x/SECRET.jpg");
  EXPECT_TRUE(by_name.starts_with("Failed reading archive member x/SECRET.jpg: ")) << by_name;
}

class Recovery : public ::testing::Test {
 protected:
  // The relocations are shared state outside the fixture, so a mapping left behind would change
  // how later tests resolve their paths.
  void TearDown() override { set_source_relocations({}); }

  // A return with the zip "acct.zip" and no unpacked copies; the path of
  // the missing unpacked file of `member`.
  std::string make_return(const std::string& name, const std::vector<zip::testing::RawMember>& members,
                          const std::string& member) {
    // The folder "acct" below "Working Files" has the zip's name without its extension, which ties
    // an unpacked path to its archive. Sets root_ and zip_, so it must run before cache_of or any
    // use of those fields.
    root_ = fresh_dir(name) / "Ret";
    zip_ = root_ / "Results - Decrypted/acct.zip";
    fs::create_directories(zip_.parent_path());
    zip::testing::write_file(zip_, zip::testing::build_zip(members).bytes);
    return (root_ / "Working Files/acct" / member).string();
  }

  // The cache name hashes the zip's path as text, so this must be spelled just as the lookup
  // spells it.
  fs::path cache_of(const std::string& member) const { return media_cache_file_path(zip_.string(), member); }

  // Files of the media cache made for this test's zip, and any partial files.
  static std::vector<std::string> part_files() {
    std::vector<std::string> parts;
    for (const auto& name : testing::names_in(shell::testing::world().data / "media-cache")) {
      if (name.ends_with(".part")) parts.push_back(name);
    }
    return parts;
  }

  fs::path root_;
  fs::path zip_;
};

TEST_F(Recovery, CopiesAMissingUnpackedFileFromItsZipOnce) {
  // 300000 bytes are 36 full buffers of 8192 and 5088 bytes more, so the copy needs at least 37
  // reads and must join them in order.
  const Bytes photo = zip::testing::random_content(300000, 7);
  const std::string path =
      make_return("recover", {zip::testing::deflated_member("Photos/IMG_1.jpg", photo)}, "Photos/IMG_1.jpg");

  const std::string resolved = resolve_or_extract_path(path);
  EXPECT_EQ(resolved, cache_of("Photos/IMG_1.jpg").string());
  EXPECT_EQ(read_file(resolved), photo);

  // Reused while it exists: a changed zip is not read again.
  zip::testing::write_file(zip_, zip::testing::build_zip({zip::testing::stored_member("Photos/IMG_1.jpg", {})}).bytes);
  // The replacement entry is empty, so a second extraction would show up as an empty file.
  EXPECT_EQ(resolve_or_extract_path(path), resolved);
  EXPECT_EQ(read_file(resolved), photo);
  // The zip must still be there, as that is how the copy's name is found.
  fs::remove(zip_);
  // The cached copy is still on disk, but without the zip no location is found and the missing
  // path comes back unchanged.
  EXPECT_EQ(resolve_or_extract_path(path), path);
  EXPECT_TRUE(part_files().empty());
}

TEST_F(Recovery, AMemberFailingItsChecksumLeavesNothingBehind) {
  zip::testing::RawMember damaged = zip::testing::stored_member("Photos/bad.jpg", to_bytes("not what was stored"));
  // Flipping one bit of the stored checksum guarantees a mismatch while the content and its length
  // stay valid, so the failure appears only after the bytes have been read.
  damaged.crc ^= 1;
  const std::string path = make_return("damaged", {damaged}, "Photos/bad.jpg");

  // The blanks around the path also show that the fallback answer is the trimmed path.
  EXPECT_EQ(resolve_or_extract_path(" " + path + " "), path);
  EXPECT_EQ(recover_from_archive(path), std::nullopt);
  EXPECT_FALSE(fs::exists(cache_of("Photos/bad.jpg")));
  EXPECT_TRUE(part_files().empty());
}

TEST_F(Recovery, RefusesAMemberRunningPastItsDeclaredSize) {
  // The stored bytes run on past the size the directory declares.
  const Bytes declared = to_bytes("the declared part");
  zip::testing::RawMember long_member = zip::testing::stored_member("long.txt", declared);
  const Bytes tail = to_bytes(" and what follows it");
  // The tail is added after the member was made from the 17 declared bytes, so 20 more follow them
  // in the stored data.
  long_member.stored.insert(long_member.stored.end(), tail.begin(), tail.end());
  const std::string path = make_return("capped", {long_member}, "long.txt");
  EXPECT_EQ(resolve_or_extract_path(path), path);
  EXPECT_FALSE(fs::exists(cache_of("long.txt")));
  EXPECT_TRUE(part_files().empty());
}

TEST_F(Recovery, FindsTheZipOfAMovedReturn) {
  const Bytes photo = to_bytes("photo bytes");
  make_return("moved", {zip::testing::stored_member("Photos/a.jpg", photo)}, "Photos/a.jpg");
  // The recorded path uses a drive letter and backslashes, while the return lies under a local
  // folder. The prefix "E:\Old" is exchanged for root_, and the rest must come out as the member
  // "Photos/a.jpg" with forward slashes.
  set_source_relocations({{"E:\\Old", root_.string()}});
  const std::string recorded = "E:\\Old\\Working Files\\acct\\Photos\\a.jpg";

  const auto location = locate_unpacked_file_zip(recorded);
  ASSERT_TRUE(location);
  EXPECT_EQ(location->zip, zip_.string());
  EXPECT_EQ(location->member, "Photos/a.jpg");
  const std::string resolved = resolve_or_extract_path(recorded);
  EXPECT_EQ(resolved, cache_of("Photos/a.jpg").string());
  EXPECT_EQ(read_file(resolved), photo);
}

TEST_F(Recovery, PathsThatExistAreTakenAsTheyAre) {
  const fs::path dir = fresh_dir("present");
  shell::testing::write_file(dir / "now/a.html", "a");
  EXPECT_EQ(resolve_or_extract_path("\t" + (dir / "now/a.html").string() + " "), (dir / "now/a.html").string());
  set_source_relocations({{"/was/here", (dir / "now").string()}});
  EXPECT_EQ(resolve_or_extract_path("/was/here/a.html"), (dir / "now/a.html").string());
  EXPECT_EQ(locate_unpacked_file_zip((dir / "now/a.html").string()), std::nullopt);
  // This maps to "now/b.html", which does not exist either, so the recorded path is returned and
  // not the mapped one.
  EXPECT_EQ(resolve_or_extract_path("/was/here/b.html"), "/was/here/b.html");
  EXPECT_EQ(resolve_or_extract_path("/not/anywhere"), "/not/anywhere");
}

TEST_F(Recovery, ConcurrentRecoveriesOfOneMemberAllSucceed) {
  // 4 << 20 is 4194304 bytes, or 512 full buffers, which gives the threads time to overlap.
  const Bytes video = zip::testing::random_content(4 << 20, 11);
  const std::string path =
      make_return("concurrent", {zip::testing::stored_member("Videos/v.mp4", video)}, "Videos/v.mp4");
  constexpr int kThreads = 8;
  std::vector<std::optional<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  // The results are sized beforehand and each thread writes its own element, so no lock is needed;
  // the joins come before any element is read.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { results[i] = recover_from_archive(path); });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, cache_of("Videos/v.mp4").string());
  // Several threads may find the cache file missing and copy it at once. Whichever commit comes
  // last, the file must hold the whole content.
  EXPECT_EQ(read_file(cache_of("Videos/v.mp4")), video);
  EXPECT_TRUE(part_files().empty());
}

}  // namespace
}  // namespace zarvo::sources
