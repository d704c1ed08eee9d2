/*
 * Pins down the exact results of the helpers, mostly with tables of inputs and expected outputs
 * that concentrate on the edges: empty text, limits of ranges, broken escapes and odd letter case.
 * The file operations run on real files in fresh folders, while the waits of the retrying rename
 * are recorded instead of slept. The time test changes the TZ variable of the whole process and
 * puts it back at its end.
 */
#include "providers/apple_warrant_download/helpers.hpp"

#include <cstdlib>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha256.hpp"
#include "shell/test_support.hpp"

namespace zarvo::providers {
namespace {

using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;
using namespace std::chrono_literals;

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(WindowsSafeName, ReplacesTrimsAndGuardsDeviceNames) {
  // The names that come back unchanged matter as much as the others: COM10 and COM0 are not device
  // names, and letters beyond ASCII are kept. "..." and "" have nothing left after trimming and
  // become "_", while the tab in " \t " is replaced first and the spaces around it are then
  // trimmed.
  const std::vector<TextCase> cases = {
      {" con ", "_con"},
      {"lpt1.tar.gz", "_lpt1.tar.gz"},
      {"Aux.txt", "_Aux.txt"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"a:b?.txt. ", "a_b_.txt"},
      {"...", "_"},
      {"", "_"},
      {" \t ", "_"},
      {"x<y>|z*\"w\\v/u", "x_y__z__w_v_u"},
      {"a\x01"
       "b\x7f"
       "c",
       "a_b_c"},
      // U+0085 is white space too, but it is replaced before the trim.
      {"ab\xC2\x85", "ab_"},
      {"  name .  ", "name"},
      {"Café é.zip", "Café é.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_safe_name(c.input), c.expected) << c.input;
}

TEST(SizeText, StepsUnitsAtEach1024) {
  // 1,048,575 is one byte short of a MB and still counts in KB, though it rounds to 1024.0. The
  // largest value is read as 2^64, and 2^64 / 2^40 = 16777216 TB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 bytes"},         {1023, "1023 bytes"},      {1024, "1.0 KB"},
      {1536, "1.5 KB"},       {1048575, "1024.0 KB"},    {5368709120ull, "5.0 GB"},
      {1ull << 40, "1.0 TB"}, {1ull << 50, "1024.0 TB"}, {UINT64_MAX, "16777216.0 TB"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(size_text(bytes), expected) << bytes;
}

TEST(ParseSizeText, ReadsNumberAndUnit) {
  // "1.5GB" is 0 because the unit must stand apart, whereas "3 bytes" has an unknown unit and
  // counts as plain bytes. "1e-400 TB" is too small for a double and "1e400" too large, so they
  // end at 0 and at the largest value. The last row is 2^64 - 2048, the largest double below 2^64,
  // which must come through without being saturated.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"1,234.5 MB", 1294467072ull},
      {"10 KB", 10240},
      {"512", 512},
      {"1.5GB", 0},
      {"", 0},
      {"   ", 0},
      {"-3 MB", 0},
      {"+5", 5},
      {"1.9 kb", 1945},
      {"  2  Gb and more", 2147483648ull},
      {"1e3 kb", 1024000},
      {"3 bytes", 3},
      {"abc MB", 0},
      {"--3", 0},
      {"nan", 0},
      {"1e-400 TB", 0},
      {"inf", UINT64_MAX},
      {"1e400", UINT64_MAX},
      {"20000000 TB", UINT64_MAX},
      // The largest u64 is no double; the nearest is 2^64, one past it.
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709549568", 18446744073709549568ull},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_size_text(input), expected) << input;
}

TEST(TimeTexts, UtcAndLocalWithTheirOffsets) {
  // 2026-12-14 18:40:05.75 UTC
  const auto winter = std::chrono::system_clock::time_point(std::chrono::seconds(1797273605)) + 750ms;
  // The extra 750 ms must be cut off, neither rounded up to :06 nor printed.
  EXPECT_EQ(utc_now_text(winter), "2026-12-14T18:40:05Z");
  const char* saved = std::getenv("TZ");
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  const std::string previous = saved ? saved : "";
  const std::vector<std::pair<std::string, std::string>> zones = {
      {"Europe/Berlin", "2026-12-14 19:40:05 +01:00"},
      {"Asia/Kolkata", "2026-12-15 00:10:05 +05:30"},
      {"America/St_Johns", "2026-12-14 15:10:05 -03:30"},
      {"UTC", "2026-12-14 18:40:05 +00:00"},
  };
  // The zone is changed between calls in one process, so a zone remembered from the first call
  // would fail the later rows. Kolkata also moves the date on, and St John's has a negative offset
  // with half an hour.
  for (const auto& [zone, expected] : zones) {
    setenv("TZ", zone.c_str(), 1);
    EXPECT_EQ(local_time_text(winter), expected) << zone;
  }
  setenv("TZ", "Europe/Berlin", 1);
  // 180 days earlier is in June, so the offset must come from the date being written and not from
  // the current one.
  EXPECT_EQ(local_time_text(winter - std::chrono::hours(24 * 180)), "2026-06-17 20:40:05 +02:00");
  // Unsetting is kept apart from setting an empty value, as an empty TZ is not the same as none.
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
}

TEST(SplitLinkKey, KeyIsTheTrimmedRestAfterTheFirstHash) {
  struct Case {
    std::string link, address;
    std::optional<std::string> key;
  };
  // Only the key is trimmed: "a/b # key " keeps the space at the end of its address. A blank key
  // counts as absent, and a second '#' belongs to the key.
  const std::vector<Case> cases = {
      {"a/b#  ", "a/b", std::nullopt},
      {"a/b#k1#k2", "a/b", "k1#k2"},
      {" a/b", " a/b", std::nullopt},
      {"a/b # key ", "a/b ", "key"},
      {"#k", "", "k"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = split_link_key(c.link);
    EXPECT_EQ(parts.address, c.address) << c.link;
    EXPECT_EQ(parts.key, c.key) << c.link;
  }
}

TEST(PercentDecode, DecodesHexPairsAndReplacesBrokenUtf8) {
  // "%E2%82" is the start of a three-byte character without its last byte and becomes a single
  // U+FFFD. Escapes that are cut short or have no hex digits stay as they were.
  const std::vector<TextCase> cases = {
      {"%41%zz%4", "A%zz%4"}, {"%E2%82", "\xEF\xBF\xBD"}, {"%e2%82%ac 5", "\xE2\x82\xAC 5"},
      {"a%2Fb", "a/b"},       {"100%", "100%"},           {"%%41", "%A"},
      {"x%2", "x%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(RelativeLocation, BelowRootByWholeComponentsWithBackslashes) {
  struct Case {
    std::string root, path, expected;
  };
  // The root itself gives an empty location, and a trailing '/' on the root makes no difference. A
  // path outside the root is written in full, with its leading slash turned round as well.
  const std::vector<Case> cases = {
      {"/r/Apple 1", "/r/Apple 1/Admin/x.zip", "Admin\\x.zip"},
      {"/r/Apple 1/", "/r/Apple 1/Working Files/a/b.txt", "Working Files\\a\\b.txt"},
      {"/r/Apple 1", "/r/Apple 1", ""},
      {"/r/Apple 1", "/other/x.zip", "\\other\\x.zip"},
      // A name that only begins like the root is not below it.
      {"/r/Apple 1", "/r/Apple 10/x", "\\r\\Apple 10\\x"},
      {"/r/Apple 1", "/r/Apple 1/a\xFF.txt", "a\xEF\xBF\xBD.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_location(c.root, c.path), c.expected) << c.path;
}

TEST(DerivedNames, ZipExtensionAndDecryptedName) {
  // "zip" has no dot and is left alone, while ".zip" is all extension and leaves nothing.
  const std::vector<TextCase> stripped = {
      {"Data.ZIP", "Data"}, {".zip", ""}, {"a.zip.gpg", "a.zip.gpg"}, {"zip", "zip"}, {"a.Zip", "a"}};
  for (const auto& c : stripped) EXPECT_EQ(strip_zip_extension(c.input), c.expected) << c.input;

  struct Case {
    std::string name, type, expected;
  };
  // The type decides about the ".zip": "x.gpg" gains one for GPG_ZIP_PWD, but "x.GPG" of type GPG
  // is just "x". An existing ending counts in any case, so "x.ZIP.gpg" gets no second one.
  const std::vector<Case> decrypted = {
      {"x.zip.gpg", "GPG_ZIP_PWD", "x.zip"},
      {"x.gpg", "GPG_ZIP_PWD", "x.zip"},
      {"x.GPG", "GPG", "x"},
      {"x.Gpg", "GPG_ZIP_PWD", "x.Gpg.zip"},
      {"x.pdf.gpg", "GPG", "x.pdf"},
      {"x.ZIP.gpg", "GPG_ZIP", "x.ZIP"},
      {"", "GPG_ZIP", ".zip"},
      {".gpg", "GPG", ""},
  };
  for (const auto& c : decrypted) EXPECT_EQ(decrypted_file_name(c.name, c.type), c.expected) << c.name;
}

TEST(FileSha256, StreamsAcrossPiecesAndNamesTheFileOnFailure) {
  const auto dir = fresh_dir("sha");
  // One byte past a whole piece, so the digest must carry across reads.
  std::string bytes((1 << 20) + 1, '\0');
  // The pattern repeats every 251 bytes, which does not divide the piece size, so the two reads
  // start at different points of it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  write_file(dir / "big.bin", bytes);
  const auto digest = file_sha256(dir / "big.bin");
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(digest->bytes, bytes.size());
  EXPECT_EQ(digest->sha256, crypto::hex_text(crypto::sha256(bytes)));

  write_file(dir / "empty", "");
  // The well-known SHA-256 of no input: an empty file is a success with zero bytes, not a failure.
  EXPECT_EQ(file_sha256(dir / "empty")->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  EXPECT_EQ(file_sha256(dir / "gone").error(),
            "Could not read " + (dir / "gone").string() + ": No such file or directory (os error 2)");
  // A folder can be opened for reading on Linux and fails only at the first read, so this takes
  // the read error path, where the missing file above fails at open.
  EXPECT_THAT(file_sha256(dir).error(), ::testing::HasSubstr("Is a directory (os error 21)"));
}

TEST(MoveIntoPlace, ReplacesAndWaitsOnlyAfterFailures) {
  const auto dir = fresh_dir("move");
  std::vector<long> waits;
  const Sleeper record = [&](std::chrono::milliseconds ms) { waits.push_back(ms.count()); };

  write_file(dir / "new", "new");
  write_file(dir / "dest", "old");
  ASSERT_TRUE(move_into_place(dir / "new", dir / "dest", record));
  EXPECT_EQ(read_file(dir / "dest"), "new");
  EXPECT_TRUE(waits.empty());

  // The source turns up while the mover waits: it takes the next try.
  const Sleeper appears_later = [&](std::chrono::milliseconds ms) {
    waits.push_back(ms.count());
    // The file appears during the third wait, so the fourth try succeeds and no further wait may
    // follow 100, 200 and 300.
    if (waits.size() == 3) write_file(dir / "late", "late");
  };
  ASSERT_TRUE(move_into_place(dir / "late", dir / "dest", appears_later));
  EXPECT_EQ(waits, (std::vector<long>{100, 200, 300}));
  EXPECT_EQ(read_file(dir / "dest"), "late");

  waits.clear();
  const auto failed = move_into_place(dir / "never", dir / "dest", record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Could not move " + (dir / "never").string() + " into place: No such file or directory (os error 2)");
  // Twenty waits for twenty tries, so the last failure is waited on too: 100 * (1 + 2 + ... + 20)
  // = 21000 ms.
  ASSERT_EQ(waits.size(), 20u);
  EXPECT_EQ(waits.front(), 100);
  EXPECT_EQ(waits.back(), 2000);
  EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0L), 21000);
}

TEST(CreateReturnFolders, MakesTheLayoutAndNamesTheFolderInTheWay) {
  const auto dir = fresh_dir("layout");
  const auto folders = ReturnFolders::at(dir / "Apple 123 - 2024-01-15");
  ASSERT_TRUE(create_return_folders(folders));
  for (const char* name : {"Admin", "Results - Encrypted", "Results - Decrypted", "Working Files", "Download Log"})
    EXPECT_TRUE(fs::is_directory(folders.root / name)) << name;
  write_file(folders.admin / "kept.txt", "kept");
  // A second call must succeed and leave the contents alone, as a run into an existing return's
  // folder depends on it.
  ASSERT_TRUE(create_return_folders(folders));
  EXPECT_EQ(read_file(folders.admin / "kept.txt"), "kept");

  const auto blocked = ReturnFolders::at(dir / "blocked");
  fs::create_directories(blocked.root);
  // Admin comes first and can still be made, so the message has to name the second folder. Only
  // its start is compared, as the system's reason after it is not what this test is about.
  write_file(blocked.encrypted, "a file where the folder goes");
  const auto failed = create_return_folders(blocked);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::StartsWith("Could not create " + blocked.encrypted.string() + ": "));
}

}  // namespace
}  // namespace zarvo::providers
