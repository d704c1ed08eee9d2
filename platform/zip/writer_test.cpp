/*
 * Checks the writer by reading its archives back with the project's reader, Python's zipfile and,
 * in one test, unzip, so that a mistake shared by writer and reader still shows. Python's results
 * arrive as text lines, which python_listing turns into Listed values to compare with hashes
 * computed here. Further tests cover abandoned and failed writers, time zones, and archives large
 * enough to need ZIP64 records. Archives are written inside a TempDir, and a writer must finish
 * before its archive can be opened.
 */
#include "platform/zip/writer.hpp"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sstream>

#include "platform/crypto/hex.hpp"
#include "platform/zip/reader.hpp"
#include "platform/zip/test_fixtures.hpp"

namespace zarvo::zip {
namespace {

using namespace testing;

std::string sha256_hex(const Bytes& b) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(b.data(), b.size(), digest);
  return crypto::hex_text(digest);
}

// Names are compared as hex because python_listing splits lines at white space, which a raw name
// may contain.
std::string hex_of(std::string_view s) { return crypto::hex_text(s); }

struct Listed {
  std::string name_hex;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const Listed&) const = default;
};

// What Python's zipfile reads from the archive (it checks each CRC).
std::vector<Listed> python_listing(const std::filesystem::path& zip, std::optional<std::uint64_t> max_read = {}) {
  std::vector<std::string> argv = {"python3", zip_tool_script().string(), "list", zip.string()};
  if (max_read) argv.push_back(std::to_string(*max_read));
  const auto r = run_tool(argv);
  // EXPECT rather than ASSERT, since ASSERT can only return from a void function. The tool's error
  // text is part of the output, so after a failure it is parsed as lines too and the caller's
  // comparison is likely to fail as well.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<Listed> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Listed l;
    fields >> l.name_hex >> l.size >> l.sha256;
    out.push_back(l);
  }
  return out;
}

struct Item {
  std::string name;
  Bytes content;
  Compression compression;
};

std::vector<Item> sample_items() {
  // Empty content goes through both methods, and 700000 random bytes hardly shrink, so their
  // deflated form needs at least three of the encoder's 256 KiB output rounds. The last name has
  // non-ASCII bytes and must get the UTF-8 flag; its literal is split because \x9C would otherwise
  // swallow the hex digits "be" that follow.
  return {{"empty.txt", {}, Compression::deflate},
          {"empty-stored.txt", {}, Compression::stored},
          {"logs/app.log", text_content(3 << 20, 41), Compression::deflate},
          {"logs/app.log.stored", text_content(100000, 42), Compression::stored},
          {"media/photo.jpg", random_content(700000, 43), Compression::deflate},
          {"\xC3\x9C"
           "bersicht/caf\xC3\xA9 \xE2\x98\x8E.json",
           to_bytes("{\"k\": 1}"), Compression::deflate}};
}

TEST(ZipWriter, ArchivesReadBackWithOurReaderPythonAndUnzip) {
  TempDir dir;
  const auto zip = dir / "out.zip";
  const auto items = sample_items();
  {
    auto writer = Writer::create(zip);
    ASSERT_TRUE(writer) << writer.error();
    for (const auto& item : items) ASSERT_TRUE(writer->add(item.name, item.content, item.compression));
    ASSERT_TRUE(writer->finish());
  }

  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), items.size());
  std::vector<Listed> expected;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Entries are expected in the order they were added, so one index serves both lists.
    const Entry& e = archive->entries()[i];
    EXPECT_EQ(e.name, items[i].name);
    EXPECT_EQ(e.method, items[i].compression == Compression::deflate ? 8 : 0);
    auto reader = archive->open_entry(i);
    ASSERT_TRUE(reader) << reader.error();
    auto content = read_all(*reader);
    ASSERT_TRUE(content) << content.error();
    EXPECT_TRUE(*content == items[i].content) << e.name;
    expected.push_back({hex_of(items[i].name), items[i].content.size(), sha256_hex(items[i].content)});
  }
  EXPECT_EQ(python_listing(zip), expected);
  const auto tested = run_tool({"unzip", "-tq", zip.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.output;
}

TEST(ZipWriter, StreamedPiecesMakeTheSameEntries) {
  TempDir dir;
  const auto zip = dir / "streamed.zip";
  const Bytes content = text_content(1 << 20, 44);
  {
    auto writer = Writer::create(zip);
    ASSERT_TRUE(writer);
    for (auto compression : {Compression::deflate, Compression::stored}) {
      ASSERT_TRUE(writer->begin_entry(compression == Compression::deflate ? "d.txt" : "s.txt", compression));
      // 3001 divides neither the content nor the writer's buffers: 1 MiB becomes 349 full pieces
      // and one of 1227 bytes. For s.txt, 55 header bytes plus the content pass the 1 MiB buffer
      // in the last write, so end_entry patches a header that is already in the file.
      for (std::size_t at = 0; at < content.size(); at += 3001) {
        const std::size_t n = std::min<std::size_t>(3001, content.size() - at);
        ASSERT_TRUE(writer->write(std::span(content).subspan(at, n)));
      }
      ASSERT_TRUE(writer->end_entry());
    }
    ASSERT_TRUE(writer->finish());
  }
  const auto listing = python_listing(zip);
  ASSERT_EQ(listing.size(), 2u);
  for (const auto& l : listing) EXPECT_EQ(l.sha256, sha256_hex(content));
}

TEST(ZipWriter, TheDestinationAppearsOnlyWhenFinished) {
  TempDir dir;
  const auto zip = dir / "bundle.zip";
  // An existing file shows both that an unfinished writer leaves it alone and that finish()
  // replaces it.
  write_file(zip, to_bytes("previous contents"));
  {
    auto writer = Writer::create(zip);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add("a.txt", to_bytes("a"), Compression::deflate));
    EXPECT_EQ(read_file(zip), to_bytes("previous contents"));
    // Abandoned: the temporary file goes, the old destination stays.
  }
  EXPECT_EQ(read_file(zip), to_bytes("previous contents"));
  // One directory entry means that only bundle.zip is left and the .part file is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  auto writer = Writer::create(zip);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add("b.txt", to_bytes("b"), Compression::stored));
  ASSERT_TRUE(writer->finish());
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), 1u);
  EXPECT_EQ(archive->entries()[0].name, "b.txt");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ZipWriter, TimesAreWrittenInLocalTimeOrInUtc) {
  TempDir dir;
  // 2027-01-15 08:00:00 UTC is 13:30 in Kolkata, a zone without daylight time.
  const char* zone = std::getenv("TZ");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = zone ? zone : "";
  setenv("TZ", "Asia/Kolkata", 1);
  // localtime_r need not read TZ again by itself, so tzset makes the change take effect.
  tzset();
  const auto when = std::chrono::system_clock::from_time_t(1'800'000'000);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> stamps;
  for (auto mode : {TimeStamps::local_time, TimeStamps::utc}) {
    auto writer = Writer::create(dir / "t.zip", mode);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add("a", to_bytes("a"), Compression::stored, when));
    ASSERT_TRUE(writer->finish());
    auto archive = Archive::open_file(dir / "t.zip");
    ASSERT_TRUE(archive);
    stamps.emplace_back(archive->entries()[0].dos_date, archive->entries()[0].dos_time);
  }
  // An unset TZ is restored as unset, since an empty value is a different setting.
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // 47 is 2027 - 1980. Both zones fall on the same day, so only the times differ: 13:30 gives
  // 26624 + 960 = 27584, and 08:00 gives 16384.
  const std::uint16_t date = (47 << 9) | (1 << 5) | 15;
  EXPECT_EQ(stamps[0], std::make_pair(date, static_cast<std::uint16_t>((13 << 11) | (30 << 5))));
  EXPECT_EQ(stamps[1], std::make_pair(date, static_cast<std::uint16_t>(8 << 11)));
}

TEST(ZipWriter, FailuresAreReportedAndRepeated) {
  TempDir dir;
  EXPECT_EQ(Writer::create(dir / "missing" / "x.zip").error(), "i/o error: No such file or directory (os error 2)");

  auto writer = Writer::create(dir / "x.zip");
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->write(to_bytes("x")).error(), "zip content was written with no entry open");
  // finish() would succeed on an empty writer; it returns the text of the failed write because the
  // first error sticks.
  EXPECT_EQ(writer->finish().error(), "zip content was written with no entry open");

  // A new writer is needed, as the first one would only repeat its error.
  auto long_name = Writer::create(dir / "y.zip");
  ASSERT_TRUE(long_name);
  EXPECT_EQ(long_name->begin_entry(std::string(70000, 'n'), Compression::stored).error(),
            "a zip entry name is longer than 65535 bytes");
}

TEST(ZipWriterZip64, MoreThan65535Entries) {
  TempDir dir;
  const auto zip = dir / "many.zip";
  {
    auto writer = Writer::create(zip);
    ASSERT_TRUE(writer);
    // 70000 does not fit the classic 16-bit count, which is written as 65535; cut to 16 bits it
    // would read 4464. The true number is in the ZIP64 end record.
    for (int i = 0; i < 70000; ++i) ASSERT_TRUE(writer->add("e/" + std::to_string(i), {}, Compression::stored));
    ASSERT_TRUE(writer->finish());
  }
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->entries().size(), 70000u);
  const auto listing = python_listing(zip);
  ASSERT_EQ(listing.size(), 70000u);
  EXPECT_EQ(listing.back().name_hex, hex_of("e/69999"));
}

// A stored entry past 4 GiB puts everything after it past 4 GiB too; a
// deflated one that large needs only its size in ZIP64 form.
TEST(ZipWriterZip64, EntriesAndOffsetsBeyondFourGiB) {
  TempDir dir;
  const auto zip = dir / "large.zip";
  // 4294979641 bytes. The extra 12345 makes a size cut to 32 bits show up as 12345 instead of
  // zero.
  const std::uint64_t big = (std::uint64_t{4} << 30) + 12345;
  const Bytes after = text_content(4000, 45);
  {
    auto writer = Writer::create(zip);
    ASSERT_TRUE(writer);
    const Bytes zeros(8 << 20, 0);
    for (auto [name, compression] :
         {std::pair{"stored.bin", Compression::stored}, {"deflated.bin", Compression::deflate}}) {
      ASSERT_TRUE(writer->begin_entry(name, compression));
      // 512 full chunks of 8 MiB and a last one of 12345 bytes.
      for (std::uint64_t done = 0; done < big; done += zeros.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), big - done));
        ASSERT_TRUE(writer->write(std::span(zeros).first(n)));
      }
      ASSERT_TRUE(writer->end_entry());
    }
    ASSERT_TRUE(writer->add("after.txt", after, Compression::deflate));
    ASSERT_TRUE(writer->finish());
  }
  auto archive = Archive::open_file(zip);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), 3u);
  EXPECT_EQ(archive->entries()[0].uncompressed_size, big);
  EXPECT_EQ(archive->entries()[0].compressed_size, big);
  EXPECT_EQ(archive->entries()[1].uncompressed_size, big);
  // Deflate shrinks zeros by about a thousand to one, so the compressed size stays far below the
  // 32-bit limit while the original size exceeds it.
  EXPECT_LT(archive->entries()[1].compressed_size, big / 100);
  EXPECT_GT(archive->entries()[2].local_header_offset, big);
  auto reader = archive->open_by_name("after.txt");
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(*read_all(*reader), after);

  // The readers take sizes from the directory; the local header of the large
  // stored entry must carry them too, in its ZIP64 field.
  {
    std::ifstream in(zip, std::ios::binary);
    // The first entry starts at offset 0: 30 fixed bytes, the 10 of "stored.bin" and the 20
    // reserved for the extra field. That field therefore begins at 40 with its ID and length, and
    // the two sizes follow at 44 and 52.
    Bytes local(30 + 10 + 20);
    in.read(reinterpret_cast<char*>(local.data()), static_cast<std::streamsize>(local.size()));
    const auto u16 = [&](std::size_t at) { return local[at] | (local[at + 1] << 8); };
    const auto u64 = [&](std::size_t at) {
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | local[at + static_cast<std::size_t>(i)];
      return v;
    };
    EXPECT_EQ(u16(4), 45);
    EXPECT_EQ(u64(18), UINT64_MAX) << "both 32-bit sizes are all ones";
    EXPECT_EQ(u16(40), 1);
    EXPECT_EQ(u16(42), 16);
    EXPECT_EQ(u64(44), big);
    EXPECT_EQ(u64(52), big);
  }

  // With the read limit of 1 MiB only sizes are compared for the two large entries; the 4000 bytes
  // of after.txt are below it, so their hash is checked.
  const auto listing = python_listing(zip, 1 << 20);
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0].size, big);
  EXPECT_EQ(listing[1].size, big);
  EXPECT_EQ(listing[2].sha256, sha256_hex(after));
}

}  // namespace
}  // namespace zarvo::zip
