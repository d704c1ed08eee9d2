/*
 * Tests the search for a list's cells from its small helpers up to whole searches over real files
 * and zips in a fresh folder. The expected placement hashes are computed by the same functions the
 * search uses, from rows shaped like those written to the files. Finder bundles the folder,
 * database and cancel flag of one search and records its progress reports and handed-back
 * placeholders. The tests read the order in which files were opened from those reports.
 */
#include "cellular/cell_site_db/intake/find_list_cells.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::write_file;
using testing::open_test_db;
using testing::write_zip;

// Must name the same columns in the same order as header_line, or the hashes from hash_at would
// not belong to the rows in the files.
const std::vector<std::string> kHeader{"Latitude", "Longitude", "CellID", "Tech"};
std::string header_line() { return "Latitude,Longitude,CellID,Tech\n"; }
// The longitude and technology are fixed, so the latitude alone sets two rows of one cell apart.
std::string row_line(double lat, int cell) { return fmt::format("{},-75.1,{},LTE\n", lat, cell); }

// The hash the list holds for the cell at that latitude.
std::int64_t hash_at(double lat, int cell) {
  // Builds the row that row_line writes and reads it for "att", the carrier Finder::find passes
  // too.
  const auto row = cell_from_list_row(recognise_list_header(kHeader),
                                      {fmt::format("{}", lat), "-75.1", std::to_string(cell), "LTE"}, "att");
  EXPECT_TRUE(row);
  return row ? stored_hash(placement_hash(row->site)) : 0;
}

TEST(NameWords, KeepsLetterPiecesOfThreeOrMore) {
  // "2024" has no letter, while "v2" and "ab" are too short. The hyphen and underscore separate
  // just as the space does.
  EXPECT_EQ(name_words("ATT_West-Sites 2024 v2 ab.CSV"), (NameWords{"att", "csv", "sites", "west"}));
  EXPECT_EQ(name_words(""), NameWords{});
  EXPECT_EQ(name_words("a1b2c 12345"), (NameWords{"a1b2c"}));
}

TEST(EntryReadingOrder, DistinctiveWordsOfEarlierFindsComeFirstAndEachPathStaysTogether) {
  const std::vector<ListFileEntry> entries{{.path = "Notes_Sites.csv"},
                                           {.path = "ATT_West_Sites_2.csv"},
                                           {.path = "lists.zip", .member = "a_sites.csv"},
                                           {.path = "lists.zip", .member = "west_sites.csv"}};
  // "sites" is in every name and counts for nothing, however often it was met.
  const WordCounts counts{{"att", 2}, {"west", 2}, {"sites", 50}, {"csv", 2}};
  // "csv" is common to the four names as well, so only "att" and "west" score: 0 for the notes, 4
  // for position 1, 0 and 2 for the zip's members. The zip ranks by its best, 2, and so comes
  // before the notes, with its better member first.
  EXPECT_EQ(entry_reading_order(entries, counts), (std::vector<std::size_t>{1, 3, 2, 0}));
  // Without counts: the stored order, grouped by path.
  const std::vector<ListFileEntry> mixed{
      {.path = "a.zip", .member = "1.csv"}, {.path = "b.csv"}, {.path = "a.zip", .member = "2.csv"}};
  // With scores of 0 throughout, the first position of each path decides: "a.zip" has 0 and
  // "b.csv" has 1, so position 2 moves up beside position 0.
  EXPECT_EQ(entry_reading_order(mixed, {}), (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_EQ(entry_reading_order({}, counts), std::vector<std::size_t>{});
}

TEST(ResolveListFile, ReadsTheCopyFirstAndComparesTheStoredSize) {
  const fs::path folder = fresh_dir("resolve_list_file");
  fs::create_directories(folder / "originals" / "att" / "june");
  write_file(folder / "originals" / "att" / "june" / "sites.csv", "12345");
  write_file(folder / "given.csv", "123");
  const std::string given = (folder / "given.csv").string();
  const std::string copy_file = (folder / "originals" / "att" / "june" / "sites.csv").string();
  const std::string added_before =
      "sites.csv was added before Zarvo kept the row each cell came from, and the database keeps only file names, "
      "not where they are. Add the list again to fill in its rows.";
  // `want` holds either the path to be read or the exact problem text.
  struct Case {
    std::string path, copy;
    std::int64_t size;
    std::expected<std::string, std::string> want;
  };
  // The copy holds 5 bytes and given.csv holds 3. Sizes 0 and -1 switch the comparison off, while
  // 4 against 5 is refused. A missing copy falls back to the stored path, which helps only where
  // that path is absolute.
  const std::vector<Case> cases{
      {"sites.csv", "originals/att/june/sites.csv", 5, copy_file},
      {"sites.csv", "originals\\att\\june\\sites.csv", 0, copy_file},
      {"C:\\lists\\sites.csv", copy_file, -1, copy_file},
      {"sites.csv", "originals/att/june/sites.csv", 4,
       std::unexpected("sites.csv is not the file the list was read from (it is another size now)")},
      {"sites.csv", "", 5, std::unexpected(added_before)},
      {"C:\\lists\\sites.csv", "", 5, std::unexpected(added_before)},
      {"sites.csv", "originals/att/gone.csv", 5, std::unexpected(added_before)},
      {given, "originals/att/gone.csv", 3, given},
      {given, "", 0, given},
      {(folder / "sites.csv").string(), "", 5,
       std::unexpected("sites.csv is not where the list was read from any more")},
  };
  for (const Case& c : cases) {
    auto got = resolve_list_file(folder.string(), c.path, c.copy, c.size);
    SCOPED_TRACE(c.path + " | " + c.copy);
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->file, *c.want);
      EXPECT_FALSE(got->online_only);
    } else {
      EXPECT_EQ(got, std::unexpected(c.want.error()));
    }
  }
  // The callback calls any file a placeholder, which shows that its answer reaches the result
  // unchanged.
  const auto placeholder = resolve_list_file(folder.string(), given, "", 3, [](const fs::path&) { return true; });
  EXPECT_EQ(placeholder, (CheckedListFile{.file = given, .online_only = true}));
}

// The order of the members matters: `db` is opened in `folder`, so `folder` has to be initialised
// first.
struct Finder {
  fs::path folder;
  sql::Connection db;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;
  std::vector<std::string> handed_back;
  // Runs inside the search after each report is recorded, so a test can change state midway, such
  // as setting `cancel`.
  std::function<void(const StageProgress&)> also;
  bool online_only = false;

  explicit Finder(const std::string& name) : folder(fresh_dir(name)), db(open_test_db(folder)) {
    // The search starts by querying this table, so it has to exist even when a test puts nothing
    // in it.
    exec(db, kCellSourcesTable);
  }
  Outcome<CellsInFiles> find(const std::vector<ListFileEntry>& entries, const CellsToFind& cells) {
    return find_cells_in_list_files(
        db, folder.string(), "att", "June", entries, cells, cancel,
        [&](const StageProgress& p) {
          reports.push_back(p);
          if (also) also(p);
        },
        {.online_only = [this](const fs::path&) { return online_only; },
         .make_online_only = [this](const std::string& path) { handed_back.push_back(path); }});
  }
  // A report with 0 rows is the one sent just before a file is read. Those from within a file
  // carry a positive row count and are left out.
  std::vector<std::string> files_read() {
    std::vector<std::string> files;
    for (const auto& p : reports)
      if (p.rows == 0) files.push_back(p.file);
    return files;
  }
};

TEST(FindCellsInListFiles, TakesOnlyTheSoughtPlacementAndStopsOnceAllAreFound) {
  Finder f("find_cells_placement");
  const std::string first = (f.folder / "a.csv").string();
  // Row 1 is a note and row 2 the header. Row 3 has cell 5100 at the wrong latitude, row 4 is
  // blank, and rows 5 and 6 match. The search is complete at row 6, before the malformed last row.
  write_file(first, "notes\n" + header_line() + row_line(40.5, 5100) + ",,,\n" + row_line(40.1, 5100) +
                        row_line(40.2, 5200) + "bad,row,,\n");
  const std::string second = (f.folder / "b.csv").string();
  write_file(second, header_line() + row_line(40.3, 5300));
  const std::vector<ListFileEntry> entries{{.path = first}, {.path = second}};

  auto found = f.find(entries, {{"5100", hash_at(40.1, 5100)}, {"5200", hash_at(40.2, 5200)}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->found, (FoundInFiles{{"5100", {.sheet = "", .entry = 0, .row = 5}},
                                        {"5200", {.sheet = "", .entry = 0, .row = 6}}}));
  EXPECT_TRUE(found->problems.empty());
  EXPECT_FALSE(found->cancelled);
  // The second file is never opened.
  EXPECT_EQ(f.files_read(), std::vector<std::string>{"a.csv"});
  EXPECT_EQ(f.reports.at(0).stage, kFindingCellsStage);
  EXPECT_EQ(f.reports.at(0).list, "June");

  Finder none("find_cells_nothing");
  // With no entries there is nothing to report, and a cell left unfound is not a problem in
  // itself.
  auto empty = none.find({}, {{"5100", 1}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->found.empty() && empty->problems.empty() && none.reports.empty());
}

TEST(FindCellsInListFiles, ReadsFirstTheFilesNamedLikeThoseWhereTheCarriersCellsWereFound) {
  Finder f("find_cells_words");
  // Only the "att" source may count, giving 4 to the west file and 0 to the notes. If the two
  // "tmobile" rows counted too, "notes" would stand at 4, and the tie would put the notes first by
  // position.
  exec(f.db,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
       "(1, 'att', '2026-05', 'month', 'May', 'a', 'f1'), (2, 'tmobile', '2026-05', 'month', 'May', 'a', 'f2');"
       "INSERT INTO cell_sources VALUES (1, '1', 'ATT_West_Sites.csv', '', '', 1), "
       "(2, '2', 'Notes_Sites.csv', '', '', 1), (2, '3', 'Notes_Sites.csv', '', '', 1);");
  const std::string notes = (f.folder / "Notes_Sites.csv").string();
  const std::string west = (f.folder / "ATT_West_Sites_2.csv").string();
  write_file(notes, header_line() + row_line(40.1, 5100));
  write_file(west, header_line() + row_line(40.2, 5200));
  auto found =
      f.find({{.path = notes}, {.path = west}}, {{"5100", hash_at(40.1, 5100)}, {"5200", hash_at(40.2, 5200)}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(f.files_read(), (std::vector<std::string>{"ATT_West_Sites_2.csv", "Notes_Sites.csv"}));
  EXPECT_EQ(found->found.size(), 2u);
}

TEST(FindCellsInListFiles, ChecksEachPathOnceAndHandsPlaceholdersBackWhenLeavingThem) {
  Finder f("find_cells_paths");
  f.online_only = true;
  const fs::path zip = f.folder / "lists.zip";
  write_zip(zip,
            {{"north.csv", header_line() + row_line(40.1, 5100)}, {"south.csv", header_line() + row_line(40.2, 5200)}});
  const std::string plain = (f.folder / "c.csv").string();
  write_file(plain, header_line() + row_line(40.3, 5300));
  const std::vector<ListFileEntry> entries{
      {.path = "gone.zip", .member = "x.csv"},       {.path = "gone.zip", .member = "y.csv"},
      {.path = zip.string(), .member = "north.csv"}, {.path = zip.string(), .member = "missing.csv"},
      {.path = zip.string(), .member = "south.csv"}, {.path = plain}};
  // Cell "9" is in none of the files, which keeps the search going to the last entry. Cell 5100 of
  // north.csv is not sought and so is not in the answer.
  auto found = f.find(entries, {{"5200", hash_at(40.2, 5200)}, {"5300", hash_at(40.3, 5300)}, {"9", 1}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->found.size(), 2u);
  EXPECT_EQ(found->found.at("5200").entry, 4u);
  EXPECT_EQ(found->found.at("5300").entry, 5u);
  // The two entries of gone.zip share one problem, while the missing member gets its own and does
  // not keep south.csv from being read.
  ASSERT_EQ(found->problems.size(), 2u);
  EXPECT_EQ(found->problems[0],
            "gone.zip was added before Zarvo kept the row each cell came from, and the database keeps only file names, "
            "not where they are. Add the list again to fill in its rows.");
  EXPECT_TRUE(found->problems[1].starts_with("lists.zip > missing.csv: ")) << found->problems[1];
  EXPECT_EQ(f.files_read(), (std::vector<std::string>{"lists.zip > north.csv", "lists.zip > missing.csv",
                                                      "lists.zip > south.csv", "c.csv"}));
  // The zip is handed back once, after its three entries, and the plain file at the end of the
  // search. gone.zip failed its check and is not handed back.
  EXPECT_EQ(f.handed_back, (std::vector<std::string>{zip.string(), plain}));
}

TEST(FindCellsInListFiles, ACancelStopsAtTheNextTenThousandthRowAndKeepsWhatWasFound) {
  Finder f("find_cells_cancel");
  std::string text = header_line() + row_line(40.1, 5100);
  // Odd steps add a blank line and even ones a row of a cell that is not sought.
  for (int i = 0; i < 25'000; ++i) text += (i % 2 ? "\n" : row_line(41.0, 7000 + i));
  text += row_line(40.2, 5200);
  const std::string file = (f.folder / "big.csv").string();
  write_file(file, text);
  // The flag is set by the report that opens the file, after the search's own check between files
  // has passed, so only the sink can notice it.
  f.also = [&](const StageProgress& p) {
    if (p.rows == 0) f.cancel = true;
  };
  auto found = f.find({{.path = file}}, {{"5100", hash_at(40.1, 5100)}, {"5200", hash_at(40.2, 5200)}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->cancelled);
  // Cell 5100 is in the first row below the header, well before the stop; cell 5200 is in the last
  // and is not reached.
  EXPECT_EQ(found->found.size(), 1u);
  EXPECT_TRUE(found->found.contains("5100"));
  // Blank rows count toward the ten thousand: the stop comes with no report of rows.
  EXPECT_EQ(f.reports.size(), 1u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
