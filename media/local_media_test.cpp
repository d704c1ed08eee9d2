#include "media/local_media.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "media/preview_cache.hpp"
#include "shell/test_support.hpp"
#include "sources/relocations.hpp"
#include "sources/test_support.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::read_file;
using shell::testing::write_file;
using sources::testing::write_zip;
using zip::testing::to_bytes;

using namespace std::string_view_literals;

const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg body";
const std::string kPng = "\x89PNG\r\n\x1A\n png body";

// The answer's path, or "error: " and the error.
std::string ensure(std::optional<std::string> local, std::optional<std::string> source,
                   std::optional<std::string> member) {
  auto got = ensure_local_media_path(local, source, member);
  return got ? *got : "error: " + got.error();
}

fs::path cache_dir() { return shell::testing::world().data / "media-cache"; }

// The cache file's name for a source and member: the hash of "source|member".
std::string cache_name(std::string_view source, std::string_view member, std::string_view extension = "") {
  std::string name = fmt::format("{:x}", cache_text_hash(fmt::format("{}|{}", source, member)));
  if (!extension.empty()) name += fmt::format(".{}", extension);
  return (cache_dir() / name).string();
}

TEST(SniffMediaExtension, FollowsTheSignatureTableInOrder) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> extension;
  } cases[] = {
      {""sv, std::nullopt},
      {"\xFF"sv, std::nullopt},
      {"\xFF\xD8"sv, std::nullopt},
      {"\xFF\xD8\xFF"sv, "jpg"},
      {"\x89PNG\r\n\x1A\n"sv, "png"},
      {"\x89PNG\r\n\x1A"sv, std::nullopt},
      {"GIF87a"sv, "gif"},
      {"GIF89a...."sv, "gif"},
      {"GIF88a"sv, std::nullopt},
      {"RIFF\x10\0\0\0WAVEfmt "sv, "wav"},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, "webp"},
      // Another RIFF form ends the search, even where a later test would match.
      {"RIFF\x10\0\0\0AVI LIST"sv, std::nullopt},
      {"RIFF\0\0\0\0AVI "sv, std::nullopt},
      // Too short for the RIFF tests: the others still run.
      {"RIFF"sv, std::nullopt},
      {"\0\0\0\x20"
       "ftypM4A "sv,
       "m4a"},
      {"\0\0\0\x20"
       "ftypM4B "sv,
       "m4a"},
      {"\0\0\0\x20"
       "ftypM4V "sv,
       "mp4"},
      {"\0\0\0\x20"
       "ftypheic"sv,
       "heic"},
      {"\0\0\0\x20"
       "ftypheix"sv,
       "heic"},
      {"\0\0\0\x20"
       "ftyphevc"sv,
       "heic"},
      {"\0\0\0\x20"
       "ftypmif1"sv,
       "heic"},
      {"\0\0\0\x20"
       "ftypmsf1"sv,
       "heic"},
      {"\0\0\0\x20"
       "ftypHEIC"sv,
       "mp4"},
      {"\0\0\0\x20"
       "ftypqt  "sv,
       "mov"},
      {"\0\0\0\x20"
       "ftypqt"sv,
       std::nullopt},
      {"\0\0\0\x20"
       "ftypisom"sv,
       "mp4"},
      {"\x1A\x45\xDF\xA3"sv, "webm"},
      {"OggS"sv, "ogg"},
      {"oggs"sv, std::nullopt},
      {"#!AMR\n"sv, "amr"},
      {"#!AM"sv, std::nullopt},
      {"ID3"sv, "mp3"},
      {"\xFF\xFB\x90\x00"sv, std::nullopt},  // MPEG audio without a tag
      {"plain text"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(sniff_media_extension({data, c.bytes.size()}), c.extension) << c.bytes;
  }
}

TEST(AppendFileExtension, KeepsTheExtensionThatIsThere) {
  EXPECT_EQ(append_file_extension("/c/a.dat", "png"), fs::path("/c/a.dat.png"));
  EXPECT_EQ(append_file_extension("/c/7c", "jpg"), fs::path("/c/7c.jpg"));
  EXPECT_EQ(append_file_extension("/c/a.tar.gz", "bin"), fs::path("/c/a.tar.gz.bin"));
}

class LocalMedia : public ::testing::Test {
 protected:
  void TearDown() override { sources::set_source_relocations({}); }
};

TEST_F(LocalMedia, AnExistingLocalPathOrItsRelocationIsAnsweredFirst) {
  const fs::path dir = fresh_dir("local-first");
  write_file(dir / "now/IMG_1.jpg", "x");
  fs::create_directories(dir / "folder");
  sources::set_source_relocations({{(dir / "then").string(), (dir / "now").string()}});
  struct Case {
    std::optional<std::string> local;
    std::string answer;
  } cases[] = {
      {" \t" + (dir / "now/IMG_1.jpg").string() + "\u3000", (dir / "now/IMG_1.jpg").string()},
      {(dir / "folder").string(), (dir / "folder").string()},
      {(dir / "then/IMG_1.jpg").string(), (dir / "now/IMG_1.jpg").string()},
      // Neither there nor moved: a member alone is not enough.
      {(dir / "gone.jpg").string(), "error: Missing archive source/member for local media recovery"},
      {"   ", "error: Missing archive source/member for local media recovery"},
      {std::nullopt, "error: Missing archive source/member for local media recovery"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ensure(c.local, std::nullopt, "a/IMG_1.jpg"), c.answer) << c.local.value_or("none");
  EXPECT_EQ(ensure(std::nullopt, "  ", "a.jpg"), "error: Missing archive source/member for local media recovery");
  EXPECT_EQ(ensure(std::nullopt, (dir / "r.zip").string(), " "),
            "error: Missing archive source/member for local media recovery");
}

TEST_F(LocalMedia, ChoosesTheMemberByNameAndSaysWhyWhenItCannot) {
  const fs::path dir = fresh_dir("local-choice");
  const std::string ret = (dir / "ret.zip").string();
  write_zip(ret, {{"a/IMG_1.jpg", to_bytes("first")}, {"b/img_1.JPG", to_bytes("second")}});
  const std::string linked = (dir / "linked.zip").string();
  write_zip(linked, {{"a/IMG_1.jpg", to_bytes("first")}, {"Linked_Media/img_1.JPG", to_bytes("linked")}});

  EXPECT_EQ(ensure(std::nullopt, ret, "other/IMG_1.jpg"),
            "error: Archive contains multiple files named img_1.jpg; a more specific source path is required");
  EXPECT_EQ(ensure(std::nullopt, ret, "nope.jpg"), "error: Archive member nope.jpg not found");
  EXPECT_EQ(ensure(std::nullopt, ret, "photos/"), "error: Archive member photos/ not found");
  const std::string answered = ensure(std::nullopt, linked, "other/IMG_1.jpg");
  EXPECT_EQ(answered, cache_name(linked, "other/IMG_1.jpg", "jpg"));
  EXPECT_EQ(read_file(answered), "linked");
  // An exact name wins over the file-name search.
  EXPECT_EQ(read_file(ensure(std::nullopt, ret, " \\b\\img_1.JPG ")), "second");
  EXPECT_EQ(ensure(std::nullopt, (dir / "none.zip").string(), "a.jpg").rfind("error: Failed opening archive", 0), 0u);
}

TEST_F(LocalMedia, NamesTheCopyByItsMemberAndItsContent) {
  const fs::path dir = fresh_dir("local-names");
  const std::string ret = (dir / "ret.zip").string();
  write_zip(ret, {{"photos/IMG_1.jpg", to_bytes(kPng)},
                  {"photos/IMG_2", to_bytes(kJpeg)},
                  {"x.dat", to_bytes(kPng)},
                  {"notes", to_bytes("plain words")},
                  {"notes.dat", to_bytes("plain words")},
                  {"tag.mp3", to_bytes("ID3")}});
  struct Case {
    std::string member;
    std::string extension;  // of the answer, after the hash
    std::string content;
  } cases[] = {
      // A known extension stays, whatever the bytes are.
      {"photos/IMG_1.jpg", "jpg", kPng}, {"photos/IMG_2", "jpg", kJpeg},      {"x.dat", "dat.png", kPng},
      {"notes", "", "plain words"},      {"notes.dat", "dat", "plain words"}, {"tag.mp3", "mp3", "ID3"},
  };
  for (const auto& c : cases) {
    const std::string answered = ensure(std::nullopt, ret, c.member);
    EXPECT_EQ(answered, cache_name(ret, c.member, c.extension)) << c.member;
    EXPECT_EQ(read_file(answered), c.content) << c.member;
    struct stat st{};
    ASSERT_EQ(::stat(answered.c_str(), &st), 0) << c.member;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.member;
  }
  // Repeats are answered from the cache: the archive is not read again.
  fs::remove(ret);
  for (const auto& c : cases)
    EXPECT_EQ(ensure(std::nullopt, ret, c.member), cache_name(ret, c.member, c.extension)) << c.member;
  for (const auto& name : shell::testing::names_in(cache_dir()))
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(LocalMedia, ReadsNestedArchivesPdfRangesAndMembersWithAWrongChecksum) {
  const fs::path dir = fresh_dir("local-kinds");
  const std::string outer = (dir / "outer.zip").string();
  write_zip(outer, {{"inner/b.zip", sources::testing::zip_bytes({{"p/IMG_9", to_bytes(kJpeg)}})}});
  EXPECT_EQ(read_file(ensure(std::nullopt, outer + "!inner/b.zip", "IMG_9")), kJpeg);
  EXPECT_EQ(ensure(std::nullopt, outer + "!inner/b.zip", "IMG_9"), cache_name(outer + "!inner/b.zip", "IMG_9", "jpg"));
  // The page that listed the media is dropped from the chain, in any case.
  EXPECT_EQ(ensure(std::nullopt, outer + "!inner/b.zip!INDEX.HTML", "p/IMG_9"),
            cache_name(outer + "!inner/b.zip", "p/IMG_9", "jpg"));
  EXPECT_EQ(ensure(std::nullopt, outer + "!missing.zip", "IMG_9"),
            "error: Nested archive missing.zip not found: Archive member missing.zip not found");

  const fs::path pdf = dir / "Return.pdf";
  zip::testing::write_file(pdf, to_bytes("%PDF-1.7 " + kJpeg + " %%EOF"));
  const std::string range = "pdf-bytes/9-" + std::to_string(kJpeg.size()) + "/image1";
  EXPECT_EQ(read_file(ensure(std::nullopt, pdf.string(), range)), kJpeg);
  const std::string empty = ensure(std::nullopt, pdf.string(), "pdf-bytes/9-0/image2.jpg");
  EXPECT_EQ(empty, cache_name(pdf.string(), "pdf-bytes/9-0/image2.jpg", "jpg"));
  EXPECT_EQ(read_file(empty), "");
  EXPECT_EQ(ensure(std::nullopt, pdf.string(), "pdf-bytes/9-100/image3.jpg"),
            "error: Photo not found where " + pdf.string() + " keeps it: failed to fill whole buffer");

  zip::testing::RawMember damaged = zip::testing::stored_member("d/IMG_5", to_bytes(kJpeg));
  damaged.crc ^= 1;
  zip::testing::write_file(dir / "crc.zip", zip::testing::build_zip({damaged}).bytes);
  const std::string kept = ensure(std::nullopt, (dir / "crc.zip").string(), "d/IMG_5");
  EXPECT_EQ(kept, cache_name((dir / "crc.zip").string(), "d/IMG_5", "jpg"));
  EXPECT_EQ(read_file(kept), kJpeg);
}

TEST_F(LocalMedia, TakesAFileBesideAnUnpackedReturnOnlyInsideItsFolder) {
  const fs::path dir = fresh_dir("local-beside");
  write_file(dir / "ret/index.html", "<html>");
  write_file(dir / "ret/media/IMG_3.jpg", "beside");
  write_file(dir / "secret.jpg", "outside the return");
  write_zip(dir / "ret/media.zip", {{"media/IMG_3.jpg", to_bytes("zipped")}});
  const std::string index = (dir / "ret/index.html").string();
  EXPECT_EQ(ensure(std::nullopt, index, "media/IMG_3.jpg"), (dir / "ret/media/IMG_3.jpg").string());
  EXPECT_EQ(ensure(std::nullopt, index, "media\\IMG_3.jpg"), (dir / "ret/media/IMG_3.jpg").string());
  // A zip source is never looked beside, in any letter case.
  fs::copy_file(dir / "ret/media.zip", dir / "ret/media.ZIP");
  EXPECT_EQ(read_file(ensure(std::nullopt, (dir / "ret/media.ZIP").string(), "media/IMG_3.jpg")), "zipped");
  // A member that climbs out of the return, or names a root, goes on to the
  // archive steps, which cannot read an HTML page.
  for (const std::string& member :
       std::vector<std::string>{"../secret.jpg", "media/../../secret.jpg", (dir / "secret.jpg").string()}) {
    const std::string answered = ensure(std::nullopt, index, member);
    EXPECT_EQ(answered.rfind("error: Invalid archive " + index, 0), 0u) << member << ": " << answered;
  }
}

TEST_F(LocalMedia, LeavesNothingUnderTheCacheNameWhenTheReadFails) {
  const fs::path dir = fresh_dir("local-fails");
  // Deflated data that no inflater takes: a block of the reserved type.
  zip::testing::RawMember broken = zip::testing::stored_member("IMG_7.jpg", {});
  broken.method = 8;
  broken.stored = {0xFF, 0xFF, 0xFF};
  broken.size = 100;
  zip::testing::write_file(dir / "broken.zip", zip::testing::build_zip({broken}).bytes);
  const std::string answered = ensure(std::nullopt, (dir / "broken.zip").string(), "IMG_7.jpg");
  EXPECT_EQ(answered.rfind("error: Failed reading archive member IMG_7.jpg: ", 0), 0u) << answered;
  EXPECT_FALSE(fs::exists(cache_name((dir / "broken.zip").string(), "IMG_7.jpg", "jpg")));
  for (const auto& name : shell::testing::names_in(cache_dir()))
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

}  // namespace
}  // namespace zarvo::media
