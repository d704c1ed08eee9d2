#include "sources/archive_sources.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"
#include "sources/relocations.hpp"
#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using testing::as_text;
using testing::Bytes;
using testing::zip_bytes;
using zip::testing::to_bytes;

class ArchiveSources : public ::testing::Test {
 protected:
  void TearDown() override { set_source_relocations({}); }
};

TEST_F(ArchiveSources, ReadsAMemberThroughNestedZipsOfAMovedReturn) {
  const fs::path dir = fresh_dir("media-chain");
  const Bytes inner = zip_bytes({{"./photos/img_1.jpg", to_bytes("jpeg bytes")}, {"a.txt", to_bytes("a")}});
  testing::write_zip(dir / "Returns/outer.zip", {{"a/inner.zip", inner}});
  set_source_relocations({{"D:\\Returns", (dir / "Returns").string()}});

  EXPECT_EQ(as_text(recover_media_from_archive("D:\\Returns\\outer.zip!a/inner.zip", "Photos\\IMG_1.JPG")),
            "jpeg bytes");
  EXPECT_EQ(as_text(recover_media_from_archive("D:\\Returns\\outer.zip!a/inner.zip", "b.txt")),
            "error: Archive member b.txt not found");
  EXPECT_EQ(as_text(recover_media_from_archive("D:\\Returns\\outer.zip!b.zip", "a.txt")),
            "error: Nested archive b.zip not found: Archive member b.zip not found");
}

TEST_F(ArchiveSources, KeepsAMemberWhoseChecksumAloneIsWrong) {
  const fs::path dir = fresh_dir("media-checksum");
  zip::testing::RawMember member = zip::testing::stored_member("a.jpg", to_bytes("all of it"));
  member.crc ^= 1;
  zip::testing::write_file(dir / "r.zip", zip::testing::build_zip({member}).bytes);
  EXPECT_EQ(as_text(recover_media_from_archive((dir / "r.zip").string(), "a.jpg")), "all of it [checksum mismatch]");
  // Nothing read under a wrong checksum is no member at all.
  zip::testing::RawMember empty = zip::testing::stored_member("empty.jpg", {});
  empty.crc = 0x1234;
  zip::testing::write_file(dir / "e.zip", zip::testing::build_zip({empty}).bytes);
  EXPECT_EQ(as_text(recover_media_from_archive((dir / "e.zip").string(), "empty.jpg")),
            "error: Failed reading archive member empty.jpg: i/o error: Invalid checksum");
}

TEST_F(ArchiveSources, ReadsAByteRangeOfAPdf) {
  const fs::path pdf = fresh_dir("media-pdf") / "Return.PDF";
  zip::testing::write_file(pdf, to_bytes("%PDF-1.7 JFIF-image-bytes %%EOF"));
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/9-16/image1.jpg")), "JFIF-image-bytes");
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/9-0/empty.jpg")), "");
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/20-100/x.jpg")),
            "error: Photo not found where " + pdf.string() + " keeps it: failed to fill whole buffer");
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/99999-1/x.jpg")),
            "error: Photo not found where " + pdf.string() + " keeps it: failed to fill whole buffer");
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/18446744073709551615-1/x.jpg")),
            "error: Failed reading " + pdf.string() + ": Invalid argument (os error 22)");
  // The largest range is still read; one byte more is refused before the file is opened.
  EXPECT_EQ(as_text(recover_media_from_archive(pdf.string(), "pdf-bytes/0-536870912/x.jpg")),
            "error: Photo not found where " + pdf.string() + " keeps it: failed to fill whole buffer");
  EXPECT_EQ(
      as_text(recover_media_from_archive((pdf.parent_path() / "gone.pdf").string(), "pdf-bytes/0-536870913/x.jpg")),
      "error: Photo in " + (pdf.parent_path() / "gone.pdf").string() + " is larger than any photo can be");
  const std::string gone = (pdf.parent_path() / "gone.pdf").string();
  EXPECT_EQ(as_text(recover_media_from_archive(gone, "pdf-bytes/0-1/x")),
            "error: Failed opening " + gone + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo::sources
