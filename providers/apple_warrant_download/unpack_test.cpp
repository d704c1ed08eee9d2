/*
 * Builds small zips in memory, damages chosen bytes, and compares what planning and unpacking
 * return with the expected lines, messages, digests and folders. The fixture writes each zip under
 * a temporary root and unpacks it into Out by way of Out.part; a refused run must leave neither
 * behind. Planning is also tested alone on bare directory entries, where no file needs to exist.
 * Tests that unpack repeatedly remove the destination between successful runs, because a finished
 * folder is reused instead of written again. The encryption and link tests also run the zip and 7z
 * command-line tools, and fail if these cannot be run.
 */
#include "providers/apple_warrant_download/unpack.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/zip/test_fixtures.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {
namespace {

namespace zt = zip::testing;
using zt::Bytes;
using zt::TempDir;

// Hashes through a temporary file because file_sha256 takes a path. The result is dereferenced
// without a check, so the write must have succeeded; the digest is copied out before the folder
// object is destroyed.
std::string sha256_of(const Bytes& bytes) {
  TempDir dir;
  zt::write_file(dir / "f", bytes);
  return file_sha256(dir / "f")->sha256;
}

// Sets the name alone and leaves sizes, offset, CRC and method at zero, which is enough for the
// planning tests because they check only what follows from names.
ZipDirectoryEntry named(std::string name) {
  ZipDirectoryEntry entry;
  entry.name = std::move(name);
  return entry;
}

// Makes the end record claim a count that can differ from the members written: listing(3) over two
// members gives a directory that runs short, over four members one that holds more than it lists.
zt::RawZipOptions listing(std::uint64_t entries) {
  zt::RawZipOptions options;
  options.listed_entries = entries;
  return options;
}

class Unpack : public ::testing::Test {
 protected:
  // The cancel flag outlives a single test, so it is cleared on both sides: a test that fails
  // after setting it must not cancel the next one.
  void SetUp() override { apple_download_cancel = false; }
  void TearDown() override { apple_download_cancel = false; }

  // Writing under the same default name replaces the earlier zip, so loops over cases reuse one
  // path, and Return.zip is also the name expected in unpacked_from.
  fs::path zip_of(const Bytes& bytes, const std::string& name = "Return.zip") {
    zt::write_file(root / name, bytes);
    return root / name;
  }
  // Reads destination at the time of the call, so a test may point it elsewhere before unpacking.
  // Without a password argument an absent optional is passed, which is different from an empty
  // password.
  std::expected<std::vector<UnpackedEntry>, std::string> unpack(const fs::path& zip,
                                                                std::optional<std::string_view> password = {},
                                                                const UnpackProgress& progress = {}) {
    return unpack_return_zip(root, zip, destination, password, progress);
  }
  // Both the final and the working folder must be gone. The working name is fixed as Out.part, so
  // this check only fits tests that keep the default destination.
  void expect_no_folders() {
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(root / "Out.part"));
  }

  // Declaration order matters: root is taken from dir and destination from root, and members are
  // initialised from top to bottom. The temporary folder object is also destroyed last of the
  // three.
  TempDir dir;
  fs::path root = dir.path();
  fs::path destination = root / "Out";
};

TEST_F(Unpack, RefusesDamagedStructuresWithTheirReasons) {
  const auto one = zt::build_zip({zt::stored_member("a.txt", zt::to_bytes("alpha"))});
  // A zip comment holds at most 65,535 bytes, so 65,536 trailing bytes put the 22-byte end record
  // one byte before the earliest place where it could validly start.
  auto far_end = one.bytes;
  far_end.insert(far_end.end(), 65'536, 'x');
  // Offset 10 of the end record is the total entry count. 0xFFFF there sends the reader to the
  // ZIP64 records, and this zip has none.
  auto no_locator = one.bytes;
  zt::poke16(no_locator, one.end_offset + 10, 0xFFFF);
  // Offset 16 of the end record is where the directory starts. Setting it to the file's size
  // leaves no byte there to read.
  auto past_end = one.bytes;
  zt::poke32(past_end, one.end_offset + 16, static_cast<std::uint32_t>(one.bytes.size()));
  // Offset 28 of a directory record is its name length. It now claims 200 bytes where only the 5
  // of a.txt and the 22-byte end record follow.
  auto cut_short = one.bytes;
  zt::poke16(cut_short, one.directory_offset + 28, 200);
  const auto three_listed_two_held =
      zt::build_zip({zt::stored_member("a", zt::to_bytes("1")), zt::stored_member("b", zt::to_bytes("2"))}, listing(3));
  zt::RawZipOptions zip64_end;
  zip64_end.zip64_end = true;
  auto zip64_damaged = zt::build_zip({zt::stored_member("a", zt::to_bytes("1"))}, zip64_end).bytes;
  // Counts back from the end of the file over the 22-byte end record, the 20-byte ZIP64 locator
  // and the 56-byte ZIP64 end record to reach the signature of the last. This holds only while the
  // zip has no comment.
  const auto zip64_record = zip64_damaged.size() - 22 - 20 - 56;
  zt::poke32(zip64_damaged, zip64_record, 0x12345678);
  const struct {
    std::string what;
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {"21 bytes", Bytes(21, 0), "it is too short to be a zip"},
      {"end record beyond the largest comment", far_end, "its directory was not found"},
      {"0xFFFF entries without a locator", no_locator, "a ZIP64 locator is missing"},
      {"ZIP64 record signature", zip64_damaged, "its ZIP64 directory is damaged"},
      {"directory past the end", past_end, "its directory points past the end of the file"},
      {"record cut short", cut_short, "an entry in its directory is cut short"},
      {"fewer records than listed", three_listed_two_held.bytes,
       "its directory lists 3 entries but only 2 could be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = unpack(zip_of(c.bytes));
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "This zip could not be opened: " + c.reason + ".");
    expect_no_folders();
  }
}

TEST_F(Unpack, ReadsEndRecordsDirectoriesAndZip64Fields) {
  // A zip without members is a success with no lines, and its folder is still created. It has to
  // be removed before the next zip is unpacked to the same place.
  const auto empty = unpack(zip_of(zt::build_zip({}).bytes));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_directory(destination));
  fs::remove_all(destination);

  // Four records where three are listed, a comment of the largest size, and
  // ZIP64 fields for every size and offset.
  std::vector<zt::RawMember> members;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    auto member = zt::deflated_member(name, zt::text_content(5'000, name[0]));
    // Only c.txt gets ZIP64 fields, so one directory mixes both record forms and a reader that
    // misjudges the length of the extra field would lose d.txt.
    member.zip64 = name[0] == 'c';
    members.push_back(member);
  }
  auto options = listing(3);
  // The largest comment puts the end record 65,535 + 22 = 65,557 bytes before the end of the file,
  // the furthest back a reader has to search.
  options.comment = std::string(65'535, 'c');
  const auto built = zt::build_zip(members, options);
  const auto lines = unpack(zip_of(built.bytes));
  ASSERT_TRUE(lines) << lines.error();
  // All four members are expected although the end record lists three: surplus records are kept,
  // while a shortfall is refused.
  ASSERT_EQ(lines->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*lines)[i].sha256, sha256_of(zt::text_content(5'000, "abcd"[i])));
    EXPECT_EQ((*lines)[i].location, "Out\\" + members[i].name);
    EXPECT_EQ((*lines)[i].unpacked_from, "Return.zip");
    EXPECT_EQ((*lines)[i].bytes, 5'000u);
  }
}

TEST(PlanZipMembers, KeepsEveryPathInsideAndApart) {
  const fs::path folder = "/r/Out";
  // Twelve names give ten plans, since "/" and "./" are folders and get none. "a/../b.txt" is
  // refused although it would resolve to a place inside, and a backslash separates folders just as
  // a slash does. Clashes ignore letter case but count per folder: sub\REPORT.txt keeps its name,
  // while REPORT.txt at the top is the third of its kind and becomes (3) REPORT.txt.
  const std::vector<std::string> names = {"a/../b.txt", "..\\x",       "/",          "./",         ".",
                                          "",           "/etc/passwd", "Report.TXT", "report.txt", "sub\\REPORT.txt",
                                          "REPORT.txt", "c:d?.txt"};
  std::vector<ZipDirectoryEntry> entries;
  for (const auto& name : names) entries.push_back(named(name));
  const auto plans = plan_zip_members(entries, folder);
  const std::string outside = "Not unpacked: its path in the zip leads outside the folder.";
  const std::string no_name = "Not unpacked: it has no file name.";
  const std::vector<std::pair<std::optional<std::string>, std::string>> expected = {
      {std::nullopt, outside},
      {std::nullopt, outside},
      {std::nullopt, no_name},
      {std::nullopt, no_name},
      {"/r/Out/etc/passwd", ""},
      {"/r/Out/Report.TXT", ""},
      {"/r/Out/(2) report.txt", "Another file in the zip has the same name; saved as (2) report.txt."},
      {"/r/Out/sub/REPORT.txt", ""},
      {"/r/Out/(3) REPORT.txt", "Another file in the zip has the same name; saved as (3) REPORT.txt."},
      {"/r/Out/c_d_.txt", ""},
  };
  ASSERT_EQ(plans.size(), expected.size());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    SCOPED_TRACE(plans[i].entry.name);
    // The optional is compared as a whole, so a member that should have been left out fails here
    // if it has any target, and the reverse.
    EXPECT_EQ(plans[i].target ? std::optional(plans[i].target->string()) : std::nullopt, expected[i].first);
    EXPECT_EQ(plans[i].note, expected[i].second);
    EXPECT_FALSE(plans[i].name_shortened);
  }
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. For é,
// stored as C3 A9, C3 counts and A9 does not, so the result is 1.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(PlanZipMembers, ShortensNamesThatMakeTooLongAPathOrComponent) {
  const std::string folder = "/r/" + std::string(100, 'f');  // 103 characters
  const std::string e_acute = "\xC3\xA9";
  std::string two_byte_name;
  for (int i = 0; i < 200; ++i) two_byte_name += e_acute;
  two_byte_name += ".txt";  // 204 characters, 404 + 4 bytes
  // Two limits apply: 250 characters for the whole path and 255 bytes for one name. 103 for the
  // folder, 1 for the slash and 146 for the name make exactly 250. With a folder of 238 only 11
  // characters remain, fewer than the 13 that a tilde, eight digits and .txt need, so that name
  // stays whole. The two-byte name makes a path of just 207 characters but takes 408 bytes.
  const struct {
    std::string what;
    std::string folder;
    std::string name;
    bool shortened;
    std::string ending;  // what the saved name must end with
  } cases[] = {
      {"fits exactly", folder, std::string(146, 'n'), false, ""},
      {"one over, extension kept", folder, std::string(144, 'n') + ".pdf", true, ".pdf"},
      {"extension of 11 bytes dropped", folder, std::string(140, 'n') + ".abcdefghij", true, ""},
      {"dot first is no extension", folder, "." + std::string(160, 'n'), true, ""},
      {"under 8 left of the stem", "/r/" + std::string(235, 'f'), std::string(20, 'n') + ".txt", false, ".txt"},
      {"UTF-8 over 255 bytes", "/r", two_byte_name, true, ".txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plans = plan_zip_members(std::vector{named(c.name)}, c.folder);
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_TRUE(plans[0].target);
    const std::string saved = plans[0].target->filename().string();
    EXPECT_EQ(plans[0].name_shortened, c.shortened);
    // An empty ending matches every name, so those rows are judged only by the length, tilde and
    // digest checks below.
    EXPECT_TRUE(saved.ends_with(c.ending)) << saved;
    if (!c.shortened) {
      EXPECT_EQ(saved, c.name);
      continue;
    }
    EXPECT_LE(characters(plans[0].target->string()), 250u);
    EXPECT_LE(saved.size(), 255u);
    EXPECT_NE(saved.find('~'), std::string::npos) << saved;
    // The eight characters after the tilde come from the SHA-256 of the whole original name, so
    // long names that share a beginning still get different short ones, and a later run arrives at
    // the same name.
    EXPECT_EQ(saved.substr(saved.find('~') + 1, 8), sha256_of(zt::to_bytes(c.name)).substr(0, 8));
  }
}

TEST_F(Unpack, ChecksWhatItReadsAndLeavesNothingOnFailure) {
  const Bytes content = zt::text_content(10'000, 1);
  auto stored = zt::stored_member("data.bin", content);
  // Flips one byte in the middle of the stored data while the declared size stays right, so only
  // the CRC can reveal it. In the zip this member follows an intact ok.txt, which shows that a
  // member already written is also removed on failure.
  stored.stored[5'000] ^= 0xFF;
  auto wrong_size = zt::deflated_member("short.txt", content);
  // The data inflates to 10,000 bytes, one more than declared.
  wrong_size.size = 9'999;
  auto no_header = zt::build_zip({zt::stored_member("x.txt", content)});
  // Overwrites the signature of the local header only. The directory still reads well, so the
  // error appears when the member itself is reached.
  zt::poke32(no_header.bytes, no_header.local_offsets[0], 0);
  const struct {
    std::string what;
    Bytes zip;
    std::string error;
  } cases[] = {
      {"altered stored data", zt::build_zip({zt::stored_member("ok.txt", content), stored}).bytes,
       "data.bin failed the zip's own integrity check (CRC-32 or size)."},
      {"more inflated than declared", zt::build_zip({wrong_size}).bytes,
       "short.txt failed the zip's own integrity check (CRC-32 or size)."},
      {"no local header", no_header.bytes, "x.txt is damaged in the zip (no local header)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = unpack(zip_of(c.zip));
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), c.error);
    expect_no_folders();
  }
}

// 1 GiB of zeros deflated (about a megabyte), declared as 1,000 bytes.
Bytes deflate_bomb() {
  z_stream s{};
  // Negative window bits give raw deflate without the zlib header and trailer, the form in which a
  // zip stores its members.
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  std::vector<std::uint8_t> chunk(1 << 16);
  // Feeds the same 1 MiB buffer 1,024 times, which makes 1 GiB without holding it in memory. Only
  // the last round passes Z_FINISH, which ends the stream.
  for (int i = 0; i < 1024; ++i) {
    s.next_in = const_cast<std::uint8_t*>(zeros.data());
    s.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled chunk means that deflate may have more output waiting, so it is called
    // again until some room is left over.
    do {
      s.next_out = chunk.data();
      s.avail_out = static_cast<uInt>(chunk.size());
      deflate(&s, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + chunk.size() - s.avail_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return out;
}

TEST_F(Unpack, StopsAMemberThatInflatesPastItsDeclaredSize) {
  zt::RawMember bomb;
  bomb.name = "bomb.txt";
  bomb.method = 8;
  bomb.stored = deflate_bomb();
  bomb.size = 1'000;
  // The CRC is that of the first 1,000 zeros, so a reader that merely stopped at the declared size
  // would find everything in order. Only noticing the surplus output exposes the member.
  bomb.crc = zt::crc_of(Bytes(1'000, 0));
  const auto lines = unpack(zip_of(zt::build_zip({bomb}).bytes));
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), "bomb.txt failed the zip's own integrity check (CRC-32 or size).");
  expect_no_folders();
}

TEST_F(Unpack, EncryptedMembersGoThroughTheLibraryWithTheirPassword) {
  const Bytes secret = zt::text_content(50'000, 4);
  const Bytes plain = zt::to_bytes("plain");
  const auto aes = zip_of(
      zt::build_zip({zt::stored_member("plain.txt", plain), zt::aes_member("secret.txt", secret, "pw", 3, 2, 8)}).bytes,
      "aes.zip");
  // Info-ZIP's traditional encryption (with data descriptors) and 7-Zip's AES.
  zt::write_file(root / "secret.txt", secret);
  // The tools run with root as the working folder and a relative name, so the member is stored as
  // secret.txt without any folder.
  const auto made = zt::run_tool({"zip", "-q", "-P", "pw", (root / "traditional.zip").string(), "secret.txt"}, root);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const auto made_7z = zt::run_tool(
      {"7z", "a", "-tzip", "-bd", "-ppw", "-mem=AES256", (root / "7z-aes.zip").string(), "secret.txt"}, root);
  ASSERT_EQ(made_7z.exit_code, 0) << made_7z.output;
  for (const auto& zip : {aes, root / "traditional.zip", root / "7z-aes.zip"}) {
    SCOPED_TRACE(zip.filename().string());
    const auto right = unpack(zip, "pw");
    ASSERT_TRUE(right) << right.error();
    // The secret is the last member in each of the three zips; aes.zip holds the unencrypted
    // plain.txt before it.
    ASSERT_EQ(right->back().name_in_zip, "secret.txt");
    EXPECT_EQ(right->back().sha256, sha256_of(secret));
    // The wrong password has to meet an empty place: a folder already holding each member at its
    // size would be accepted as it stands.
    fs::remove_all(destination);

    const auto wrong = unpack(zip, "not it");
    ASSERT_FALSE(wrong);
    // Only the beginning is compared, up to the colon. The hint about a wrong password appears
    // only when one was given, as the case without a password below shows.
    EXPECT_TRUE(wrong.error().starts_with("Could not open secret.txt in the zip (wrong password?): ")) << wrong.error();
    expect_no_folders();
    const auto none = unpack(zip);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("Could not open secret.txt in the zip: ")) << none.error();
    expect_no_folders();
  }
}

TEST_F(Unpack, RepeatedNamesAreKeptApartOrRefusedWhenTheLibraryMustReadThem) {
  // Neither member is encrypted, so the two a.txt can be told apart and each keeps its own
  // content, the second under a numbered name.
  const auto stored = unpack(zip_of(
      zt::build_zip({zt::stored_member("a.txt", zt::to_bytes("one")), zt::stored_member("a.txt", zt::to_bytes("two"))})
          .bytes));
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[1].location, "Out\\(2) a.txt");
  EXPECT_EQ(zt::read_file(destination / "(2) a.txt"), zt::to_bytes("two"));
  fs::remove_all(destination);

  // The same clash among encrypted members refuses the whole zip, even with the right password,
  // and leaves no folder behind.
  const auto library = unpack(zip_of(zt::build_zip({zt::aes_member("a.txt", zt::to_bytes("one"), "pw", 1, 2, 0),
                                                    zt::aes_member("a.txt", zt::to_bytes("two"), "pw", 1, 2, 0)})
                                         .bytes),
                              "pw");
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(),
            "a.txt appears more than once in a zip that has to be opened with its password; it could not be unpacked.");
  expect_no_folders();
}

// The word struct is needed in the return type because POSIX also declares a function named stat,
// which hides the type's plain name.
struct stat stat_of(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st;
}

TEST_F(Unpack, ASecondRunOverAFinishedFolderWritesNothing) {
  // A destination long enough that names are shortened: the finished run
  // must be recognised under the same shortened names.
  destination = root / std::string(120, 'd');
  const std::string long_name = std::string(200, 'n') + ".txt";
  const auto zip = zip_of(zt::build_zip({zt::stored_member(long_name, zt::to_bytes("long")),
                                         zt::deflated_member("b/c.txt", zt::text_content(3'000, 2))})
                              .bytes);
  const auto first = unpack(zip);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE((*first)[0].name_shortened);
  // Locations use a backslash, which is an ordinary character in a POSIX path. Replacing the first
  // is enough, since this member lies directly in the destination.
  const fs::path shortened =
      root / fs::path(std::string((*first)[0].location).replace((*first)[0].location.find('\\'), 1, "/"));
  // Same size, other bytes: a second run keeps the file and reports what it holds now.
  zt::write_file(shortened, zt::to_bytes("LONG"));
  // Taken after the test's own write, so a change seen later can only come from the second run.
  const auto before = stat_of(shortened);

  // Progress counts members, and a run that only recognises finished files reports them too: 1 of
  // 2, then 2 of 2.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  const auto second =
      unpack(zip, {}, [&](std::uint64_t done, std::uint64_t total) { reported.emplace_back(done, total); });
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->size(), first->size());
  EXPECT_EQ((*second)[0].location, (*first)[0].location);
  // The folder is recognised by names and sizes, and LONG has the same 4 bytes as long. The digest
  // is computed from the file on disk, so it follows the new content and not the zip.
  EXPECT_EQ((*second)[0].sha256, sha256_of(zt::to_bytes("LONG")));
  EXPECT_EQ((*second)[1].sha256, (*first)[1].sha256);
  EXPECT_EQ(reported, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(stat_of(shortened).st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // One file gone: everything is unpacked again.
  fs::remove(destination / "b" / "c.txt");
  const auto third = unpack(zip);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(fs::exists(destination / "b" / "c.txt"));
  // Restoring the missing file rewrites the others too, so the altered LONG is back to the content
  // from the zip.
  EXPECT_EQ(zt::read_file(shortened), zt::to_bytes("long"));
}

TEST_F(Unpack, ClearsALeftoverWorkingFolderAndCleansUpAfterACancel) {
  fs::create_directories(root / "Out.part" / "stale");
  const auto zip = zip_of(
      zt::build_zip({zt::stored_member("1.txt", zt::to_bytes("1")), zt::stored_member("2.txt", zt::to_bytes("2")),
                     zt::stored_member("3.txt", zt::to_bytes("3"))})
          .bytes);
  // Sets the flag from within the progress call after the first of three members, so the run stops
  // with one file already written to the working folder.
  const auto canceled = unpack(zip, {}, [](std::uint64_t done, std::uint64_t) {
    if (done == 1) apple_download_cancel = true;
  });
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error(), "Canceled.");
  expect_no_folders();

  // The flag stays set after a canceled run and would end the next one as well.
  apple_download_cancel = false;
  fs::create_directories(root / "Out.part" / "stale");
  const auto lines = unpack(zip);
  ASSERT_TRUE(lines) << lines.error();
  // The working folder becomes the destination, so anything left in it from before would show up
  // here if it were not cleared first.
  EXPECT_FALSE(fs::exists(destination / "stale"));
  EXPECT_FALSE(fs::exists(root / "Out.part"));
}

TEST_F(Unpack, ALinkInTheZipBecomesARegularFile) {
  zt::write_file(root / "victim", zt::to_bytes("keep"));
  const auto src = root / "src";
  fs::create_directories(src);
  fs::create_symlink(root / "victim", src / "link");
  // With -y the zip stores the link itself, whose content is the path it points to, instead of the
  // file behind it.
  const auto made = zt::run_tool({"zip", "-q", "-y", (root / "links.zip").string(), "link"}, src);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const auto lines = unpack(root / "links.zip");
  ASSERT_TRUE(lines) << lines.error();
  // symlink_status does not follow links, so a recreated link would be seen as one here. The file
  // must hold the link's target path as text, and the victim must keep its content.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination / "link")));
  EXPECT_EQ(zt::read_file(destination / "link"), zt::to_bytes((root / "victim").string()));
  EXPECT_EQ(zt::read_file(root / "victim"), zt::to_bytes("keep"));
}

TEST_F(Unpack, AFileNamedAsAnotherMembersFolderIsLeftOutAndTheRestUnpacked) {
  const std::string note = "Not unpacked: other files in the zip lie in a folder of the same name.";
  // The file before or after the members of its folder, of the same name or
  // of another letter case, and one folder further up.
  const std::vector<std::vector<std::string>> orders = {
      {"linkdir", "linkdir/x", "other.txt"},
      {"linkdir/x", "other.txt", "linkdir"},
      {"LinkDir", "linkdir/x", "other.txt"},
      {"linkdir/deeper/x", "other.txt", "linkdir"},
  };
  for (const auto& names : orders) {
    SCOPED_TRACE(names[0] + ", " + names[1] + ", " + names[2]);
    std::vector<zt::RawMember> members;
    for (const auto& name : names) members.push_back(zt::stored_member(name, zt::to_bytes("of " + name)));
    const auto lines = unpack(zip_of(zt::build_zip(members).bytes));
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Picks out the one member of each order that is left out: it has no slash and is not
      // other.txt. LinkDir counts too, since the clash ignores letter case even where the file
      // system would allow both.
      const bool file_of_folder_name = names[i].find('/') == std::string::npos && names[i] != "other.txt";
      EXPECT_EQ((*lines)[i].name_in_zip, names[i]);
      EXPECT_EQ((*lines)[i].note, file_of_folder_name ? note : "");
      // An empty location marks a member that was not unpacked; it still gets its line, so the
      // count stays at three.
      EXPECT_EQ((*lines)[i].location.empty(), file_of_folder_name);
      if (!file_of_folder_name) EXPECT_EQ(zt::read_file(destination / names[i]), zt::to_bytes("of " + names[i]));
    }
    const auto status = unpack_status(*lines);
    EXPECT_EQ(status.status, "Partial");
    EXPECT_EQ(status.note, "1 file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why.");
    // A second run finds the folder complete.
    const auto again = unpack(root / "Return.zip");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->size(), 3u);
    fs::remove_all(destination);
  }
}

TEST(UnpackStatus, CountsTheMembersNotSaved) {
  UnpackedEntry saved;
  saved.location = "Out\\a.txt";
  // Left as constructed, its location is empty, and that alone makes it count as not unpacked. An
  // empty list has no such line and is therefore Successful.
  const UnpackedEntry refused;
  EXPECT_EQ(unpack_status({}).status, "Successful");
  const std::vector<UnpackedEntry> all = {saved, saved};
  EXPECT_EQ(unpack_status(all).status, "Successful");
  EXPECT_FALSE(unpack_status(all).note);
  const std::vector<UnpackedEntry> some = {saved, refused};
  const auto partial = unpack_status(some);
  EXPECT_EQ(partial.status, "Partial");
  EXPECT_EQ(partial.note, "1 file(s) in the zip were not unpacked; 4 Unpacked Files.csv says why.");
}

}  // namespace
}  // namespace zarvo::providers
