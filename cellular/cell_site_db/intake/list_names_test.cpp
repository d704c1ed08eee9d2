/*
 * Runs the naming rules over tables of inputs and expected answers: the rank of a file kind, which
 * paths are passed over, the date a folder name begins with, the key that copies share, and the
 * choice among candidate files. The rules work on text alone, so the paths need not exist. The
 * tests share no state, and each loop streams its input or case name into the failure message. The
 * last test ties the others together, since its candidates carry ranks on the scale of the first
 * test and its copies have names that reduce to one key.
 */
#include "cellular/cell_site_db/intake/list_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace zarvo::cell_site_db {
namespace {

// Ranks 0 to 5 belong to the known kinds, and 9 stands for anything else. The match is exact:
// "CSV" and "zip " both give 9, so a caller has to lower-case the extension first.
TEST(ListNames, RanksListKindsByTheirExtension) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"zip", 0}, {"txt", 1}, {"csv", 2}, {"xlsx", 3}, {"xlsm", 4}, {"xls", 5},
      {"CSV", 9}, {"", 9},    {"pdf", 9}, {"xlsb", 9}, {"zip ", 9},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure.
  for (const auto& [extension, rank] : cases) EXPECT_EQ(list_file_kind_rank(extension), rank) << extension;
  // As callers find it: after the last dot of the whole text, lower-cased.
  EXPECT_EQ(list_file_kind_rank(list_path_extension("Sites.2026.CSV")), 2u);
}

TEST(ListNames, PassesOverWorkingFoldersAndMarkedNames) {
  // What counts is whether a part is a folder or the last part. "working.csv" has no folder part
  // and is kept, while "working/" ends in an empty last part, which makes "working" a folder.
  // "readme/sites.csv" is kept because "readme" is tested only against the last part.
  const std::vector<std::pair<std::string, bool>> cases = {
      // Folder words count in folder parts only.
      {"Networking/list.csv", true},
      {"working.csv", false},
      {"a/working.csv", false},
      {"lists/By Region/x.csv", true},
      {"By Region\\sites.csv", true},
      {"__MACOSX/sites.csv", true},
      {"x/by_region.d\\y/sites.csv", true},
      {"C:\\Lists\\Processed\\2026-03\\sites.csv", true},
      // Name marks count in the last part only, and both separators split.
      {"Sites - Copy.csv", true},
      {"~$Sites.xlsx", true},
      {"README.txt", true},
      {"Custodian Declaration.pdf", true},
      {"sites_processed.csv", true},
      {"Switch IAPs.xlsx", true},
      {"x_chunk_2.csv", true},
      {"a/b\\sites_RADIUS_5.csv", true},
      {"Certificate of Authenticity.pdf", true},
      {"readme/sites.csv", false},
      {"Declarations\\sites.csv", false},
      {"sites - copyright.csv", true},
      {"Sites-Copy.csv", false},
      {"", false},
      {"lists/", false},
      {"working/", true},
      {"Readme/", false},
      // A folder is tested with a dummy last part: its own name is a folder part.
      {"/archive/ATT/Working Copies/x", true},
      {"/archive/ATT/Readme Notes/x", false},
      // Full Unicode lower-casing: the Kelvin sign lower-cases to "k".
      {"WOR\u212aING/sites.csv", true},
      {"\u00c9T\u00c9/README.TXT", true},
  };
  for (const auto& [path, skipped] : cases) EXPECT_EQ(is_skipped_list_path(path), skipped) << path;
}

// The date comes back with hyphens whatever separators the name used, and the rest loses its
// separators at both ends. The years 1990 and 2099 are the accepted edges.
TEST(ListNames, SplitsTheListDateAFolderNameBeginsWith) {
  using Dated = std::optional<DatedFolderName>;
  // A day that fails its checks is not an error: the month stands alone and the digits go to the
  // rest. In "2026-03-150" the day 15 is followed by another digit, so the answer is "2026-03"
  // with "150".
  const std::vector<std::pair<std::string, Dated>> cases = {
      {"2026.03", DatedFolderName{"2026-03", ""}},
      {"2026-03-15 Nationwide", DatedFolderName{"2026-03-15", "Nationwide"}},
      {"2026_03_15", DatedFolderName{"2026-03-15", ""}},
      {"2026-03.15", DatedFolderName{"2026-03-15", ""}},
      {"1990-01 - West -", DatedFolderName{"1990-01", "West"}},
      {"2099 12", DatedFolderName{"2099-12", ""}},
      // A space does not lead to a day; a day must exist and end the digits.
      {"2026 03 15", DatedFolderName{"2026-03", "15"}},
      {"2024-02-30", DatedFolderName{"2024-02", "30"}},
      {"2024-02-29_x", DatedFolderName{"2024-02-29", "x"}},
      {"2023-02-29", DatedFolderName{"2023-02", "29"}},
      {"2026-03-150", DatedFolderName{"2026-03", "150"}},
      {"2026-03-1", DatedFolderName{"2026-03", "1"}},
      {"2026-03_ATT.Sites", DatedFolderName{"2026-03", "ATT.Sites"}},
      {"2026-0315", DatedFolderName{"2026-03", "15"}},
      {"1989-12", std::nullopt},
      {"2100-01", std::nullopt},
      {"2026-13", std::nullopt},
      {"2026-00", std::nullopt},
      {"202603", std::nullopt},
      {"2026-3", std::nullopt},
      {"2026/03", std::nullopt},
      {" 2026-03", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, dated] : cases) EXPECT_EQ(split_dated_folder_name(name), dated) << name;
}

// Files with equal keys are taken as copies of one list. Only empty or all-digit brackets at the
// end are dropped, one after another: "CELL SITES [1] (3).zip" loses "(3)", then "[1]". A name
// that is nothing but a mark gives an empty key.
TEST(ListNames, CopyKeysDropFoldersExtensionsAndCopyMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cell Sites (2).csv", "cell sites"},
      {"cell sites.xlsx", "cell sites"},
      {"CELL SITES [1] (3).zip", "cell sites"},
      {"Cell Sites (draft).csv", "cell sites (draft)"},
      {"Cell Sites ().csv", "cell sites"},
      {"Sites(2)(3)[].csv", "sites"},
      {"2026 (1)", "2026"},
      {"(2).csv", ""},
      {"a/b\\ Sites.tar.gz", "sites.tar"},
      {"\u00a0SITES\u00a0(2)\u3000.csv", "sites"},
      {"Sites (2 ).csv", "sites (2 )"},
      {"Sites (x2).csv", "sites (x2)"},
      {"ÉTATS (2).csv", "états"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(list_copy_key(name), key) << name;
}

struct CopyCase {
  std::string what;
  // Each candidate holds an id, a name, a kind rank and a folder depth, in that order.
  std::vector<CopyCandidate> candidates;
  std::vector<std::string> kept;
  // Each entry pairs the id of a dropped file with the reason given for it.
  std::vector<DroppedListFile> dropped;
};

// Reasons are compared as whole strings, so rewording one in the rule fails these cases.
constexpr const char* kCut = "a market cut from a list that is here whole";

// Among files of one key the lower rank wins, then the lesser depth, then the earlier candidate.
// After that, a file goes as a cut when the part of its key before the first " - " is itself a key
// in the call. "A - B - C" is therefore a cut of "a" but not of "A - B".
TEST(ListNames, TellsCopiesAndMarketCutsFromTheListsKept) {
  const std::vector<CopyCase> cases = {
      {"nothing", {}, {}, {}},
      {"the plan's folder",
       {{"/a/Sites.csv", "Sites.csv", 2, 0},
        {"/a/Sites.zip", "Sites.zip", 0, 0},
        {"/a/Sites - Northeast.csv", "Sites - Northeast.csv", 2, 0}},
       {"/a/Sites.zip"},
       {{"/a/Sites.csv", "another copy of Sites.zip"}, {"/a/Sites - Northeast.csv", kCut}}},
      {"a full tie keeps the first",
       {{"0", "Sites.csv", 2, 0}, {"1", "sites (2).csv", 2, 0}},
       {"0"},
       {{"1", "another copy of Sites.csv"}}},
      {"the shallower file, whatever the order",
       {{"0", "deep/sites.csv", 2, 1}, {"1", "sites.csv", 2, 0}},
       {"1"},
       {{"0", "another copy of sites.csv"}}},
      {"rank before depth",
       {{"0", "sites.csv", 2, 0}, {"1", "x/y/sites.zip", 0, 2}},
       {"1"},
       {{"0", "another copy of sites.zip"}}},
      {"a cut alone stays", {{"0", "Sites - Northeast.csv", 2, 0}}, {"0"}, {}},
      {"only the first \" - \" counts", {{"0", "A - B - C.csv", 2, 0}, {"1", "A - B.csv", 2, 0}}, {"0", "1"}, {}},
      {"a cut of a key of the call", {{"0", "A - B - C.csv", 2, 0}, {"1", "a.csv", 2, 0}}, {"1"}, {{"0", kCut}}},
      {"a copied cut",
       {{"0", "Sites - Northeast.csv", 2, 0}, {"1", "Sites - Northeast (2).csv", 2, 0}, {"2", "Sites.csv", 2, 0}},
       {"2"},
       {{"1", "another copy of Sites - Northeast.csv"}, {"0", kCut}}},
      {"the order of keys first met, the newcomer in its slot",
       {{"0", "b.csv", 2, 0}, {"1", "a.csv", 2, 0}, {"2", "b.zip", 0, 0}, {"3", "c.txt", 1, 0}, {"4", "b.xlsx", 3, 0}},
       {"2", "1", "3"},
       {{"0", "another copy of b.zip"}, {"4", "another copy of b.zip"}}},
      // Copies dropped before the cuts, each list in the order it arose.
      {"copies before cuts",
       {{"0", "x - 1.csv", 2, 0}, {"1", "x.csv", 2, 0}, {"2", "x.csv", 2, 1}},
       {"1"},
       {{"2", "another copy of x.csv"}, {"0", kCut}}},
      {"files of one name in different folders are copies",
       {{"/a/East/sites.csv", "sites.csv", 2, 1}, {"/a/West/sites.csv", "sites.csv", 2, 1}},
       {"/a/East/sites.csv"},
       {{"/a/West/sites.csv", "another copy of sites.csv"}}},
  };
  for (const auto& c : cases) {
    const ListCopies copies = describe_list_copy(c.candidates);
    // Both vectors are compared in order, so these checks pin the sequence as well as the
    // contents.
    EXPECT_EQ(copies.kept, c.kept) << c.what;
    EXPECT_EQ(copies.dropped, c.dropped) << c.what;
  }
}

}  // namespace
}  // namespace zarvo::cell_site_db
