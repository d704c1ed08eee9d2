// Damaged and hostile archives: every one gives the reader's error text,
// never a crash, a hang or an allocation the file's bytes do not justify.
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/zip/reader.hpp"
#include "platform/zip/test_fixtures.hpp"

namespace zarvo::zip {
namespace {

using namespace testing;

// Two stored members around a deflated one. The tests below rely on this order and on the first
// being stored, since several of them relabel its plain bytes as another method.
std::vector<RawMember> sample_members() {
  return {stored_member("a.txt", text_content(5000, 21)), deflated_member("dir/b.txt", text_content(50000, 22)),
          stored_member("c.bin", random_content(3000, 23))};
}

// Gives a fixed word for an archive that opens, so a comparison with an expected error fails with
// a readable message instead of asking a successful result for its error.
std::string open_error(const Bytes& bytes) {
  auto archive = Archive::open_bytes(bytes);
  return archive ? std::string("opened") : archive.error();
}

TEST(ZipTruncated, EveryCutOfAnArchiveIsRefusedWithOneText) {
  const Bytes whole =
      build_zip({stored_member("a.txt", text_content(700, 24)), deflated_member("b.txt", text_content(2000, 25))})
          .bytes;
  // Runs from the empty file to one byte short of the whole. The end record comes last, so each
  // cut damages it or removes it, and the text has to be the same wherever the cut falls.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(open_error(cut), "invalid Zip archive: could not find the end of the central directory") << n;
  }
}

// A download that lost bytes in the middle keeps its directory, whose
// offsets now point past where the members are.
TEST(ZipTruncated, BytesLostBeforeTheDirectory) {
  // The first 4000 bytes end inside the first member, which alone stores 5000. The directory and
  // end record are joined on unchanged, so the end record still names the old, now too large,
  // directory offset.
  const BuiltZip z = build_zip(sample_members());
  Bytes damaged(z.bytes.begin(), z.bytes.begin() + 4000);
  damaged.insert(damaged.end(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.directory_offset), z.bytes.end());
  EXPECT_EQ(open_error(damaged), "invalid Zip archive: the central directory runs past the end of the file");
}

TEST(ZipShifted, BytesInFrontOfTheArchiveAreAllowedFor) {
  const auto members = sample_members();
  // Both forms of the end record are tried, as the shift has to be worked out for the ZIP64 one as
  // well.
  for (bool zip64_end : {false, true}) {
    RawZipOptions options;
    options.prefix = random_content(1234, 26);
    options.zip64_end = zip64_end;
    auto archive = Archive::open_bytes(build_zip(members, options).bytes);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->entries().size(), members.size());
    // Reading each member to its end and comparing checksums shows that the shifted offsets lead
    // to the right data, not merely to something that opens.
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto reader = archive->open_entry(i);
      ASSERT_TRUE(reader) << reader.error();
      auto content = read_all(*reader);
      ASSERT_TRUE(content) << content.error();
      EXPECT_EQ(crc_of(*content), members[i].crc);
    }
  }
}

TEST(ZipShifted, AMemberMovedAwayFromItsRecordedOffset) {
  BuiltZip z = build_zip(sample_members());
  // Five bytes pushed in before the second member; the directory and end
  // record are moved along, so only that member's offset is wrong.
  Bytes damaged(z.bytes.begin(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.local_offsets[1]));
  damaged.insert(damaged.end(), 5, 0);
  damaged.insert(damaged.end(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.local_offsets[1]), z.bytes.end());
  // The end record has itself moved by five bytes, and the directory offset is the field at 16
  // within it.
  poke32(damaged, z.end_offset + 5 + 16, static_cast<std::uint32_t>(z.directory_offset + 5));
  auto archive = Archive::open_bytes(damaged);
  ASSERT_TRUE(archive) << archive.error();
  // The first member lies before the inserted bytes, so its offset is still right and the damage
  // must not spread to it.
  EXPECT_TRUE(archive->open_entry(0));
  EXPECT_EQ(archive->open_entry(1).error(), "invalid Zip archive: invalid local file header");
  // The third member's recorded offset is now 5 bytes early too.
  EXPECT_EQ(archive->open_entry(2).error(), "invalid Zip archive: invalid local file header");
}

// A stored checksum that does not match is reported only once every byte
// was delivered, so a caller can keep what it read.
TEST(ZipBadChecksum, ReportedAfterTheLastByteForEveryMethod) {
  // Larger than the 64 KiB that RangeInput hands out at a time, so the stored member needs more
  // than one chunk before its checksum can be judged.
  const Bytes content = text_content(80000, 27);
  RawMember zstd = stored_member("zstd", content);
  zstd.method = 93;
  zstd.stored = zstd_frames(content, 2);
  std::vector<RawMember> members = {stored_member("stored", content), deflated_member("deflate", content), zstd};
  // One bit of the recorded checksum is changed while the data stays intact, so the content can
  // still be compared with the original in full.
  for (auto& m : members) m.crc ^= 0x00010000u;
  auto archive = Archive::open_bytes(build_zip(members).bytes);
  ASSERT_TRUE(archive) << archive.error();
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto reader = archive->open_entry(i);
    ASSERT_TRUE(reader) << reader.error();
    const auto partial = read_until_error(*reader);
    EXPECT_TRUE(partial.content == content) << members[i].name;
    EXPECT_EQ(partial.error, "i/o error: Invalid checksum") << members[i].name;
    // A read after the failure must give the same error again. Returning 0 here would look like a
    // clean end of the member.
    std::uint8_t byte;
    EXPECT_EQ(reader->read(std::span(&byte, 1)).error(), "i/o error: Invalid checksum") << "the failure repeats";
  }
}

// The archive comes from the Python tool instead of build_zip, and here the data is damaged rather
// than the recorded checksum.
TEST(ZipBadChecksum, AFlippedByteInAToolMadeArchive) {
  TempDir dir;
  const Bytes content = text_content(20000, 28);
  write_file(dir / "src" / "doc.txt", content);
  const auto zip = dir / "flip.zip";
  write_file(dir / "spec.json",
             to_bytes("{\"zip\": \"" + zip.string() + "\", \"members\": [{\"name\": \"doc.txt\", " + "\"path\": \"" +
                      (dir / "src" / "doc.txt").string() + "\", \"method\": \"stored\"}]}"));
  const auto made = run_tool({"python3", zip_tool_script().string(), "make", (dir / "spec.json").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Bytes bytes = read_file(zip);
  // The member's data follows the 30-byte fixed part of the local header and the 7 letters of
  // "doc.txt", so it starts at 37 and the changed byte is at 10037.
  const std::size_t data = 30 + 7;
  bytes[data + 10000] ^= 0x20;
  auto archive = Archive::open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error();
  auto reader = archive->open_entry(0);
  ASSERT_TRUE(reader);
  const auto partial = read_until_error(*reader);
  Bytes expected = content;
  // A stored member is not decoded, so one changed byte in the archive shows up as the same single
  // change in the output.
  expected[10000] ^= 0x20;
  EXPECT_TRUE(partial.content == expected);
  EXPECT_EQ(partial.error, "i/o error: Invalid checksum");
}

TEST(ZipDeclaredSize, OutputNeverExceedsIt) {
  const Bytes content = text_content(60000, 29);
  RawMember smaller = deflated_member("smaller", content);
  // Only the declared size changes; the stream still inflates to all 60000 bytes.
  smaller.size = 1000;
  RawMember larger = deflated_member("larger", content);
  larger.size = content.size() + 1;
  // A small stream that inflates far beyond what is declared.
  const Bytes zeros(64 << 20, 0);
  RawMember bomb = deflated_member("bomb", zeros);
  // 64 MiB of zeros declared as 4096 bytes. The checksum is made to fit the declared part, so only
  // the size check can refuse the member.
  bomb.size = 4096;
  bomb.crc = crc_of(Bytes(4096, 0));
  // A declared size no memory could hold, over a small stream.
  RawMember huge = deflated_member("huge", content);
  // 2^60 does not fit the 32-bit size field, hence the ZIP64 form. A reader that reserved the
  // declared size up front would fail here before giving any content.
  huge.size = std::uint64_t{1} << 60;
  huge.zip64 = true;
  // Stored bytes that go on past the declared size, the checksum being that
  // of the declared part.
  RawMember stored_longer = stored_member("stored-longer", content);
  stored_longer.size = 500;
  stored_longer.crc = crc_of(Bytes(content.begin(), content.begin() + 500));

  auto archive = Archive::open_bytes(build_zip({smaller, larger, bomb, huge, stored_longer}).bytes);
  ASSERT_TRUE(archive) << archive.error();
  struct Case {
    std::size_t index;
    std::size_t delivered;
    std::string error;
  };
  // Streams that are too long deliver exactly the declared size before failing, and streams that
  // are too short deliver all they have. The index is the member's place in the archive built
  // above.
  const std::vector<Case> cases = {
      {0, 1000, "i/o error: the member's data runs past its declared size"},
      {1, content.size(), "i/o error: the member's data ends before its declared size"},
      {2, 4096, "i/o error: the member's data runs past its declared size"},
      {3, content.size(), "i/o error: the member's data ends before its declared size"},
      {4, 500, "i/o error: the member's data runs past its declared size"},
  };
  for (const auto& c : cases) {
    auto reader = archive->open_entry(c.index);
    // A wrong size does not show in the headers, so opening has to succeed and the error must come
    // from reading.
    ASSERT_TRUE(reader) << reader.error();
    const auto partial = read_until_error(*reader);
    EXPECT_EQ(partial.content.size(), c.delivered) << archive->entries()[c.index].name;
    EXPECT_EQ(partial.error, c.error) << archive->entries()[c.index].name;
  }
}

// Offsets into the first central directory record of sample_members().
constexpr std::size_t kCdCount = 10, kCdSize = 12, kCdOffset = 16;

// One way of damaging the sample archive and the texts expected for it. The label becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores.
struct Mutation {
  std::string label;
  std::function<void(BuiltZip&)> apply;
  std::string open_error;    // empty: the archive opens
  std::string member_error;  // what opening member 0 gives, when it opens
};

class ZipHostile : public ::testing::TestWithParam<Mutation> {};

// When open_error is set, the archive must be refused and member_error is not looked at. Otherwise
// member 0 is opened and read, and with both texts empty it has to read through without an error.
TEST_P(ZipHostile, GivesTheReadersText) {
  const auto& m = GetParam();
  BuiltZip z = build_zip(sample_members());
  m.apply(z);
  auto archive = Archive::open_bytes(z.bytes);
  if (!m.open_error.empty()) {
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error(), m.open_error);
    return;
  }
  ASSERT_TRUE(archive) << archive.error();
  auto reader = archive->open_entry(0);
  // Some damage is found while opening the member and some only while decoding it. The table does
  // not say which, so either place may give the text.
  if (reader) {
    const auto partial = read_until_error(*reader);
    EXPECT_EQ(partial.error, m.member_error);
  } else {
    EXPECT_EQ(reader.error(), m.member_error);
  }
}

std::vector<Mutation> mutations() {
  // The kCd offsets are added to end_offset and so pick fields of the end record. Numbers added to
  // directory_offset pick fields of member 0's directory record: 20 is the compressed size, 24 the
  // size, 28 the name length and 42 the local header offset. Some entries poke the finished bytes,
  // while others change the members and build the archive anew.
  return {
      {"directory_offset_past_end", [](BuiltZip& z) { poke32(z.bytes, z.end_offset + kCdOffset, 0x7FFFFFF0u); },
       "invalid Zip archive: the central directory runs past the end of the file", ""},
      {"directory_size_past_start", [](BuiltZip& z) { poke32(z.bytes, z.end_offset + kCdSize, 0xFFFFFFF0u); },
       "invalid Zip archive: the central directory is larger than the space before its end record", ""},
      {"more_entries_listed", [](BuiltZip& z) { poke16(z.bytes, z.end_offset + kCdCount, 4); },
       "invalid Zip archive: the central directory holds fewer entries than its end record lists", ""},
      {"name_runs_past_directory", [](BuiltZip& z) { poke16(z.bytes, z.directory_offset + 28, 0xFFFF); },
       "invalid Zip archive: a central directory entry runs past the end of the directory", ""},
      {"split_archive", [](BuiltZip& z) { poke16(z.bytes, z.end_offset + 4, 1); },
       "unsupported Zip archive: archives split over several disks are not supported", ""},
      {"zip64_locator_to_nowhere",
       [](BuiltZip& z) {
         // A locator in front of the end record whose record is nowhere.
         Bytes locator;
         // The locator is 20 bytes: signature, disk number, 64-bit offset of the ZIP64 end record
         // and number of disks. The offset lies far beyond the end of this small archive.
         put32(locator, 0x07064B50);
         put32(locator, 0);
         put64(locator, 12345678);
         put32(locator, 1);
         z.bytes.insert(z.bytes.begin() + static_cast<std::ptrdiff_t>(z.end_offset), locator.begin(), locator.end());
       },
       "invalid Zip archive: could not find the ZIP64 end of central directory record", ""},
      {"zip64_field_too_short",
       [](BuiltZip& z) {
         // Member 0's directory record claims a ZIP64 size; its extra field has 4 of 8 bytes.
         auto members = sample_members();
         members[0].size = 0xFFFFFFFFu;
         put16(members[0].central_extra, 1);
         put16(members[0].central_extra, 4);
         put32(members[0].central_extra, 5000);
         z = build_zip(members);
         // All ones in the 32-bit size field tell the reader to take the size from the ZIP64 extra
         // field, which is what leads it to the short one.
         poke32(z.bytes, z.directory_offset + 24, 0xFFFFFFFFu);
       },
       "invalid Zip archive: a ZIP64 extra field is too short", ""},
      {"extra_field_longer_than_its_block",
       [](BuiltZip& z) {
         auto members = sample_members();
         // The field claims 500 bytes but only two follow. Unlike a short ZIP64 field, a broken
         // field of another kind must not keep the archive from opening or the member from being
         // read.
         put16(members[0].central_extra, 0xCAFE);
         put16(members[0].central_extra, 500);
         put16(members[0].central_extra, 0);
         z = build_zip(members);
       },
       "", ""},
      {"local_header_past_end", [](BuiltZip& z) { poke32(z.bytes, z.directory_offset + 42, 0x7FFFFFF0u); }, "",
       "invalid Zip archive: a local file header lies past the end of the file"},
      {"local_signature_broken", [](BuiltZip& z) { z.bytes[z.local_offsets[0]] = 'X'; }, "",
       "invalid Zip archive: invalid local file header"},
      {"compressed_size_past_end", [](BuiltZip& z) { poke32(z.bytes, z.directory_offset + 20, 0x7FFFFFF0u); }, "",
       "invalid Zip archive: a member's data runs past the end of the file"},
      {"local_extra_past_end", [](BuiltZip& z) { poke16(z.bytes, z.local_offsets[0] + 28, 0xFFFF); }, "",
       "invalid Zip archive: a member's data runs past the end of the file"},
      {"deflate_garbage",
       [](BuiltZip& z) {
         auto members = sample_members();
         members[0].method = 8;
         // In 0xFF the lowest bit marks the final block and the next two bits give block type 3,
         // which deflate reserves, so decoding fails on the first byte.
         members[0].stored = Bytes(members[0].stored.size(), 0xFF);
         z = build_zip(members);
       },
       "", "i/o error: invalid block type"},
      {"deflate64_garbage",
       [](BuiltZip& z) {
         auto members = sample_members();
         members[0].method = 9;
         // The same bytes go to the Deflate64 inflater, whose wording differs from zlib's.
         members[0].stored = Bytes(members[0].stored.size(), 0xFF);
         z = build_zip(members);
       },
       "", "i/o error: invalid block type in Deflate64 data"},
      {"bzip2_garbage",
       [](BuiltZip& z) {
         auto members = sample_members();
         // Only the method number changes, so the plain text itself has to be refused as a bzip2
         // stream.
         members[0].method = 12;
         z = build_zip(members);
       },
       "", "i/o error: invalid bzip2 data"},
      {"zstd_garbage",
       [](BuiltZip& z) {
         auto members = sample_members();
         // The text after the prefix is libzstd's own name for the error, passed on by the
         // decoder, so it depends on that library's wording.
         members[0].method = 93;
         z = build_zip(members);
       },
       "", "i/o error: Unknown frame descriptor"},
  };
}

// Names each case by its label; without this the cases would carry only their index numbers.
INSTANTIATE_TEST_SUITE_P(ZipArchives, ZipHostile, ::testing::ValuesIn(mutations()),
                         [](const auto& info) { return info.param.label; });

TEST(ZipHostileMembers, EncryptionHeadersTooShortOrOfUnknownStrength) {
  RawMember traditional = stored_member("t", to_bytes("x"));
  traditional.flags = 1;
  // One byte less than the 12-byte encryption header.
  traditional.stored.resize(11);
  RawMember aes = aes_member("a", to_bytes("x"), "pw", 3, 2, 0);
  // Byte 8 of the AES extra field is the strength: it follows the 2-byte id, 2-byte length, 2-byte
  // version and 2-byte vendor mark. Only 1 to 3 are known.
  aes.central_extra[8] = 7;
  RawMember aes_cut = aes_member("c", to_bytes("x"), "pw", 3, 2, 0);
  // At strength 3 the salt, verifier and authentication code take 16 + 2 + 10 = 28 bytes, so 20
  // cannot hold them.
  aes_cut.stored.resize(20);
  auto archive = Archive::open_bytes(build_zip({traditional, aes, aes_cut}).bytes);
  // The broken encryption headers concern single members, so the archive itself still opens and
  // each error appears on opening the member.
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->open_entry(0, "pw").error(),
            "invalid Zip archive: encrypted member is shorter than its encryption header");
  EXPECT_EQ(archive->open_entry(1, "pw").error(), "unsupported Zip archive: unknown AES key strength");
  EXPECT_EQ(archive->open_entry(2, "pw").error(),
            "invalid Zip archive: encrypted member is shorter than its encryption header");
}

// A directory whose count claims far more records than its bytes can hold
// must not reserve room for them.
TEST(ZipHostileMembers, ListedCountDoesNotDriveAllocation) {
  RawZipOptions options;
  options.zip64_end = true;
  // 2^60 entries need the 64-bit count of the ZIP64 end record. Reserving room for them would fail
  // outright, so getting the ordinary error text shows that the count was not used that way.
  options.listed_entries = std::uint64_t{1} << 60;
  BuiltZip z = build_zip(sample_members(), options);
  EXPECT_EQ(open_error(z.bytes),
            "invalid Zip archive: the central directory holds fewer entries than its end record lists");
}

}  // namespace
}  // namespace zarvo::zip
