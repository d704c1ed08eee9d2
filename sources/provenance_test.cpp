/*
 * Runs open_provenance_source against real files, folders and zips written under fresh test
 * folders. The fixture's open() passes a name and an input list on with a recording opener in
 * place of the desktop's, so a test can compare the path returned with the path that was to be
 * opened. Cache copies are checked for their place, through media_cache_file_path, as well as for
 * their content. Damaged members are opened without that helper, because it treats a warning as a
 * failure. The last test calls write_provenance_cache itself, to see what a read that breaks off
 * leaves behind.
 */
#include "sources/provenance.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_extraction.hpp"
#include "sources/test_support.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::write_file;
using zip::testing::read_file;
using zip::testing::to_bytes;

// Stands in for the desktop's opener and remembers what it was asked to open.
struct RecordingOpener {
  // In call order. A call that is told to fail is recorded too, since the path is added before
  // `failure` is looked at.
  std::vector<std::string> opened;
  // While set, the opener returns this text as its error; unset means that opening succeeds.
  std::optional<std::string> failure;

  // The returned function keeps `this`, so the recorder has to outlive it and must not be moved in
  // between.
  SystemOpener opener() {
    return [this](std::string_view path) -> std::expected<void, std::string> {
      opened.emplace_back(path);
      if (failure) return std::unexpected(*failure);
      return {};
    };
  }
};

// googletest builds a new fixture for each test, so opener_ starts out empty and without a
// failure.
class Provenance : public ::testing::Test {
 protected:
  // The path opened; the tests of damaged members look at the warning.
  std::expected<std::string, std::string> open(std::string_view name, std::vector<std::string> inputs) {
    auto opened = open_provenance_source(name, inputs, opener_.opener());
    if (!opened) return std::unexpected(opened.error());
    // A warning fails the test but does not end it: the path is still returned for the caller's
    // own checks.
    EXPECT_FALSE(opened->warning) << opened->path;
    return opened->path;
  }
  RecordingOpener opener_;
};

TEST_F(Provenance, NamesNothingToFind) {
  // The name is trimmed first: a blank one has its own error, and " a.html " appears in the
  // message without its blanks. Blank inputs end in the same error as an empty list.
  EXPECT_EQ(open(" \t", {"/anything"}).error(), "Source filename is empty");
  EXPECT_EQ(open(" a.html ", {}).error(), "Unable to locate source file 'a.html' in the current case inputs");
  EXPECT_EQ(open("a.html", {"", "  "}).error(), "Unable to locate source file 'a.html' in the current case inputs");
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(Provenance, MatchesAnInputFileByPathOrFileName) {
  const fs::path dir = fresh_dir("prov-file");
  const fs::path report = dir / "Ret/Report.HTML";
  write_file(report, "r");
  // Four spellings of one file: other case, folders that do not exist, backslashes, and the full
  // path. For an input that is a file, the file name alone is enough to match.
  for (const std::string& name :
       std::vector<std::string>{"report.html", "some/folder/report.html", "RET\\report.html", report.string()}) {
    // other.txt is not created here, so the search also has to get past an input that is missing
    // from the disk.
    auto opened = open(name, {(dir / "other.txt").string(), report.string()});
    ASSERT_TRUE(opened) << name << ": " << opened.error();
    EXPECT_EQ(*opened, report.string());
  }
  EXPECT_EQ(opener_.opened, std::vector<std::string>(4, report.string()));
  EXPECT_FALSE(open("other.html", {report.string()}));
}

TEST_F(Provenance, SearchesInputFoldersInOrder) {
  const fs::path first = fresh_dir("prov-first");
  const fs::path second = fresh_dir("prov-second");
  // twice.html lies twice under the first folder and once under the second; once.html lies once
  // under each.
  write_file(first / "a/twice.html", "1");
  write_file(first / "b/twice.html", "2");
  write_file(second / "twice.html", "3");
  write_file(first / "x/once.html", "4");
  write_file(second / "once.html", "5");
  // Eleven folders below the input is still found, twelve is not; the two files mark both sides of
  // the depth limit.
  write_file(second / "1/2/3/4/5/6/7/8/9/10/11/deep.html", "6");
  write_file(second / "1/2/3/4/5/6/7/8/9/10/11/12/deeper.html", "7");
  const std::vector<std::string> inputs = {first.string(), second.string()};

  // Two hits within one folder end the search with an error, although the second input holds a
  // single twice.html that could have been taken.
  EXPECT_EQ(open("twice.html", inputs).error(),
            "Multiple files named 'twice.html' were found; a more specific source path is required");
  // Hits in different inputs are not ambiguous: the earlier input wins.
  EXPECT_EQ(open("once.html", inputs), (first / "x/once.html").string());
  EXPECT_EQ(open("dir/DEEP.html", inputs), (second / "1/2/3/4/5/6/7/8/9/10/11/deep.html").string());
  EXPECT_FALSE(open("deeper.html", inputs));
  // A relative name that lies under the folder is taken as it is.
  EXPECT_EQ(open("b\\twice.html", inputs), (first / "b/twice.html").string());
}

TEST_F(Provenance, KeepsRelativeNamesInsideTheirFolder) {
  const fs::path dir = fresh_dir("prov-climb");
  write_file(dir / "outside.html", "secret");
  write_file(dir / "case/inside.html", "i");
  const std::vector<std::string> inputs = {(dir / "case").string()};
  // The file exists next to the input folder, so a refusal here comes from the climb. In the
  // second name the first ".." returns to `case` and the next one leaves it.
  EXPECT_FALSE(open("../outside.html", inputs));
  EXPECT_FALSE(open("inside/../../outside.html", inputs));
  // There is no folder `sub`; the name stays inside the input folder once its ".." is applied.
  EXPECT_EQ(open("sub/../inside.html", inputs), (dir / "case/inside.html").string());
  // An absolute name stands for itself once a folder is among the inputs.
  EXPECT_EQ(open((dir / "outside.html").string(), inputs), (dir / "outside.html").string());
  // The same absolute name as above, but with no existing folder among the inputs it is not
  // accepted.
  EXPECT_FALSE(open((dir / "outside.html").string(), {"/no/such/input"}));
}

TEST_F(Provenance, TakesMembersOutOfZipInputs) {
  const fs::path dir = fresh_dir("prov-zip");
  const fs::path zip = dir / "Ret.zip";
  testing::write_zip(zip, {{"Photos/a.jpg", to_bytes("photo")},
                           {"nested/other.zip", testing::zip_bytes({{"b.txt", to_bytes("inner")}})}});

  // The member is stored as Photos/a.jpg and is found despite the other case and separator. Its
  // cache path is built from the name as asked for, not from the stored one.
  const auto opened = open("photos\\A.JPG", {zip.string()});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, media_cache_file_path(zip.string(), "photos\\A.JPG").string());
  EXPECT_EQ(read_file(*opened), to_bytes("photo"));

  // The cache file is used as it is from then on.
  zip::testing::write_file(zip, to_bytes("no longer a zip"));
  // The zip cannot be read at this point, so the path can come only from the copy made before. The
  // zip is written again afterwards for the checks that follow.
  EXPECT_EQ(open("photos\\A.JPG", {zip.string()}), *opened);
  testing::write_zip(zip, {{"Photos/a.jpg", to_bytes("photo")},
                           {"nested/other.zip", testing::zip_bytes({{"b.txt", to_bytes("inner")}})}});

  // A first piece naming the input itself is skipped; another names a zip inside it.
  const auto own = open("RET.ZIP!Photos/a.jpg", {zip.string()});
  ASSERT_TRUE(own) << own.error();
  // The skipped first piece does not become part of the cache key: it is the same as for the plain
  // member name.
  EXPECT_EQ(*own, media_cache_file_path(zip.string(), "Photos/a.jpg").string());
  const auto nested = open("nested/other.zip!b.txt", {zip.string()});
  ASSERT_TRUE(nested) << nested.error();
  // For a zip within a zip, the archive half of the cache key is the chain up to the inner zip.
  EXPECT_EQ(*nested, media_cache_file_path(zip.string() + "!nested/other.zip", "b.txt").string());
  EXPECT_EQ(read_file(*nested), to_bytes("inner"));

  // A member missing from a zip input moves on to the next input.
  write_file(dir / "folder/missing.jpg", "found");
  EXPECT_EQ(open("missing.jpg", {zip.string(), (dir / "folder").string()}), (dir / "folder/missing.jpg").string());
}

TEST_F(Provenance, TakesMembersOutOfZipsInInputFolders) {
  const fs::path dir = fresh_dir("prov-folder-zip");
  // Three sources of m.txt with different contents, so the bytes read tell which one was used.
  testing::write_zip(dir / "case/sub/R.zip", {{"m.txt", to_bytes("member")}});
  testing::write_zip(dir / "elsewhere.zip", {{"m.txt", to_bytes("outside")}});
  write_file(dir / "case/later/m.txt", "loose");
  const std::vector<std::string> inputs = {(dir / "case").string()};

  const auto opened = open("sub/R.zip!m.txt", inputs);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(read_file(*opened), to_bytes("member"));
  // Missing from a zip under a folder: the command fails with the reason.
  EXPECT_EQ(open("sub/R.zip!none.txt", inputs).error(), "Archive member none.txt not found");
  // A zip outside the folder is not used; the folder is searched for the name.
  EXPECT_EQ(open("../elsewhere.zip!m.txt", inputs), (dir / "case/later/m.txt").string());
}

TEST_F(Provenance, OpensAbsolutePathsAndStopsAtTheOpenersError) {
  const fs::path dir = fresh_dir("prov-opener");
  write_file(dir / "a.html", "a");
  const std::string relative = fs::relative(dir / "a.html").string();
  // Makes sure the input really is relative; otherwise the check for an absolute result would
  // prove nothing.
  ASSERT_FALSE(fs::path(relative).is_absolute());
  const auto opened = open("a.html", {relative});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(fs::path(*opened).is_absolute()) << *opened;
  // Compares the file rather than the text, because the absolute form may be spelled differently
  // from `dir`.
  EXPECT_TRUE(fs::equivalent(*opened, dir / "a.html"));
  EXPECT_EQ(opener_.opened.back(), *opened);

  opener_.opened.clear();
  opener_.failure = "Failed to launch system opener: none here";
  // The file is listed twice: had the search gone on to the second input after the opener's error,
  // two calls would have been recorded.
  EXPECT_EQ(open("a.html", {(dir / "a.html").string(), (dir / "a.html").string()}).error(),
            "Failed to launch system opener: none here");
  EXPECT_EQ(opener_.opened.size(), 1u);
}

TEST_F(Provenance, OpensAMemberWhoseChecksumDoesNotMatchWithAWarning) {
  const fs::path dir = fresh_dir("prov-damaged");
  zip::testing::RawMember damaged = zip::testing::stored_member("Photos/a.jpg", to_bytes("what was stored"));
  // Flips one bit of the recorded checksum and leaves the content alone, so all the bytes can be
  // read and only the comparison fails.
  damaged.crc ^= 1;
  const auto zip_of = [](const std::vector<zip::testing::RawMember>& members) {
    return zip::testing::build_zip(members).bytes;
  };
  // The zip of a return without its unpacked copies, so the unpacked-file
  // recovery names the same media cache file for the member.
  const fs::path zip = dir / "Ret/Results - Decrypted/acct.zip";
  zip::testing::write_file(zip, zip_of({damaged, zip::testing::stored_member("b.txt", to_bytes("b"))}));
  zip::testing::write_file(dir / "case/outer.zip",
                           zip_of({zip::testing::stored_member("in/inner.zip", zip_of({damaged}))}));
  // The ways to reach the damaged member: straight from a zip input, and through a zip inside a
  // zip below an input folder.
  struct Case {
    const char* what;
    std::string name;
    std::string input;
  };
  const Case cases[] = {
      {"zip input", "Photos/a.jpg", zip.string()},
      {"chain under an input folder", "outer.zip!in/inner.zip!Photos/a.jpg", (dir / "case").string()},
  };
  for (const auto& c : cases) {
    // The second open reuses the kept copy, and still warns.
    for (int round = 0; round < 2; ++round) {
      const auto opened = open_provenance_source(c.name, std::vector{c.input}, opener_.opener());
      ASSERT_TRUE(opened) << c.what << ": " << opened.error();
      EXPECT_EQ(opened->warning, "The archive member's checksum does not match: its contents may be damaged.")
          << c.what;
      EXPECT_EQ(read_file(opened->path), to_bytes("what was stored")) << c.what;
      EXPECT_EQ(opener_.opened.back(), opened->path) << c.what;
    }
  }
  // A sound member of the same zip opens without a warning, which open() checks: the damage mark
  // belongs to the member's copy, not to the zip.
  EXPECT_EQ(open("b.txt", {zip.string()}), media_cache_file_path(zip.string(), "b.txt").string());

  // The unpacked-file recovery, which refuses such a member, does not take the
  // damaged copy for its own.
  const std::string unpacked = (dir / "Ret/Working Files/acct/Photos/a.jpg").string();
  // The precondition for the next two checks: both features must name the same cache file, or the
  // recovery could not have met the damaged copy at all.
  ASSERT_EQ(media_cache_file_path(zip.string(), "Photos/a.jpg"),
            media_cache_file_path(locate_unpacked_file_zip(unpacked)->zip, "Photos/a.jpg"));
  // Getting the path back unchanged means that no cache file was put in its place.
  EXPECT_EQ(resolve_or_extract_path(unpacked), unpacked);
  EXPECT_EQ(read_file(media_cache_file_path(zip.string(), "Photos/a.jpg")), to_bytes("what was stored"));
}

TEST(ProvenanceCache, AFailedReadLeavesNoFile) {
  const fs::path dir = fresh_dir("prov-cache");
  // The stored bytes end early: the read fails after part of the member.
  zip::testing::RawMember member = zip::testing::stored_member("long.txt", zip::testing::random_content(200000, 3));
  // Declares 200001 bytes where 200000 are stored, so the data runs out one byte before the end.
  member.size += 1;
  zip::testing::write_file(dir / "r.zip", zip::testing::build_zip({member}).bytes);
  const auto written = write_provenance_cache((dir / "r.zip").string(), "long.txt");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Failed reading archive member long.txt: ")) << written.error();
  const fs::path cache = media_cache_file_path((dir / "r.zip").string(), "long.txt");
  EXPECT_FALSE(fs::exists(cache));
  // The temporary file has to be gone as well, not just the final name.
  for (const auto& name : testing::names_in(cache.parent_path())) EXPECT_FALSE(name.ends_with(".part")) << name;
}

}  // namespace
}  // namespace zarvo::sources
