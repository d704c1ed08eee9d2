/*
 * Pins down how recorded file and member names are turned back into something that can be opened.
 * The pure text functions are checked through tables of input and expected result, each printing
 * its member text on failure. The path resolvers and folder searches run against small trees
 * written to disk first, since their answers depend on what exists there. Resolvers also read the
 * relocations set through set_source_relocations, which outlive a single call, so tests that set
 * them use the fixture that clears them.
 */
#include "sources/member_paths.hpp"

#include <gtest/gtest.h>

#include "shell/test_support.hpp"
#include "sources/file_search.hpp"
#include "sources/relocations.hpp"

namespace zarvo::sources {
namespace {

namespace fs = std::filesystem;
using shell::testing::fresh_dir;
using shell::testing::write_file;

// Clears the relocations after each test; a mapping left behind would let a later test resolve a
// path that it expects to stay missing.
class MemberPaths : public ::testing::Test {
 protected:
  void TearDown() override { set_source_relocations({}); }
};

TEST(MemberNameCandidates, ExactFormsInByteOrder) {
  struct Case {
    std::string_view member;
    std::vector<std::string> candidates;
  };
  // Byte order puts "." (0x2E) before "/" (0x2F), then capital letters, then "\" (0x5C). For "/",
  // dropping the leading slash leaves "", which is kept as a candidate and also yields "./"; a
  // blank member yields no candidates at all. A name that already starts with "./" does not get a
  // second one.
  const Case cases[] = {
      {"\\Photos\\a.jpg", {"./Photos/a.jpg", "Photos/a.jpg", "Photos\\a.jpg", "\\Photos\\a.jpg"}},
      {"./x/y.jpg", {"./x/y.jpg", ".\\x\\y.jpg"}},
      {"/", {"", "./", "/"}},
      {"  Photos/a.jpg ", {"./Photos/a.jpg", "Photos/a.jpg", "Photos\\a.jpg"}},
      {" ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(member_name_candidates(c.member), c.candidates) << c.member;
}

TEST(NormalizeMemberRelativePath, OneKeyPerEntry) {
  struct Case {
    std::string_view member;
    std::string_view key;
  };
  // The rows fix the order of the steps. Leading "./" goes first, repeatedly, then a leading "/",
  // and neither is looked for again: "/./a" keeps "./a". Backslashes turn into "/" only after
  // that, so "\Photos" keeps its leading separator. Folding leaves "Ä" as it is.
  const Case cases[] = {
      {"./Photos//IMG_1.JPG", "photos/img_1.jpg"},
      {"\\Photos\\A.jpg", "/photos/a.jpg"},
      {"././a", "a"},
      {"/./a", "./a"},
      {"./a", "a"},
      {"//", ""},
      {"Ä/B", "Ä/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_member_relative_path(c.member), c.key) << c.member;
}

TEST(ParsePdfByteRangeMember, OnlyWellFormedRangesOfAPdf) {
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::string_view source;
    std::string_view member;
    Range range;
  };
  // The ".pdf" ending ignores case but the "pdf-bytes" prefix does not. Each number may carry a
  // "+" but needs digits, and must fit 64 bits: 18446744073709551615 passes, one more is refused.
  // The name after the range is required.
  const Case cases[] = {
      {"C:\\R\\return.PDF", "pdf-bytes/1024-2048/image1.jpg", std::pair{1024u, 2048u}},
      {"/r/return.pdf", "pdf-bytes/+5-10/x", std::pair{5u, 10u}},
      {"/r/return.pdf", "pdf-bytes/0-18446744073709551615/x", std::pair{0u, UINT64_MAX}},
      {"/r/return.pdf", "pdf-bytes/0-18446744073709551616/x", std::nullopt},
      {"a.zip!b.pdf", "pdf-bytes/1-2/x", std::nullopt},
      {"/r/return.zip", "pdf-bytes/1-2/x", std::nullopt},
      {"/r/return.pdf", "PDF-BYTES/1-2/x", std::nullopt},
      {"/r/return.pdf", "pdf-bytes/1-2", std::nullopt},
      {"/r/return.pdf", "pdf-bytes/-5/x", std::nullopt},
      {"/r/return.pdf", "pdf-bytes/1-+/x", std::nullopt},
      {"/r/return.pdf", "pdf-bytes/1-2-3/x", std::nullopt},
      {"/r/return.pdf", "pdf-bytes/12/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pdf_byte_range_member(c.source, c.member), c.range) << c.member;
}

TEST_F(MemberPaths, RelocatedPathOnlyForAMissingPathWhoseMappingExists) {
  const fs::path now = fresh_dir("relocated");
  write_file(now / "Ret1/a.html", "x");
  set_source_relocations({{"/gone/Cases", now.string()}});

  EXPECT_EQ(resolve_relocated_path(" /gone/Cases/Ret1/a.html "), (now / "Ret1/a.html").string());
  // The mapping applies here, but its target does not exist, so the caller gets nothing rather
  // than a second dead path.
  EXPECT_EQ(resolve_relocated_path("/gone/Cases/Ret1/missing.html"), std::nullopt);
  EXPECT_EQ(resolve_relocated_path((now / "Ret1/a.html").string()), std::nullopt);  // exists: nothing to do
  EXPECT_EQ(resolve_relocated_path("  "), std::nullopt);

  EXPECT_EQ(resolve_relocated_or_trimmed_path(" /gone/Cases/Ret1/a.html"), (now / "Ret1/a.html").string());
  EXPECT_EQ(resolve_relocated_or_trimmed_path("\t/elsewhere/b "), "/elsewhere/b");
}

TEST_F(MemberPaths, ChainsKeepEveryPartAfterTheFirst) {
  const fs::path dir = fresh_dir("chains");
  write_file(dir / "A.zip", "z");
  // The trailing "!" makes an empty last part, which must survive in the result.
  const std::string present = (dir / "A.zip").string() + "!Results/B.zip!";
  EXPECT_EQ(resolve_archive_chain_path(present), present);
  EXPECT_EQ(resolve_archive_chain_path(" \t"), "");

  set_source_relocations({{"D:\\Returns", dir.string()}});
  // The separator after the mapped prefix is rewritten for this disk, while the text after the
  // first "!" stays as recorded.
  EXPECT_EQ(resolve_archive_chain_path("D:\\Returns\\A.zip!Results/B.zip"),
            (dir / "A.zip").string() + "!Results/B.zip");
}

TEST_F(MemberPaths, ChainsFindFoldersWithMisreadSeparators) {
  const fs::path dir = fresh_dir("separators");
  const std::string real = (dir / "Ret \xC2\xB7 2024").string();
  // "·" is the bytes C2 B7 in UTF-8; code page 437 shows these as "┬" and "╖", which gives the six
  // bytes of the misread name below.
  write_file(fs::path(real) / "A.zip", "z");
  // "·" as it reads after a trip through code page 437 and back.
  const std::string misread = (dir / "Ret \xE2\x94\xAC\xE2\x95\x96 2024").string();
  EXPECT_EQ(resolve_archive_chain_path(misread + "/A.zip!x"), real + "/A.zip!x");
  // Here "·" is preceded by a stray "Ã"; both characters together must lead back to the single
  // "·". Without a "!", the result is just the file's path.
  const std::string misread_latin = (dir / "Ret \xC3\x83\xC2\xB7 2024").string();
  EXPECT_EQ(resolve_archive_chain_path(misread_latin + "/A.zip"), real + "/A.zip");

  // Neither form exists: the file name is looked for below what does.
  const fs::path other = fresh_dir("separators-search");
  write_file(other / "copied/Ret/a.ZIP", "z");
  // The search starts at the test folder, the nearest ancestor that exists. It matches "A.zip" to
  // "a.ZIP" without regard to case and returns the name as spelled on disk.
  EXPECT_EQ(resolve_archive_chain_path((other / "Ret \xE2\x94\xAC\xE2\x95\x96 old/A.zip!m").string()),
            (other / "copied/Ret/a.ZIP").string() + "!m");
}

TEST_F(MemberPaths, ChainSearchReachesFiveFoldersDown) {
  const fs::path dir = fresh_dir("depth");
  write_file(dir / "1/2/3/4/5/Five.zip", "z");
  write_file(dir / "1/2/3/4/5/6/Six.zip", "z");
  const std::string lost = (dir / "lost/five.zip").string();
  // The file itself counts as a level: five folders plus Five.zip make six, the limit. Six.zip
  // lies on level seven, so its chain comes back unchanged.
  EXPECT_EQ(resolve_archive_chain_path(lost + "!m"), (dir / "1/2/3/4/5/Five.zip").string() + "!m");
  const std::string deeper = (dir / "lost/six.zip!m").string();
  EXPECT_EQ(resolve_archive_chain_path(deeper), deeper);
}

TEST(FileSearch, FindsByFoldedNameInListingOrderWithinTheDepth) {
  const fs::path dir = fresh_dir("search");
  write_file(dir / "a/Report.HTML", "1");
  write_file(dir / "b/c/report.html", "2");
  write_file(dir / "1/2/3/4/5/6/7/8/9/10/11/deep.txt", "3");
  write_file(dir / "1/2/3/4/5/6/7/8/9/10/11/12/deeper.txt", "4");

  std::vector<fs::path> found;
  find_files_named(dir, "REPORT.html", 12, found);
  // Only the count is checked, because the order in which a directory lists its entries is
  // unspecified.
  EXPECT_EQ(found.size(), 2u);
  found.clear();
  find_files_named(dir, "deep.txt", 12, found);
  EXPECT_EQ(found, std::vector<fs::path>{dir / "1/2/3/4/5/6/7/8/9/10/11/deep.txt"});
  found.clear();
  find_files_named(dir, "deeper.txt", 12, found);
  EXPECT_TRUE(found.empty());
  found.clear();
  // A missing start folder gives an empty result, not an error.
  find_files_named(dir / "nothing-here", "deep.txt", 12, found);
  EXPECT_TRUE(found.empty());

  EXPECT_EQ(find_first_file_named(dir, "deep.txt", 12), dir / "1/2/3/4/5/6/7/8/9/10/11/deep.txt");
  // deep.txt lies below eleven folders and is itself the twelfth level, so a depth of 11 stops
  // just short of it; a depth of 0 looks at nothing.
  EXPECT_EQ(find_first_file_named(dir, "deep.txt", 11), std::nullopt);
  EXPECT_EQ(find_first_file_named(dir, "deep.txt", 0), std::nullopt);
}

TEST(FileSearch, DoesNotEnterLinksToFolders) {
  const fs::path dir = fresh_dir("links");
  write_file(dir / "elsewhere/wanted.txt", "x");
  fs::create_directories(dir / "tree");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tree/link");
  // This link points back at its own parent, so a search that followed it would walk the same tree
  // again until the depth ran out.
  fs::create_directory_symlink(dir / "tree", dir / "tree/loop");
  std::vector<fs::path> found;
  find_files_named(dir / "tree", "wanted.txt", 12, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(find_first_file_named(dir / "tree", "wanted.txt", 12), std::nullopt);
  // A link to a file is a file.
  fs::create_symlink(dir / "elsewhere/wanted.txt", dir / "tree/wanted.txt");
  EXPECT_EQ(find_first_file_named(dir / "tree", "wanted.txt", 12), dir / "tree/wanted.txt");
}

TEST(NearestExistingAncestor, CutsComponentsUntilOneExists) {
  const fs::path dir = fresh_dir("ancestor");
  EXPECT_EQ(nearest_existing_ancestor(dir.string()), dir.string());
  // Both "/" and "\" end a component, so a path with mixed separators is cut back to the folder
  // that exists.
  EXPECT_EQ(nearest_existing_ancestor((dir / "no/such\\file.zip").string()), dir.string());
  // A relative path with no existing component gives nothing; it does not fall back to the current
  // folder.
  EXPECT_EQ(nearest_existing_ancestor("no-such-folder-here/a/b"), std::nullopt);
  EXPECT_EQ(nearest_existing_ancestor("Q:\\no\\drive"), std::nullopt);
}

}  // namespace
}  // namespace zarvo::sources
