// Every road that copies an archive member onto the disk asks for the room
// first and refuses data past the declared size; the free space comes from a
// stand-in, so no disk is filled.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>

#include "platform/desktop/disk_space.hpp"
#include "shell/test_support.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_extraction.hpp"
#include "sources/nested_archives.hpp"
#include "sources/provenance.hpp"
#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using testing::Bytes;
using zip::testing::RawMember;
using zip::testing::read_file;
using zip::testing::stored_member;
using zip::testing::to_bytes;

class ExtractionRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::set_free_disk_bytes_probe([this](const fs::path& folder) {
      asked_.push_back(folder);
      return free_;
    });
  }
  void TearDown() override { desktop::set_free_disk_bytes_probe({}); }

  std::optional<std::uint64_t> free_;
  std::vector<fs::path> asked_;
};

TEST_F(ExtractionRoomTest, RefusesADeclaredSizeAboveTheFreeSpace) {
  struct Case {
    std::optional<std::uint64_t> free;
    std::uint64_t declared;
    bool fits;
  };
  const Case cases[] = {
      {std::nullopt, 1ull << 60, true},  // a volume that cannot tell holds nothing up
      {100, 100, true},
      {99, 100, false},
      {0, 0, true},
  };
  for (const auto& c : cases) {
    free_ = c.free;
    asked_.clear();
    const auto room = ExtractionRoom::reserve("a.jpg", c.declared, "/cache/folder/a.jpg");
    EXPECT_EQ(room.has_value(), c.fits) << c.declared;
    if (!c.fits) {
      EXPECT_EQ(room.error(), fmt::format("There is not enough free disk space to extract a.jpg: {} bytes are needed "
                                          "and {} are free.",
                                          c.declared, *c.free));
    }
    EXPECT_EQ(asked_, std::vector<fs::path>{"/cache/folder"});
  }
}

TEST_F(ExtractionRoomTest, StopsOnceMoreThanTheDeclaredBytesArrive) {
  auto room = ExtractionRoom::reserve("a.jpg", 10, "/cache/a.jpg").value();
  EXPECT_TRUE(room.take(4));
  EXPECT_TRUE(room.take(6));
  EXPECT_EQ(room.take(1).error(), "i/o error: the member's data runs past its declared size");
}

// One way of copying a member to disk: lays out its fixture around the
// member in `dir`, copies it, and names the file it made.
struct Road {
  const char* name;
  // The folder whose free space is asked.
  std::function<fs::path()> folder;
  // The member's name, which the refusal gives.
  const char* member;
  std::function<std::expected<fs::path, std::string>(const fs::path& dir, const RawMember& member)> copy;
  // Where the copy is kept when it is made.
  std::function<fs::path(const fs::path& dir)> kept;
};

// A recovery drops its errors; this stands for all of them.
constexpr std::string_view kNotRecovered = "not recovered";

fs::path media_cache_dir() { return media_cache_file_path("", "").parent_path(); }

std::vector<Road> roads() {
  return {
      {"unpacked-file recovery", media_cache_dir, "m.bin",
       [](const fs::path& dir, const RawMember& member) -> std::expected<fs::path, std::string> {
         // A return without its unpacked copies.
         const fs::path zip = dir / "Ret/Results - Decrypted/acct.zip";
         fs::create_directories(zip.parent_path());
         zip::testing::write_file(zip, zip::testing::build_zip({member}).bytes);
         auto recovered = recover_from_archive((dir / "Ret/Working Files/acct/m.bin").string());
         if (!recovered) return std::unexpected(std::string(kNotRecovered));
         return fs::path(*recovered);
       },
       [](const fs::path& dir) {
         return media_cache_file_path((dir / "Ret/Results - Decrypted/acct.zip").string(), "m.bin");
       }},
      {"provenance cache", media_cache_dir, "m.bin",
       [](const fs::path& dir, const RawMember& member) -> std::expected<fs::path, std::string> {
         zip::testing::write_file(dir / "r.zip", zip::testing::build_zip({member}).bytes);
         auto cached = write_provenance_cache((dir / "r.zip").string(), "m.bin");
         if (!cached) return std::unexpected(cached.error());
         return fs::path(cached->path);
       },
       [](const fs::path& dir) { return media_cache_file_path((dir / "r.zip").string(), "m.bin"); }},
      {"nested archive", nested_archives_dir, "inner.zip",
       [](const fs::path& dir, const RawMember& member) -> std::expected<fs::path, std::string> {
         zip::testing::write_file(dir / "outer.zip", zip::testing::build_zip({member}).bytes);
         const std::vector<std::string> chain = {(dir / "outer.zip").string(), "inner.zip"};
         if (auto opened = extract_nested_archive(chain); !opened) return std::unexpected(opened.error());
         return nested_archive_path(dir / "outer.zip", "inner.zip").value();
       },
       [](const fs::path& dir) { return nested_archive_path(dir / "outer.zip", "inner.zip").value(); }},
  };
}

bool holds_partial_file(const fs::path& folder) {
  for (const auto& name : testing::names_in(folder)) {
    if (name.ends_with(".part")) return true;
  }
  return false;
}

TEST_F(ExtractionRoomTest, EveryCopyOfAMemberAsksForItsRoomFirst) {
  const Bytes content = testing::zip_bytes({{"a.txt", to_bytes("inside")}});
  for (const Road& road : roads()) {
    const fs::path dir = fresh_dir(fmt::format("room-{}", road.name));
    const RawMember member = stored_member(road.member, content);
    free_ = content.size() - 1;
    asked_.clear();
    const auto refused = road.copy(dir, member);
    ASSERT_FALSE(refused) << road.name;
    if (refused.error() != kNotRecovered) {
      EXPECT_EQ(refused.error(), fmt::format("There is not enough free disk space to extract {}: {} bytes are needed "
                                             "and {} are free.",
                                             road.member, content.size(), content.size() - 1))
          << road.name;
    }
    EXPECT_EQ(asked_, std::vector<fs::path>{road.folder()}) << road.name;
    EXPECT_FALSE(fs::exists(road.kept(dir))) << road.name;
    EXPECT_FALSE(holds_partial_file(road.folder())) << road.name;

    free_ = content.size();
    const auto copied = road.copy(dir, member);
    ASSERT_TRUE(copied) << road.name << ": " << copied.error();
    EXPECT_EQ(*copied, road.kept(dir)) << road.name;
    EXPECT_EQ(read_file(*copied), content) << road.name;
  }
}

TEST_F(ExtractionRoomTest, AMemberRunningPastItsDeclaredSizeIsRefusedAndLeavesNoFile) {
  const std::map<std::string, std::string> errors = {
      {"unpacked-file recovery", std::string(kNotRecovered)},
      {"provenance cache",
       "Failed reading archive member m.bin: i/o error: the member's data runs past its declared "
       "size"},
      {"nested archive",
       "Nested archive inner.zip not found: Failed reading a nested archive: i/o error: the "
       "member's data runs past its declared size"},
  };
  const Bytes declared = testing::zip_bytes({{"a.txt", to_bytes("inside")}});
  free_ = std::nullopt;
  for (const Road& road : roads()) {
    const fs::path dir = fresh_dir(fmt::format("past-{}", road.name));
    // What earlier copies left in the folder stays.
    const fs::path earlier = road.folder() / fmt::format("earlier-{}.bin", road.name);
    shell::testing::write_file(earlier, "kept");
    // The stored bytes go on past the size the directory declares; the
    // checksum is that of the declared part, so only the length tells.
    RawMember member = stored_member(road.member, declared);
    member.stored.resize(declared.size() + 4096, 'x');

    const auto refused = road.copy(dir, member);
    ASSERT_FALSE(refused) << road.name;
    EXPECT_EQ(refused.error(), errors.at(road.name)) << road.name;
    EXPECT_FALSE(fs::exists(road.kept(dir))) << road.name;
    EXPECT_FALSE(holds_partial_file(road.folder())) << road.name;
    EXPECT_EQ(read_file(earlier), to_bytes("kept")) << road.name;
  }
}

TEST_F(ExtractionRoomTest, TheRepairedCopyOfADamagedZipAsksForItsRoomFirst) {
  const fs::path zip = fresh_dir("room-repair") / "damaged.zip";
  const auto built = zip::testing::build_zip({stored_member("a.txt", to_bytes("inside"))});
  Bytes bytes = built.bytes;
  // The end record points its directory past the file; the directory itself
  // lies where a repair finds it.
  zip::testing::poke32(bytes, built.end_offset + 16, 0x7FFFFFF0);
  zip::testing::write_file(zip, bytes);
  const fs::path repaired = nested_archive_path(zip, "!repaired").value();

  free_ = bytes.size() - 1;
  const auto refused = open_archive_or_repaired_copy(zip);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            fmt::format("Failed copying a damaged archive: There is not enough free disk space to extract {}: {} bytes "
                        "are needed and {} are free.",
                        zip.string(), bytes.size(), bytes.size() - 1));
  EXPECT_FALSE(fs::exists(repaired));
  EXPECT_FALSE(holds_partial_file(nested_archives_dir()));

  free_ = bytes.size();
  const auto opened = open_archive_or_repaired_copy(zip);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(fs::exists(repaired));
  EXPECT_EQ(read_file(zip), bytes);
}

}  // namespace
}  // namespace zarvo::sources
