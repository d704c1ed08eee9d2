/*
 * Checks the ZIP reader against archives from three sources: real tools (Python, 7z and Info-ZIP),
 * the fixture builders, and one large file laid out by hand. The tool-made ones pack the same set
 * of source files, and the members must read back as those files in the order that a reference
 * lister reports. Built archives cover what tools seldom produce, such as damaged checksums, cut
 * frames and ill-formed names. Several tests compare whole error strings, so rewording a message
 * in the reader breaks them. The tool tests need python3, 7z, zip and unzip to be runnable.
 */
#include "platform/zip/reader.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>
#include <zlib.h>

#include "platform/zip/errors.hpp"
#include "platform/zip/names.hpp"
#include "platform/zip/test_fixtures.hpp"

namespace zarvo::zip {
namespace {

using namespace testing;

// The source files every tool-made fixture packs, by member name.
std::map<std::string, Bytes> source_files() {
  std::map<std::string, Bytes> files;
  // No content at all: the reader goes straight to its end checks on the first read.
  files["empty.txt"] = {};
  files["notes/small.txt"] = to_bytes("hello, zip\n");
  files["docs/report.txt"] = text_content(300 * 1024, 1);
  // Random bytes do not compress, so tools tend to store this one; the method check in
  // ZipToolMadeArchive leaves it out by name.
  files["media/photo.bin"] = random_content(1 << 20, 2);
  // Matches 40 KiB back: beyond deflate's window, inside Deflate64's.
  const Bytes block = random_content(40 * 1024, 3);
  Bytes far;
  // The block itself has nothing to match, so the gain comes only from distances of 40960 bytes:
  // more than deflate's 32768, less than Deflate64's 65536.
  for (int i = 0; i < 6; ++i) far.insert(far.end(), block.begin(), block.end());
  files["far/repeat.bin"] = far;
  // Long runs give matches longer than deflate's 258 bytes.
  Bytes runs(200 * 1024, 0);
  const Bytes middle = text_content(50 * 1024, 4);
  runs.insert(runs.end(), middle.begin(), middle.end());
  // Together 200 KiB of zeros, 50 KiB of text and 100 KiB of one letter, so long matches occur on
  // both sides of ordinary data.
  runs.resize(runs.size() + 100 * 1024, 'z');
  files["runs/zeros.bin"] = runs;
  // The only name outside ASCII. The encryption test drops it for Info-ZIP by its names/ prefix,
  // so a new file under that prefix would be dropped there too.
  files["names/\xC3\x9Cn\xC3\xAF code \xE2\x98\x8E.txt"] = text_content(5000, 5);
  return files;
}

// Returns the folder that the tools pack from; member names are paths relative to it.
std::filesystem::path write_sources(const TempDir& dir, const std::map<std::string, Bytes>& files) {
  const auto root = dir / "src";
  for (const auto& [name, content] : files) write_file(root / name, content);
  return root;
}

// In map order, that is sorted by bytes, so each thread of the sharing test sees the same list.
std::vector<std::string> member_names(const std::map<std::string, Bytes>& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

void make_with_python(const std::filesystem::path& zip, const std::filesystem::path& src,
                      const std::map<std::string, Bytes>& files, const std::string& method, bool streamed,
                      bool force_zip64) {
  // The JSON is put together without escaping, so paths and member names must not hold quotes or
  // backslashes.
  std::ostringstream spec;
  spec << "{\"zip\": \"" << zip.string() << "\", \"streamed\": " << (streamed ? "true" : "false")
       << ", \"force_zip64\": " << (force_zip64 ? "true" : "false") << ", \"members\": [";
  bool first = true;
  for (const auto& entry : files) {
    // The comma goes before each member but the first, since JSON allows none after the last.
    spec << (first ? "" : ", ") << "{\"name\": \"" << entry.first << "\", \"path\": \"" << (src / entry.first).string()
         << "\", \"method\": \"" << method << "\"}";
    first = false;
  }
  spec << "]}";
  const auto spec_path = zip.string() + ".json";
  write_file(spec_path, to_bytes(spec.str()));
  const auto r = run_tool({"python3", zip_tool_script().string(), "make", spec_path});
  // A fatal assertion leaves only this helper. The test goes on and then fails when it opens the
  // archive.
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

void make_with_7z(const std::filesystem::path& zip, const std::filesystem::path& src,
                  const std::vector<std::string>& options) {
  // Options come first, then the archive, then what to pack. Running inside src with "." keeps
  // that folder's own path out of the member names.
  std::vector<std::string> argv = {"7z", "a", "-tzip", "-bd"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(zip.string());
  argv.push_back(".");
  const auto r = run_tool(argv, src);
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// The member names in central-directory order as Info-ZIP's lister sees them.
std::vector<std::string> reference_names(const std::filesystem::path& zip) {
  const auto r = run_tool({"unzip", "-Z1", zip.string()});
  // ASSERT needs a function returning void, so this is the non-fatal form; on failure the list
  // will simply not match.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// Every file member reads back as its source, folders read as nothing, and
// the listing matches the reference lister's.
void expect_extracts(const Archive& archive, const std::map<std::string, Bytes>& files,
                     const std::filesystem::path& zip, std::optional<std::string_view> password = {}) {
  std::vector<std::string> ours;
  std::size_t file_members = 0;
  // Goes by index rather than by name, so a duplicate name could not hide a member from the check.
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const Entry& e = archive.entries()[i];
    ours.push_back(e.name);
    auto reader = archive.open_entry(i, password);
    ASSERT_TRUE(reader) << e.name << ": " << reader.error();
    auto content = read_all(*reader);
    ASSERT_TRUE(content) << e.name << ": " << content.error();
    // Folders are opened and read like files but are not in the source map, so they leave the loop
    // before the lookup.
    if (e.is_directory()) {
      EXPECT_TRUE(content->empty()) << e.name;
      continue;
    }
    ++file_members;
    const auto it = files.find(e.name);
    ASSERT_NE(it, files.end()) << "unexpected member " << e.name;
    EXPECT_EQ(e.uncompressed_size, it->second.size()) << e.name;
    EXPECT_TRUE(*content == it->second) << e.name << " differs from its source";
  }
  // The lookup above catches members that should not be there; this count catches those that are
  // missing.
  EXPECT_EQ(file_members, files.size());
  // Compares order as well as names, folders included.
  EXPECT_EQ(ours, reference_names(zip));
}

// One row of the table below. python_method, streamed and force_zip64 matter only to the Python
// maker, options_7z only to 7z.
struct ToolFixture {
  std::string label;
  std::string tool;  // "python" or "7z"
  std::string python_method;
  bool streamed = false;
  bool force_zip64 = false;
  std::vector<std::string> options_7z;
  std::uint16_t expected_method = 0;
};

class ZipToolMadeArchive : public ::testing::TestWithParam<ToolFixture> {};

TEST_P(ZipToolMadeArchive, ListsAndExtractsEveryMemberAsItsSource) {
  const auto& fixture = GetParam();
  TempDir dir;
  const auto files = source_files();
  const auto src = write_sources(dir, files);
  const auto zip = dir / "fixture.zip";
  if (fixture.tool == "python") {
    make_with_python(zip, src, files, fixture.python_method, fixture.streamed, fixture.force_zip64);
  } else {
    make_with_7z(zip, src, fixture.options_7z);
  }
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  for (const auto& e : archive->entries()) {
    // Tools store what does not compress: tiny and random members.
    if (e.uncompressed_size > 4096 && e.name != "media/photo.bin") {
      // Shows that the tool really used the method under test; otherwise a fixture that fell back
      // to another one would pass without testing anything.
      EXPECT_EQ(e.method, fixture.expected_method) << e.name;
    }
    // Bit 3, value 8, marks sizes and CRC that follow the data. The reader must get them from the
    // central directory instead.
    if (fixture.streamed) {
      EXPECT_NE(e.flags & 8u, 0u) << e.name << " has no data descriptor";
    }
  }
  expect_extracts(*archive, files, zip);
}

// The last value of each row is the method number expected in the directory: 0 stored, 8 deflate,
// 9 Deflate64, 12 bzip2. The label becomes part of the test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ZipMethods, ZipToolMadeArchive,
    ::testing::Values(ToolFixture{"python_stored", "python", "stored", false, false, {}, 0},
                      ToolFixture{"python_deflate", "python", "deflate", false, false, {}, 8},
                      ToolFixture{"python_bzip2", "python", "bzip2", false, false, {}, 12},
                      ToolFixture{"python_deflate_data_descriptors", "python", "deflate", true, false, {}, 8},
                      ToolFixture{"python_zip64_local_fields", "python", "deflate", false, true, {}, 8},
                      ToolFixture{"sevenzip_deflate64", "7z", "", false, false, {"-mm=Deflate64", "-mx=9"}, 9},
                      ToolFixture{"sevenzip_deflate64_fast", "7z", "", false, false, {"-mm=Deflate64", "-mx=1"}, 9},
                      ToolFixture{"sevenzip_bzip2", "7z", "", false, false, {"-mm=BZip2"}, 12}),
    [](const auto& info) { return info.param.label; });

// For 7z the password is part of options; for zip the test adds it itself. Both must agree with
// the one the test reads with.
struct EncryptedFixture {
  std::string label;
  std::string tool;  // "7z" or "zip" (Info-ZIP, which adds data descriptors)
  std::vector<std::string> options;
};

class ZipEncryptedArchive : public ::testing::TestWithParam<EncryptedFixture> {};

TEST_P(ZipEncryptedArchive, OpensOnlyWithThePassword) {
  const auto& fixture = GetParam();
  TempDir dir;
  auto files = source_files();
  // Info-ZIP leaves a UTF-8 name unflagged (with its own extra field, which
  // the back end does not read either), so that name is not compared here.
  if (fixture.tool == "zip") std::erase_if(files, [](const auto& f) { return f.first.starts_with("names/"); });
  const auto src = write_sources(dir, files);
  const auto zip = dir / "secret.zip";
  if (fixture.tool == "7z") {
    make_with_7z(zip, src, fixture.options);
  } else {
    // The password holds a space, which works because it is passed as one argument of its own.
    std::vector<std::string> argv = {"zip", "-q", "-r", "-P", "Secret pass"};
    argv.insert(argv.end(), fixture.options.begin(), fixture.options.end());
    argv.push_back(zip.string());
    argv.push_back(".");
    const auto r = run_tool(argv, src);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  // A password is handed over for each member, encrypted or not; the reader ignores it where it is
  // not needed.
  expect_extracts(*archive, files, zip, "Secret pass");

  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const Entry& e = archive->entries()[i];
    // Members that the tool left unencrypted open without a password, so there is nothing to
    // refuse.
    if (!e.encrypted()) continue;
    // The refusal must come from opening, before any read.
    auto without = archive->open_entry(i);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error(), "unsupported Zip archive: Password required to decrypt file");
    // A wrong password almost always fails the header check at once. When it
    // passes by chance (one in 256 for the traditional cipher, whose header
    // the tools fill at random), nothing may come out but the member's own
    // content, and only a member with no bytes to decrypt can give that.
    auto wrong = archive->open_entry(i, "secret pass");
    // Differs from the right password only in the case of its first letter.
    if (wrong) {
      const auto content = read_all(*wrong);
      if (content) {
        EXPECT_EQ(e.uncompressed_size, 0u) << e.name << " read with a wrong password";
        EXPECT_TRUE(content->empty()) << e.name << " read with a wrong password";
      }
    } else {
      EXPECT_EQ(wrong.error(), "The password provided is incorrect");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ZipCiphers, ZipEncryptedArchive,
                         ::testing::Values(EncryptedFixture{"aes128", "7z", {"-pSecret pass", "-mem=AES128"}},
                                           EncryptedFixture{"aes192", "7z", {"-pSecret pass", "-mem=AES192"}},
                                           EncryptedFixture{"aes256", "7z", {"-pSecret pass", "-mem=AES256"}},
                                           EncryptedFixture{
                                               "aes256_stored", "7z", {"-pSecret pass", "-mem=AES256", "-mx=0"}},
                                           EncryptedFixture{"traditional", "7z", {"-pSecret pass", "-mem=ZipCrypto"}},
                                           EncryptedFixture{"traditional_data_descriptors", "zip", {}}),
                         [](const auto& info) { return info.param.label; });

// Covers three strengths, two versions and two methods, twelve members in one archive. The name
// spells out the combination: m218 is strength 2, AE-1, deflate.
TEST(ZipAes, BothVersionsAndEveryStrengthDecrypt) {
  const Bytes content = text_content(70000, 9);
  std::vector<RawMember> members;
  for (int strength = 1; strength <= 3; ++strength) {
    for (std::uint16_t version : {1, 2}) {
      for (std::uint16_t method : {0, 8}) {
        members.push_back(aes_member("m" + std::to_string(strength) + std::to_string(version) + std::to_string(method),
                                     content, "pw", strength, version, method));
      }
    }
  }
  auto archive = Archive::open_bytes(build_zip(members).bytes);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Entry& e = archive->entries()[i];
    ASSERT_TRUE(e.aes);
    // The field holds two bytes each of id, length, version and vendor, then one of strength, so
    // the method starts at byte 9. Its low byte is enough, since the methods here are 0 and 8.
    EXPECT_EQ(e.method, members[i].central_extra[9]);
    auto reader = archive->open_entry(i, "pw");
    ASSERT_TRUE(reader) << e.name << ": " << reader.error();
    auto bytes = read_all(*reader);
    ASSERT_TRUE(bytes) << e.name << ": " << bytes.error();
    EXPECT_TRUE(*bytes == content) << e.name;
    // A wrong password must fail on opening for each combination, not just for one.
    EXPECT_EQ(archive->open_entry(i, "PW").error(), "The password provided is incorrect") << e.name;
  }
}

// The CRC of an AE-1 member is checked; an AE-2 member has only its
// authentication code. Either failing delivers the content first.
TEST(ZipAes, IntegrityFailuresComeAfterTheLastByte) {
  const Bytes content = text_content(20000, 10);
  RawMember bad_crc = aes_member("ae1", content, "pw", 3, 1, 0);
  // Changes the recorded CRC alone; the encrypted data and its authentication code still agree.
  bad_crc.crc ^= 1;
  RawMember bad_code = aes_member("ae2", content, "pw", 3, 2, 0);
  // The last stored byte belongs to the authentication code, so the content still decrypts
  // correctly.
  bad_code.stored.back() ^= 0x55;
  RawMember bad_data = aes_member("ae2-data", content, "pw", 1, 2, 0);
  // At strength 1 the salt and the password check take the first ten bytes, so byte 100 is
  // content. The members are stored, not compressed, so the damage alters a byte without changing
  // the length.
  bad_data.stored[100] ^= 0x01;

  auto archive = Archive::open_bytes(build_zip({bad_crc, bad_code, bad_data}).bytes);
  ASSERT_TRUE(archive) << archive.error();
  for (std::size_t i = 0; i < 3; ++i) {
    auto reader = archive->open_entry(i, "pw");
    ASSERT_TRUE(reader) << reader.error();
    const auto partial = read_until_error(*reader);
    // The full length shows that the error came after the content and did not cut it short.
    EXPECT_EQ(partial.content.size(), content.size()) << archive->entries()[i].name;
    EXPECT_NE(partial.error.find("Invalid checksum"), std::string::npos) << partial.error;
    EXPECT_EQ(partial.error.rfind("i/o error: ", 0), 0u) << partial.error;
  }
}

TEST(ZipZstd, SingleAndSeveralFramesAndAnEmptyMember) {
  const Bytes content = text_content(400000, 11);
  std::vector<RawMember> members;
  // Five frames in a row must decode as one stream; a decoder that stops at the first frame's end
  // would come up short.
  for (std::size_t frames : {1, 5}) {
    RawMember m = stored_member("frames" + std::to_string(frames), content);
    m.method = 93;
    m.stored = zstd_frames(content, frames);
    members.push_back(m);
  }
  RawMember empty = stored_member("empty", {});
  empty.method = 93;
  // The declared size is 0 but the stored data is not: a frame without content still has its own
  // header, which the end check has to get through.
  empty.stored = zstd_frames({}, 1);
  members.push_back(empty);
  auto archive = Archive::open_bytes(build_zip(members).bytes);
  ASSERT_TRUE(archive) << archive.error();
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto reader = archive->open_entry(i);
    ASSERT_TRUE(reader) << reader.error();
    auto bytes = read_all(*reader);
    ASSERT_TRUE(bytes) << archive->entries()[i].name << ": " << bytes.error();
    // The first two members carry the content, the third nothing.
    EXPECT_TRUE(*bytes == (i < 2 ? content : Bytes{})) << archive->entries()[i].name;
  }
}

TEST(ZipZstd, CutFrameIsAnError) {
  // Random content hardly shrinks, so dropping half of the stored bytes surely cuts into data and
  // not just into a trailer.
  const Bytes content = random_content(300000, 12);
  RawMember m = stored_member("cut", content);
  m.method = 93;
  m.stored = zstd_frames(content, 1);
  // Done before the archive is built, so the directory records the shorter length and the fault
  // appears only while decoding.
  m.stored.resize(m.stored.size() / 2);
  auto archive = Archive::open_bytes(build_zip({m}).bytes);
  ASSERT_TRUE(archive);
  auto reader = archive->open_entry(0);
  ASSERT_TRUE(reader);
  const auto partial = read_until_error(*reader);
  // The text names the cut data, not a declared size that was missed, so the fault has to be
  // reported by the decoder before read makes its own check.
  EXPECT_EQ(partial.error, "i/o error: unexpected end of compressed data");
}

TEST(ZipNames, UnflaggedNamesAreCodePage437AsPythonReadsThem) {
  // The 128 high bytes are split over two names of 64, so the comparison with Python covers the
  // whole table.
  std::string all_high;
  for (int b = 0x80; b <= 0xFF; ++b) all_high += static_cast<char>(b);
  std::vector<RawMember> members = {stored_member("plain/ascii.txt", {}),
                                    stored_member("high-" + all_high.substr(0, 64), {}),
                                    stored_member("high-" + all_high.substr(64), {}),
                                    stored_member("mis\xC2\xB7"
                                                  "decoded",
                                                  {})};
  RawMember flagged = stored_member("flagged \xE2\x98\x8E.txt", {});
  // Bit 11 marks the name as UTF-8; the members before it leave the bit clear.
  flagged.flags = 1u << 11;
  members.push_back(flagged);
  TempDir dir;
  const auto zip = dir / "names.zip";
  write_file(zip, build_zip(members).bytes);

  const auto listing = run_tool({"python3", zip_tool_script().string(), "list", zip.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  std::vector<std::string> python_names;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    // The script's lines begin with the name in hex up to a tab, which keeps odd bytes intact on
    // their way through its output.
    const std::string hex = line.substr(0, line.find('\t'));
    std::string name;
    // Two digits make one byte: "c3a9" becomes C3 A9. An odd last digit would be dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    python_names.push_back(name);
  }
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  std::vector<std::string> ours;
  for (const auto& e : archive->entries()) ours.push_back(e.name);
  EXPECT_EQ(ours, python_names);
  // The middle dot of a UTF-8 name read as code page 437.
  EXPECT_EQ(ours[3],
            "mis\xE2\x94\xAC\xE2\x95\x96"
            "decoded");
  // Decoding must not touch the stored bytes, even where the decoded name looks quite different.
  EXPECT_EQ(archive->entries()[3].raw_name,
            "mis\xC2\xB7"
            "decoded");
}

TEST(ZipNames, FlaggedNamesReplaceIllFormedUtf8) {
  // The number of replacements matters as much as their place. A cut sequence gives one, because
  // its start was valid: E2 98. An overlong C0 AF gives two, as neither byte can stand there.
  struct Case {
    std::string raw;
    std::string decoded;
  };
  const std::vector<Case> cases = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"lone \x80 byte", "lone \xEF\xBF\xBD byte"},
      {"cut \xE2\x98", "cut \xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four \xF0\x9F\x93\x9E ok", "four \xF0\x9F\x93\x9E ok"},
      {"prefix \xF0\x9F\x93x", "prefix \xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_entry_name(c.raw, true), c.decoded) << c.raw;
}

// The archive holds two names that differ only in case and one exact duplicate with other content,
// so each lookup shows which record was picked.
TEST(ZipLookup, ExactNamesOnlyAndTheFirstOfDuplicates) {
  auto archive = Archive::open_bytes(
      build_zip({stored_member("Photos/a.jpg", to_bytes("first")), stored_member("photos/a.jpg", to_bytes("lower")),
                 stored_member("Photos/a.jpg", to_bytes("second"))})
          .bytes);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->find("Photos/a.jpg"), 0u);
  EXPECT_EQ(archive->find("photos/a.jpg"), 1u);
  EXPECT_EQ(archive->find("PHOTOS/A.JPG"), std::nullopt);
  // A backslash is not treated as a slash in lookup, although is_directory accepts either at the
  // end of a name.
  EXPECT_EQ(archive->find("Photos\\a.jpg"), std::nullopt);
  auto reader = archive->open_by_name("Photos/a.jpg");
  ASSERT_TRUE(reader);
  // The content proves that the first duplicate was opened, which its name alone could not show.
  EXPECT_EQ(*read_all(*reader), to_bytes("first"));
  EXPECT_EQ(archive->open_by_name("missing.jpg").error(), "specified file not found in archive");
  // Three members make 3 the first index out of range; it gives the same error as an unknown name.
  EXPECT_EQ(archive->open_entry(3).error(), "specified file not found in archive");
}

TEST(ZipMethods, UnknownMethodsAndStrongEncryptionAreUnsupported) {
  RawMember lzma = stored_member("lzma.bin", to_bytes("x"));
  // Method 14 is a real ZIP method, LZMA, but not one this reader decodes.
  lzma.method = 14;
  RawMember aes_without_field = stored_member("aes.bin", to_bytes("x"));
  // 99 says that the real method is in the AES field. With no such field it stays 99, and opening
  // must refuse it.
  aes_without_field.method = 99;
  RawMember strong = stored_member("strong.bin", to_bytes("x"));
  // Bit 0 says encrypted and bit 6 says strong encryption. Both are set, since the reader looks at
  // bit 6 only for encrypted members.
  strong.flags = 1 | (1u << 6);
  auto archive = Archive::open_bytes(build_zip({lzma, aes_without_field, strong}).bytes);
  // Opening the archive must succeed: a member that cannot be read should not hide the others.
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->open_entry(0).error(), "unsupported Zip archive: Compression method not supported");
  EXPECT_EQ(archive->open_entry(1).error(), "unsupported Zip archive: Compression method not supported");
  EXPECT_EQ(archive->open_entry(2, "pw").error(), "unsupported Zip archive: strong encryption is not supported");
}

TEST(ZipArchive, CopiesReadDifferentMembersOnManyThreadsAtOnce) {
  TempDir dir;
  const auto files = source_files();
  const auto src = write_sources(dir, files);
  const auto zip = dir / "shared.zip";
  make_with_python(zip, src, files, "deflate", false, false);
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread owns a copy of the archive, so index and source are shared while readers are
    // not. files and mismatches are captured by reference, which holds because the threads are
    // joined before either goes out of scope.
    threads.emplace_back([copy = *archive, &files, &mismatches, t] {
      const auto names = member_names(files);
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k) {
          // Starts each thread at a different member so that different ones are read at the same
          // time. With seven files, thread 3 begins at the fourth, and thread 7 begins where
          // thread 0 does.
          const auto& name = names[(k + static_cast<std::size_t>(t)) % names.size()];
          auto reader = copy.open_by_name(name);
          auto content =
              reader ? read_all(*reader) : std::expected<Bytes, std::string>(std::unexpected(reader.error()));
          // Failures to open, failures to read and wrong content are counted alike; the one
          // assertion follows after the join.
          if (!content || *content != files.at(name)) ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ZipArchive, OpensFromBytesInMemory) {
  const Bytes content = text_content(10000, 13);
  auto archive = Archive::open_bytes(build_zip({deflated_member("a.txt", content)}).bytes);
  ASSERT_TRUE(archive) << archive.error();
  auto reader = archive->open_by_name("a.txt");
  ASSERT_TRUE(reader);
  // The declared size is known before anything is read.
  EXPECT_EQ(reader->size(), content.size());
  EXPECT_EQ(*read_all(*reader), content);
}

TEST(ZipArchive, MissingFileIsAnIoError) {
  TempDir dir;
  // The message holds the system's own text and error number, so the expected string is that of
  // Linux.
  EXPECT_EQ(Archive::open_file(dir / "absent.zip").error(), "i/o error: No such file or directory (os error 2)");
  // A folder has to be refused when it is opened as an archive, not later as an archive without an
  // end record.
  EXPECT_EQ(Archive::open_file(dir.path()).error(), "i/o error: Is a directory (os error 21)");
}

TEST(Zip64, ManyEntriesFromPython) {
  TempDir dir;
  const auto zip = dir / "many.zip";
  const auto spec = dir / "many.json";
  // 70000 is more than the 65535 that the classic 16-bit count can hold, so the real count has to
  // come from the ZIP64 record.
  write_file(spec, to_bytes("{\"zip\": \"" + zip.string() + "\", \"empty_members\": 70000}"));
  const auto r = run_tool({"python3", zip_tool_script().string(), "make", spec.string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), 70000u);
  EXPECT_EQ(archive->entries()[69999].name, "e/69999");
  // 65536 is the first index that no longer fits 16 bits; a truncated one would come out as 0.
  EXPECT_EQ(archive->find("e/65536"), 65536u);
  auto reader = archive->open_by_name("e/69999");
  ASSERT_TRUE(reader);
  EXPECT_TRUE(read_all(*reader)->empty());
}

// A sparse file: a 4 GiB member of zeros whose bytes are a hole, then a small
// member whose local header lies past 4 GiB. The directory records only the
// fields that overflow in each ZIP64 extra field.
TEST(Zip64, MembersAndOffsetsBeyondFourGiB) {
  TempDir dir;
  const auto zip = dir / "sparse.zip";
  // 4294971392, which is 4096 more than 32 bits can count. Truncated it would read as 4096, so a
  // lost upper half shows at once.
  const std::uint64_t big = (std::uint64_t{4} << 30) + 4096;
  const Bytes after = text_content(5000, 14);
  const Bytes after_deflated = raw_deflate(after);

  std::uint32_t big_crc = 0;
  {
    const Bytes zeros(1 << 20, 0);
    const std::uint32_t block_crc = crc_of(zeros);
    for (std::uint64_t done = 0; done < big; done += zeros.size()) {
      const std::uint64_t n = std::min<std::uint64_t>(zeros.size(), big - done);
      const std::uint32_t piece = n == zeros.size() ? block_crc : crc_of(Bytes(n, 0));
      // Builds the CRC from that of one block instead of running over 4 GiB: 4096 whole blocks of
      // 1 MiB and a last piece of 4096 bytes. The length passed is that of the second part, the
      // piece being appended.
      big_crc = static_cast<std::uint32_t>(crc32_combine(big_crc, piece, static_cast<z_off_t>(n)));
    }
  }

  // Local header of the first member: signature, version needed, flags, method (stored), time and
  // date, CRC, the two sizes, then the lengths of name and extra field.
  Bytes head;
  put32(head, 0x04034B50);
  put16(head, 45);
  put16(head, 0);
  put16(head, 0);
  put32(head, 0);
  put32(head, big_crc);
  // Both sizes are all ones, which sends a reader to the extra field that follows the name.
  put32(head, 0xFFFFFFFFu);
  put32(head, 0xFFFFFFFFu);
  put16(head, 7);
  // 20 bytes: four for id and length, sixteen for the two 64-bit sizes.
  put16(head, 20);
  head.insert(head.end(), {'b', 'i', 'g', '.', 'b', 'i', 'n'});
  put16(head, 1);
  put16(head, 16);
  put64(head, big);
  put64(head, big);
  // The header takes 57 bytes (30 fixed, 7 of name, 20 of extra), and the data follows at once, so
  // the second local header lies at 4294971449.
  const std::uint64_t second = head.size() + big;

  Bytes tail;
  put32(tail, 0x04034B50);
  put16(tail, 20);
  put16(tail, 0);
  // Deflated, unlike the first member, so a wrong data offset would break decoding and not just
  // give other bytes.
  put16(tail, 8);
  put32(tail, 0);
  put32(tail, crc_of(after));
  put32(tail, static_cast<std::uint32_t>(after_deflated.size()));
  put32(tail, static_cast<std::uint32_t>(after.size()));
  put16(tail, 9);
  // No extra field here, although the central record of this member has one. A reader that took
  // the central length to find the data would land 12 bytes too far.
  put16(tail, 0);
  tail.insert(tail.end(), {'a', 'f', 't', 'e', 'r', '.', 't', 'x', 't'});
  tail.insert(tail.end(), after_deflated.begin(), after_deflated.end());
  // directory is a position in the file, directory_start the same point within tail; the two
  // differ by second.
  const std::uint64_t directory = second + tail.size();
  const std::size_t directory_start = tail.size();
  // Appends one 46-byte central record with its name and extra field to tail. Nothing but such
  // records may go into tail between directory_start and the point where directory_size is taken.
  const auto central = [&](std::string_view name, std::uint16_t method, std::uint32_t crc, std::uint32_t csize,
                           std::uint32_t usize, std::uint32_t offset, const Bytes& extra) {
    put32(tail, 0x02014B50);
    // The high byte names the system the entry was made on, 3 for Unix; the low byte is the
    // version, 45 for 4.5.
    put16(tail, (3u << 8) | 45u);
    put16(tail, 45);
    put16(tail, 0);
    put16(tail, method);
    put16(tail, 0);
    put16(tail, 0);
    put32(tail, crc);
    put32(tail, csize);
    put32(tail, usize);
    put16(tail, static_cast<std::uint16_t>(name.size()));
    put16(tail, static_cast<std::uint16_t>(extra.size()));
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, 0);
    put32(tail, 0);
    put32(tail, offset);
    tail.insert(tail.end(), name.begin(), name.end());
    tail.insert(tail.end(), extra.begin(), extra.end());
  };
  Bytes big_extra;
  put16(big_extra, 1);
  put16(big_extra, 16);
  put64(big_extra, big);
  put64(big_extra, big);
  central("big.bin", 0, big_crc, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, big_extra);
  // Just the offset has overflowed, so the field holds eight bytes. A reader that expected the two
  // sizes first would find it too short.
  Bytes after_extra;
  put16(after_extra, 1);
  put16(after_extra, 8);
  put64(after_extra, second);
  central("after.txt", 8, crc_of(after), static_cast<std::uint32_t>(after_deflated.size()),
          static_cast<std::uint32_t>(after.size()), 0xFFFFFFFFu, after_extra);
  // Taken before the end records are appended, which would otherwise count as part of the
  // directory.
  const std::uint64_t directory_size = tail.size() - directory_start;
  const std::uint64_t record = second + tail.size();
  put32(tail, 0x06064B50);
  // Leaves out the signature and this length field itself: 56 bytes in all, less 12.
  put64(tail, 44);
  put16(tail, 45);
  put16(tail, 45);
  put32(tail, 0);
  put32(tail, 0);
  put64(tail, 2);
  put64(tail, 2);
  put64(tail, directory_size);
  put64(tail, directory);
  // The locator, which must directly precede the classic end record; the reader looks for it
  // nowhere else.
  put32(tail, 0x07064B50);
  put32(tail, 0);
  put64(tail, record);
  put32(tail, 1);
  put32(tail, 0x06054B50);
  put16(tail, 0);
  put16(tail, 0);
  // Counts, size and offset of the classic record are all ones, so the right values can only come
  // from the ZIP64 record.
  put16(tail, 0xFFFF);
  put16(tail, 0xFFFF);
  put32(tail, 0xFFFFFFFFu);
  put32(tail, 0xFFFFFFFFu);
  put16(tail, 0);
  {
    std::fstream out(zip, std::ios::binary | std::ios::out | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Seeking past the end and writing there leaves a gap of exactly big bytes, which reads as
    // zeros, the first member's content.
    out.seekp(static_cast<std::streamoff>(second));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  // Catches a short write or a wrong seek here, before it shows up as a puzzling error in the
  // reader.
  ASSERT_EQ(std::filesystem::file_size(zip), second + tail.size());

  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->entries()[0].uncompressed_size, big);
  EXPECT_EQ(archive->entries()[0].compressed_size, big);
  // Proves that the offset came from the extra field, as the classic field could not hold it.
  EXPECT_EQ(archive->entries()[1].local_header_offset, second);
  auto small = archive->open_by_name("after.txt");
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(*read_all(*small), after);

  auto large = archive->open_by_name("big.bin");
  ASSERT_TRUE(large) << large.error();
  // Read in pieces of 4 MiB, as the member is too large to be held in memory whole.
  std::vector<std::uint8_t> buffer(4 << 20);
  // Compared with memcmp: a byte-by-byte scan of 4 GiB in an unoptimised
  // sanitizer build takes over a minute.
  const std::vector<std::uint8_t> zeros(buffer.size(), 0);
  std::uint64_t total = 0;
  bool nonzero = false;
  for (;;) {
    auto n = large->read(buffer);
    ASSERT_TRUE(n) << n.error();
    // A 0 also means that the end checks passed, so the combined CRC from above has been confirmed
    // by then.
    if (*n == 0) break;
    total += *n;
    // Compares only the bytes delivered by this call; what lies after them in the buffer may be
    // left from an earlier one.
    nonzero = nonzero || std::memcmp(buffer.data(), zeros.data(), *n) != 0;
  }
  EXPECT_EQ(total, big);
  EXPECT_FALSE(nonzero);
}

}  // namespace
}  // namespace zarvo::zip
