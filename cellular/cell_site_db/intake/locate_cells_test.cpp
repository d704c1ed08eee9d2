/*
 * Runs locate_list_cells and the job around it against real databases and small CSV files. Locator
 * adds a list, and can take its provenance away so that the files have to be read again. The tests
 * then delete files, change rows or set the cancel flag between calls, to show which source an
 * answer came from. The flag and the list of reports are shared by all calls on one Locator, so
 * tests reset them where an earlier step would show through.
 */
#include "cellular/cell_site_db/intake/locate_cells.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/intake_jobs.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using stores::testing::write_file;
using testing::open_test_db;

// The first cell twice at other places; the list keeps the first.
std::string list_text(int first) {
  // For 5100 the cells are 5100, 5101 and 5100 again, on rows 2, 3 and 4 with the header as row 1.
  // The tests therefore expect 5100 at row 2 and 5101 at row 3.
  return fmt::format("Latitude,Longitude,CellID,Tech\n40.1,-75.1,{0},LTE\n40.2,-75.2,{1},LTE\n40.3,-75.3,{0},LTE\n",
                     first, first + 1);
}

// `folder` is declared before `db` because members are built in that order and the database is
// opened inside it. `report` captures `this`, so a Locator must stay where it was made.
struct Locator {
  fs::path folder;
  sql::Connection db;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;
  StageReporter report = [this](const StageProgress& p) { reports.push_back(p); };

  explicit Locator(const std::string& name) : folder(fresh_dir(name)), db(open_test_db(folder)) {}

  // Adds a one-file list; with `copy` its file is kept in the database
  // folder, its provenance then taken away as from a list added before it
  // was kept, and the given file deleted.
  std::int64_t add(const std::string& name, int first, bool copy = false) {
    fs::create_directories(folder / "given");
    write_file(folder / "given" / name, list_text(first));
    const ListSpec spec{.carrier = "att",
                        .as_of = fmt::format("2026-{:02}", first % 12 + 1),
                        .label = name,
                        .source = "",
                        .files = {(folder / "given" / name).string()},
                        .copy_originals = copy};
    auto added = add_cell_site_list(db, folder.string(), spec, cancel, report);
    EXPECT_TRUE(added) << added.error();
    // A fatal assertion cannot be used in a function that returns a value, so a failed add is
    // noted above and gives 0.
    if (!added) return 0;
    if (copy) exec(db, fmt::format("DELETE FROM row_lists WHERE list_id = {}", added->id));
    fs::remove(folder / "given" / name);
    // Adding reports through the same list, and those entries would spoil the counts taken after a
    // locate.
    reports.clear();
    return added->id;
  }
  Outcome<CellSourcesResult> locate(std::int64_t id, std::vector<std::string> cells) {
    return locate_list_cells(db, id, cells, cancel, report);
  }
  std::string sha(std::int64_t id) {
    // Gives a single digest because each list made here has one file.
    return rows(db, fmt::format("SELECT sha256 FROM list_files WHERE list_id = {}", id));
  }
};

TEST(LocateListCells, AListWithProvenanceIsAnsweredWithoutItsFiles) {
  Locator l("locate_provenance");
  const std::int64_t id = l.add("june.csv", 5100);
  // Set after the add, which takes the same flag. The answer must still be complete and not
  // cancelled, since provenance needs no reading.
  l.cancel = true;
  // 5101 is asked for twice and out of order, and must come back once, after 5100.
  auto got = l.locate(id, {"5101", "9999", "5100", "5101"});
  ASSERT_TRUE(got) << got.error();
  const std::string sha = l.sha(id);
  EXPECT_EQ(*got,
            (CellSourcesResult{.list_id = id,
                               .found = {{"5100", "june.csv", "", sha, "", 2}, {"5101", "june.csv", "", sha, "", 3}},
                               .missing = {"9999"},
                               .problems = {},
                               .cancelled = false}));
  EXPECT_TRUE(l.reports.empty());

  // A row not yet packed is read before the blocks.
  exec(l.db, fmt::format("INSERT INTO cell_rows(list_id, cell, detail, source, row) SELECT {}, '5100', 0, id, 9 "
                         "FROM row_sources LIMIT 1",
                         id));
  auto unpacked = l.locate(id, {"5100"});
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(unpacked->found.at(0).row, 9u);

  EXPECT_EQ(l.locate(id + 40, {"5100"}),
            std::unexpected(fmt::format("List {} is not in the cell site database.", id + 40)));
}

TEST(LocateListCells, AnOlderListIsReadAgainOnceAndAnsweredFromWhatWasKept) {
  Locator l("locate_reading");
  const std::int64_t id = l.add("june.csv", 5100, true);
  const std::int64_t gone = l.add("may.csv", 5300, true);
  // Made by hand because a row is planted in it before the first locate would create it.
  exec(l.db, kCellSourcesTable);
  exec(l.db, fmt::format("INSERT INTO cell_sources VALUES ({}, '1', 'x.csv', '', '', 1)", gone));
  // The count of 1 is the folder itself: the given files are already gone, so only the copies can
  // be read.
  ASSERT_EQ(fs::remove_all(l.folder / "given"), 1u);

  auto first = l.locate(id, {"5101", "5100", "4242"});
  ASSERT_TRUE(first) << first.error();
  const std::string sha = l.sha(id);
  const CellSourcesResult want{.list_id = id,
                               .found = {{"5100", "june.csv", "", sha, "", 2}, {"5101", "june.csv", "", sha, "", 3}},
                               .missing = {"4242"},
                               .problems = {},
                               .cancelled = false};
  EXPECT_EQ(*first, want);
  // One report for the one file read; the second call below must give none.
  ASSERT_EQ(l.reports.size(), 1u);
  EXPECT_EQ(l.reports[0].file, "june.csv");
  // The planted row survives this call because its list is still there.
  EXPECT_EQ(
      rows(l.db, "SELECT group_concat(list_id || ':' || cell || ':' || path || ':' || row, ' ') FROM cell_sources"),
      fmt::format("{0}:5100:june.csv:2 {0}:5101:june.csv:3 {1}:1:x.csv:1", id, gone));

  // The copy deleted: the kept answers serve, and a removed list's go.
  fs::remove_all(l.folder / "originals");
  exec(l.db, fmt::format("DELETE FROM lists WHERE id = {}", gone));
  l.reports.clear();
  auto second = l.locate(id, {"5100", "5101", "4242"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, want);
  EXPECT_TRUE(l.reports.empty());
  // The two answers of the first list remain; the planted row went with its list.
  EXPECT_EQ(rows(l.db, "SELECT count(*) FROM cell_sources"), "2");

  // A kept answer naming no file of the list has no digest.
  exec(l.db, "UPDATE cell_sources SET path = 'other.csv' WHERE cell = '5100'");
  auto renamed = l.locate(id, {"5100"});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->found.at(0), (CellSource{"5100", "other.csv", "", "", "", 2}));
}

TEST(LocateListCells, ACellTheFilesDoNotGiveIsMissingAndAProblemIsNamed) {
  Locator l("locate_problems");
  const std::int64_t id = l.add("june.csv", 5100, true);
  // The list holds the cell, but at a placement no row of the file has.
  exec(l.db, "UPDATE cells SET h = h + 1 WHERE cell = '5101'");
  auto got = l.locate(id, {"5101"});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->missing, std::vector<std::string>{"5101"});
  EXPECT_TRUE(got->found.empty());

  // 5100 was not asked for before, so no kept answer can stand in for the deleted copy. The call
  // still succeeds, with the cell missing and the reason in `problems`.
  fs::remove_all(l.folder / "originals");
  auto without = l.locate(id, {"5100"});
  ASSERT_TRUE(without);
  EXPECT_EQ(without->problems,
            std::vector<std::string>{"june.csv was added before Zarvo kept the row each cell came from, and the "
                                     "database keeps only file names, not where they are. Add the list again to fill "
                                     "in its rows."});
  EXPECT_EQ(without->missing, std::vector<std::string>{"5100"});
}

// Builds the job's input around a Locator. The function given for each list calls `on_list` with
// the list's index before handing out the reporter, which lets a test act just as that list
// begins. The Locator is held by reference and must outlive the work.
JobWork locate_work(Locator& l, const StageReporter& unused, std::function<void(std::uint64_t)> on_list) {
  return JobWork{&l.db,
                 l.cancel,
                 unused,
                 [&l, on_list](std::uint64_t index, std::uint64_t) -> StageReporter {
                   on_list(index);
                   return l.report;
                 },
                 {}};
}

TEST(LocateJob, StopsAfterACancelledListAndFailsWholeOnAnUnknownList) {
  Locator l("locate_job");
  const std::int64_t a = l.add("a.csv", 5100, true);
  const std::int64_t b = l.add("b.csv", 5300, true);
  const std::int64_t c = l.add("c.csv", 5500, true);
  const StageReporter unused = [](const StageProgress&) {};
  // The cancel comes while the second list is worked on.
  const JobWork work = locate_work(l, unused, [&](std::uint64_t index) {
    // Index 1 is the second list, so the first is finished before the flag is set.
    if (index == 1) l.cancel = true;
  });
  auto results = run_locate_job(work, {{a, {"5100"}}, {b, {"5300"}}, {c, {"5500"}}});
  ASSERT_TRUE(results) << results.error();
  // The cancelled list still has its result, while the third is not begun and has none.
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0]["cancelled"], false);
  EXPECT_EQ((*results)[0]["found"][0]["cell"], "5100");
  EXPECT_EQ((*results)[1]["cancelled"], true);
  EXPECT_EQ((*results)[1]["found"], json::array());
  // 5300 is held by the list but was not reached, so it is neither found nor missing.
  EXPECT_EQ((*results)[1]["missing"], json::array());

  // The flag is still set from the first run and would stop this one too.
  l.cancel = false;
  const JobWork plain = locate_work(l, unused, [](std::uint64_t) {});
  // The first list can be answered, but the unknown second one makes the whole job an error
  // without partial results.
  EXPECT_EQ(run_locate_job(plain, {{a, {"5100"}}, {c + 9, {}}}),
            std::unexpected(fmt::format("List {} is not in the cell site database.", c + 9)));
}

}  // namespace
}  // namespace zarvo::cell_site_db
