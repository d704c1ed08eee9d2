#include "media/media_hash_sources.hpp"

#include <gtest/gtest.h>

#include "backend_runner/hashing_stop.hpp"
#include "media/hash_test_digests.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha256.hpp"
#include "shell/test_support.hpp"
#include "sources/relocations.hpp"
#include "sources/test_support.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using shell::testing::write_file;
using sources::testing::write_zip;
using sources::testing::zip_bytes;
using zip::testing::to_bytes;

constexpr HashSelection kAllDigests{.md5 = true, .sha1 = true, .sha256 = true};
using testing::kAbcMd5;
using testing::kAbcSha1;
using testing::kAbcSha256;

// SHA-256 of `blocks` whole blocks of "a", taken in one go.
std::string sha256_of_blocks(int blocks) {
  return crypto::hex_text(crypto::sha256(std::string(static_cast<std::size_t>(blocks) * kHashBlockBytes, 'a')));
}

// The place as one line: its kind and fields, then " from " and hashed_from.
std::string described(const MediaHashSource& source) {
  struct Describe {
    std::string operator()(const LocalFile& f) const { return "file " + f.path; }
    std::string operator()(const ArchiveFileMember& m) const { return "member " + m.archive + " | " + m.member; }
    std::string operator()(const ArchiveChainMember& m) const { return "chain " + m.chain + " | " + m.member; }
    std::string operator()(const LinkOnly&) const { return "link"; }
    std::string operator()(const NoFile& n) const { return "none: " + n.detail; }
  };
  return std::visit(Describe{}, source.place) + " from " + source.hashed_from;
}

// The digests as "md5 sha1 sha256 size", or "error: " and the error.
std::string digests_of(const std::expected<MediaHashDigests, std::string>& got) {
  if (!got) return "error: " + got.error();
  return fmt::format("{} {} {} {}", got->md5, got->sha1, got->sha256, got->size);
}

class MediaHashSources : public ::testing::Test {
 protected:
  void TearDown() override {
    sources::set_source_relocations({});
    backend_runner::media_hashing_stop_request.store(false);
  }

  std::string resolve(MediaHashWorkItem item) { return described(resolve_media_hash_source(item, state_)); }
  std::string hash(const MediaHashPlace& place, HashSelection selection = kAllDigests) {
    return digests_of(hash_media_source(place, selection, state_));
  }

  MediaHashSourceState state_;
};

TEST_F(MediaHashSources, ResolvesEachPlaceInItsTurn) {
  const fs::path d = shell::testing::fresh_dir("hash-places");
  const std::string dir = d.string();
  write_file(d / "abc.jpg", "abc");
  fs::create_directories(d / "folder.jpg");
  write_zip(d / "ret.zip", {{"photos/a.jpg", to_bytes("a")}});
  write_zip(d / "Page.ZIP", {{"index.html", to_bytes("<p>")}});
  write_file(d / "page/index.html", "<p>");
  write_file(d / "page/photos/b.jpg", "b");
  write_file(d / "Page.ZIP.d/photos/b.jpg", "b");
  write_file(d / "doc.pdf", "%PDF-1.4 abc");
  write_file(d / "moved/x.jpg", "x");
  sources::set_source_relocations({{(d / "old").string(), (d / "moved").string()}});
  fs::create_directories(d / "Ret/Results - Decrypted");
  write_zip(d / "Ret/Results - Decrypted/acct.zip", {{"Photos/u.jpg", to_bytes("u")}});

  struct Case {
    MediaHashWorkItem item;
    std::string want;
  } cases[] = {
      {{.local_path = dir + "/abc.jpg", .archive_source = dir + "/ret.zip", .archive_member = "photos/a.jpg"},
       "file " + dir + "/abc.jpg from " + dir + "/abc.jpg"},
      // A folder is not a file: the archive, or nothing.
      {{.local_path = dir + "/folder.jpg", .archive_source = dir + "/ret.zip", .archive_member = "photos/a.jpg"},
       "member " + dir + "/ret.zip | photos/a.jpg from " + dir + "/ret.zip!photos/a.jpg"},
      {{.local_path = dir + "/folder.jpg"}, "none: File not found: " + dir + "/folder.jpg from "},
      {{.local_path = dir + "/old/x.jpg"}, "file " + dir + "/moved/x.jpg from " + dir + "/moved/x.jpg"},
      {{.local_path = dir + "/Ret/Working Files/acct/Photos/u.jpg"},
       "member " + dir + "/Ret/Results - Decrypted/acct.zip | Photos/u.jpg from " + dir +
           "/Ret/Results - Decrypted/acct.zip!Photos/u.jpg"},
      // The page that listed the media is dropped from the chain.
      {{.archive_source = dir + "/ret.zip!Export/INDEX.HTM", .archive_member = "linked_media/a.jpg"},
       "member " + dir + "/ret.zip | linked_media/a.jpg from " + dir + "/ret.zip!linked_media/a.jpg"},
      {{.archive_source = dir + "/page/index.html", .archive_member = "photos/b.jpg"},
       "file " + dir + "/page/photos/b.jpg from " + dir + "/page/photos/b.jpg"},
      // Never beside a zip, nor outside the page's folder.
      {{.archive_source = dir + "/Page.ZIP", .archive_member = "../Page.ZIP.d/photos/b.jpg"},
       "member " + dir + "/Page.ZIP | ../Page.ZIP.d/photos/b.jpg from " + dir + "/Page.ZIP!../Page.ZIP.d/photos/b.jpg"},
      {{.archive_source = dir + "/page/index.html", .archive_member = "../page/photos/b.jpg"},
       "member " + dir + "/page/index.html | ../page/photos/b.jpg from " + dir +
           "/page/index.html!../page/photos/b.jpg"},
      {{.archive_source = dir + "/ret.zip!inner.zip", .archive_member = "c.jpg"},
       "chain " + dir + "/ret.zip!inner.zip | c.jpg from " + dir + "/ret.zip!inner.zip!c.jpg"},
      {{.archive_source = dir + "/doc.pdf", .archive_member = "pdf-bytes/9-3/p.jpg"},
       "chain " + dir + "/doc.pdf | pdf-bytes/9-3/p.jpg from " + dir + "/doc.pdf!pdf-bytes/9-3/p.jpg"},
      {{.local_path = dir + "/gone.jpg", .archive_source = dir + "/gone.zip", .archive_member = "a.jpg"},
       "none: Archive not found: " + dir + "/gone.zip from "},
      {{.local_path = dir + "/gone.jpg", .archive_source = dir + "/ret.zip"},
       "none: File not found: " + dir + "/gone.jpg from "},
      {{.url = "HTTPS://example.invalid/x.jpg"}, "link from "},
      {{.url = "ftp://example.invalid/x.jpg"}, "none: The return does not record where this file is from "},
      {{}, "none: The return does not record where this file is from "},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.item), c.want);
}

TEST_F(MediaHashSources, NamesAPathThatIsNotUtf8WithReplacementCharacters) {
  const fs::path d = shell::testing::fresh_dir("hash-bytes");
  const std::string name = d.string() + "/caf\xE9.jpg";
  write_file(name, "abc");
  const MediaHashSource source = resolve_media_hash_source({.local_path = name}, state_);
  EXPECT_EQ(std::get<LocalFile>(source.place).path, name);
  EXPECT_EQ(source.hashed_from, d.string() + "/caf\xEF\xBF\xBD.jpg");
  EXPECT_EQ(hash(source.place), fmt::format("{} {} {} 3", kAbcMd5, kAbcSha1, kAbcSha256));
}

TEST_F(MediaHashSources, HashesFilesMembersChainsAndRanges) {
  const fs::path d = shell::testing::fresh_dir("hash-read");
  const std::string dir = d.string();
  write_file(d / "abc.jpg", "abc");
  write_file(d / "empty.jpg", "");
  write_file(d / "doc.pdf", "%PDF-1.4 abc");
  write_zip(d / "ret.zip", {{"photos/a.jpg", to_bytes("abc")},
                            {"a/same.jpg", to_bytes("1")},
                            {"b/same.jpg", to_bytes("2")},
                            {"inner.zip", zip_bytes({{"deep/c.jpg", to_bytes("abc")}})}});
  auto damaged = zip::testing::stored_member("bad.jpg", to_bytes("abc"));
  damaged.crc ^= 1;
  auto nested_damage = zip::testing::stored_member("bad.jpg", to_bytes("abc"));
  nested_damage.crc ^= 1;
  zip::testing::write_file(
      d / "damaged.zip",
      zip::testing::build_zip(
          {damaged, zip::testing::stored_member("inner.zip", zip::testing::build_zip({nested_damage}).bytes)})
          .bytes);
  const std::string abc = fmt::format("{} {} {} 3", kAbcMd5, kAbcSha1, kAbcSha256);

  struct Case {
    MediaHashPlace place;
    std::string want;
    HashSelection selection = kAllDigests;
  } cases[] = {
      {LocalFile{dir + "/abc.jpg"}, abc},
      {LocalFile{dir + "/abc.jpg"}, fmt::format(" {}  3", kAbcSha1), {.sha1 = true}},
      {LocalFile{dir + "/empty.jpg"},
       "d41d8cd98f00b204e9800998ecf8427e da39a3ee5e6b4b0d3255bfef95601890afd80709 "
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0"},
      {LocalFile{dir}, "error: Failed opening " + dir + ": Is a directory (os error 21)"},
      {LocalFile{dir + "/gone.jpg"},
       "error: Failed opening " + dir + "/gone.jpg: No such file or directory (os error 2)"},
      {ArchiveFileMember{dir + "/ret.zip", "photos/a.jpg"}, abc},
      {ArchiveFileMember{dir + "/ret.zip", "x/same.jpg"},
       "error: Archive contains multiple files named same.jpg; a more specific source path is required"},
      {ArchiveFileMember{dir + "/ret.zip", "nope.jpg"}, "error: Archive member nope.jpg not found"},
      {ArchiveFileMember{dir + "/abc.jpg", "a.jpg"}, "error: Invalid archive " + dir + "/abc.jpg: "},
      // Bytes that do not match their checksum are not hashed, nested or not.
      {ArchiveFileMember{dir + "/damaged.zip", "bad.jpg"}, "error: Failed reading media: i/o error: Invalid checksum"},
      {ArchiveChainMember{dir + "/damaged.zip!inner.zip", "bad.jpg"},
       "error: Failed reading media: i/o error: Invalid checksum"},
      {ArchiveChainMember{dir + "/ret.zip!inner.zip", "deep/c.jpg"}, abc},
      {ArchiveChainMember{dir + "/ret.zip!inner.zip", "c.jpg"}, abc},
      {ArchiveChainMember{dir + "/ret.zip!other.zip", "c.jpg"}, "error: Nested archive other.zip not found: "},
      {ArchiveChainMember{dir + "/doc.pdf", "pdf-bytes/9-3/p.jpg"}, abc},
      {ArchiveChainMember{dir + "/doc.pdf", "pdf-bytes/9-4/p.jpg"},
       "error: Photo not found where " + dir + "/doc.pdf keeps it: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    const std::string got = hash(c.place, c.selection);
    // Texts that end in the reader's own words are compared up to them.
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.want)) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

// The open zip is kept for the next member of the same zip (named the same
// way or not), and let go for another zip.
TEST_F(MediaHashSources, KeepsOneZipOpenForItsConsecutiveMembers) {
  const fs::path d = shell::testing::fresh_dir("hash-open");
  write_zip(d / "a.zip", {{"1.jpg", to_bytes("abc")}, {"2.jpg", to_bytes("abc")}, {"3.jpg", to_bytes("abc")}});
  write_zip(d / "b.zip", {{"1.jpg", to_bytes("abc")}});
  const std::string a = (d / "a.zip").string();
  const std::string abc = fmt::format("{} {} {} 3", kAbcMd5, kAbcSha1, kAbcSha256);
  EXPECT_EQ(hash(ArchiveFileMember{a, "1.jpg"}), abc);
  fs::remove(d / "a.zip");
  EXPECT_EQ(hash(ArchiveFileMember{d.string() + "//a.zip", "2.jpg"}), abc) << "read through the zip held open";
  EXPECT_EQ(hash(ArchiveFileMember{(d / "b.zip").string(), "1.jpg"}), abc);
  EXPECT_FALSE(state_.archive_path && *state_.archive_path == a);
  EXPECT_TRUE(hash(ArchiveFileMember{a, "3.jpg"}).starts_with("error: Failed opening archive " + a + ": "));
  EXPECT_FALSE(state_.archive) << "a failed opening holds no zip";
}

// The stop request is looked at before every block: a run stops within one
// block of it, and a read error names the reader's text.
TEST_F(MediaHashSources, StreamsBlocksUntilTheEndAStopOrAFailure) {
  struct Case {
    int stop_after;  // blocks given before the stop request is raised (-1: never)
    int fail_at;     // the read that fails (-1: none)
    int blocks;      // full blocks before the end
    std::string want;
    int reads;
  } cases[] = {
      {-1, -1, 3, "", 4},
      {0, -1, 3, "error: Hashing was canceled", 0},
      {2, -1, 5, "error: Hashing was canceled", 2},
      {-1, 1, 3, "error: Failed reading media: boom", 2},
  };
  for (const auto& c : cases) {
    backend_runner::media_hashing_stop_request.store(c.stop_after == 0);
    int reads = 0;
    const auto read = [&](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::string> {
      EXPECT_EQ(out.size(), kHashBlockBytes);
      if (reads++ == c.fail_at) return std::unexpected(std::string("boom"));
      if (reads == c.stop_after) backend_runner::media_hashing_stop_request.store(true);
      if (reads > c.blocks) return 0;
      std::fill(out.begin(), out.end(), std::uint8_t{'a'});
      return out.size();
    };
    const std::string got = digests_of(stream_digests(read, {.sha256 = true}));
    if (c.want.empty()) {
      EXPECT_EQ(got, fmt::format("  {} {}", sha256_of_blocks(c.blocks), c.blocks * kHashBlockBytes));
    } else {
      EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(reads, c.reads) << c.want;
  }
}

}  // namespace
}  // namespace zarvo::media
