/*
 * Writes small lists into a fresh folder for each case, inspects them, and checks both the
 * resulting summary and which files were opened on the way. Inspector wraps the real file reader
 * to note each opening and to raise the cancel flag at a chosen moment. One test drives
 * InspectRowSink by hand instead, to reach the order of headers, rows and restarts directly.
 */
#include "cellular/cell_site_db/intake/inspect_lists.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::fresh_dir;

// A list of `rows` cells numbered from 1,000,000 + `first`, each row with the code when
// one is given and the list date when one is given.
std::string inspected_list(int first, int rows, std::string_view code = "", std::string_view list_date = "") {
  // This line is 41 characters long with its line break. Tests that join two lists cut the second
  // header off with substr(41), so the number must follow any change made here.
  std::string text = "Latitude,Longitude,CellID,ECGI,List Date\n";
  // With the code 310410 and `first` 1, the first row holds the cell id 1000001 and the ECGI
  // 310410-01000001. Ranges that do not overlap therefore give distinct cells.
  for (int n = 0; n < rows; ++n)
    text += fmt::format("40.1,-75.1,{},{},{}\n", 1'000'000 + first + n,
                        code.empty() ? "" : fmt::format("{}-{:08X}", code, 0x1000000 + first + n), list_date);
  return text;
}

// Inspects through read_list_file, keeping the names of the files it opened
// and setting the cancel flag while the file numbered `cancel_during` (from 1)
// is read.
struct Inspector {
  fs::path folder;
  std::atomic<bool> cancel{false};
  std::vector<std::string> opened;
  std::vector<StageProgress> reports;
  // Zero never cancels, because the count it is compared with is at least one by then.
  std::size_t cancel_during = 0;

  explicit Inspector(const std::string& name) : folder(fresh_dir(name)) {}

  std::string file(const std::string& name, const std::string& content) {
    stores::testing::write_file(folder / name, content);
    return (folder / name).string();
  }

  std::expected<ListInspection, std::string> inspect(const std::vector<std::string>& paths) {
    return inspect_list_files(
        paths, cancel, [&](const StageProgress& progress) { reports.push_back(progress); },
        [&](const ListFileRef& file, ListRowSink& sink) {
          // A zip member carries the path of its zip, so this notes the zip's name and not the
          // member's.
          opened.push_back(fs::path(file.path).filename().string());
          // The flag goes up before this file is read, but the reader is not given the flag, so
          // the file is still read in full.
          if (opened.size() == cancel_during) cancel = true;
          return read_list_file(file, sink);
        });
  }
};

// January names four of the seven files, February two and March one, which gives the date and its
// count of 4. Each file adds three cells of its own: two files opened give 6 cells, five give 15.
// The uncoded run has cells but no network code, so it keeps to the higher limit.
TEST(InspectListFiles, TwoFilesAreReadOnceCodesAndCellsWereSeenFiveOtherwiseAndEveryNameIsDated) {
  for (const bool coded : {true, false}) {
    Inspector in(coded ? "inspect-coded" : "inspect-uncoded");
    std::vector<std::string> paths;
    const char* months[] = {"2024-01", "2024-02", "2024-01", "2024-01", "2024-02", "2024-01", "2024-03"};
    for (int n = 0; n < 7; ++n)
      paths.push_back(in.file(fmt::format("{}_{}.csv", char('a' + n), months[n]),
                              inspected_list(n * 10, 3, coded ? "310410" : "")));
    const auto found = in.inspect(paths);
    ASSERT_TRUE(found) << found.error();
    const std::vector<std::string> all = {"a_2024-01.csv", "b_2024-02.csv", "c_2024-01.csv", "d_2024-01.csv",
                                          "e_2024-02.csv", "f_2024-01.csv", "g_2024-03.csv"};
    EXPECT_EQ(in.opened, std::vector<std::string>(all.begin(), all.begin() + (coded ? 2 : 5))) << coded;
    EXPECT_EQ(*found, (ListInspection{.carrier = coded ? "att" : "",
                                      .cells = coded ? 6u : 15u,
                                      .date = "2024-01",
                                      .files = 7,
                                      .named_files = 7,
                                      .date_files = 4}));
  }
}

// The bad row stands behind 50,000 good ones. A skipped count of zero shows that the reading ended
// before reaching it.
TEST(InspectListFiles, AFileCountsItsFirstTwentyThousandRows) {
  Inspector in("inspect-long");
  const auto found = in.inspect({in.file("long.csv", inspected_list(1, 50'000) + "bad,row,,,\n")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->cells, 20'000u);
  EXPECT_EQ(found->skipped, 0u);
}

// Ninety rows against ten decide both the code and the date, and the two junk rows at the end are
// the skipped ones. The file name holds no date, so the date falls back to the one from the rows,
// and the counts of dated names stay zero.
TEST(InspectListFiles, TheMostFrequentCodeAndListDateWin) {
  Inspector in("inspect-tallies");
  const auto found = in.inspect(
      {in.file("sites.csv", inspected_list(1, 90, "310410", "1/15/2024") +
                                inspected_list(1000, 10, "311480", "2/1/2024").substr(41) + "x,y,z,,\n,,,,\n")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(
      *found,
      (ListInspection{
          .carrier = "att", .cells = 100, .skipped = 2, .date = "2024-01-15", .list_date = "2024-01-15", .files = 1}));

  // The carrier comes from the commonest code alone, even when a rarer code is known.
  const auto unknown = in.inspect(
      {in.file("unknown.csv", inspected_list(1, 9, "999999") + inspected_list(100, 1, "310410").substr(41))});
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->carrier, "");
}

// The loose Sites.csv is first the original of its own copy and is then itself set aside for the
// Sites.txt inside the zip. The zip's two members are what is kept: two cells from one and one
// from the other make three.
TEST(InspectListFiles, CopiesAreSetAsideAndZipMembersNameTheirZip) {
  Inspector in("inspect-copies");
  const std::string first = in.file("Sites.csv", inspected_list(1, 2));
  const std::string copy = in.file("Sites (2).csv", inspected_list(1, 2));
  const fs::path zip = in.folder / "more.zip";
  testing::write_zip(zip, {{"Sites.txt", inspected_list(1, 2)}, {"East 2024-05.csv", inspected_list(5, 1)}});
  const auto found = in.inspect({first, copy, zip.string()});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->files, 2u);
  EXPECT_EQ(found->files_skipped,
            (std::vector<Skipped>{{copy, "another copy of Sites.csv"}, {first, "another copy of Sites.txt"}}));
  EXPECT_EQ(in.opened, (std::vector<std::string>{"more.zip", "more.zip"}));
  EXPECT_EQ(found->date, "2024-05");
  // The JSON object sorts its keys, so the text is in alphabetical order and not in the order
  // to_json lists them.
  EXPECT_EQ(to_json(*found).dump(),
            R"({"carrier":"","cells":3,"date":"2024-05","date_files":1,"files":2,"files_skipped":[)"
            R"({"path":")" +
                copy + R"(","reason":"another copy of Sites.csv"},{"path":")" + first +
                R"(","reason":"another copy of Sites.txt"}],"list_date":"","named_files":1,"skipped":0})");
  std::vector<std::string> opening;
  for (const StageProgress& report : in.reports) opening.push_back(report.stage + " " + report.file);
  // The first three reports come from expanding the given paths, the last two from the files
  // actually read. A member is reported by its own name, and the files set aside are not reported
  // a second time.
  EXPECT_EQ(opening, (std::vector<std::string>{"Opening Sites.csv", "Opening Sites (2).csv", "Opening more.zip",
                                               "Opening Sites.txt", "Opening East 2024-05.csv"}));
}

// These lists hold no codes, so all five files would be read if nothing stopped the inspection.
// The flag rises during the second reading and is noticed before the third. In the second case no
// check follows the only file, so its result is returned although the flag is set.
TEST(InspectListFiles, CancellingStopsBeforeTheNextFileButNotAfterTheLast) {
  Inspector in("inspect-cancel");
  std::vector<std::string> paths;
  for (int n = 0; n < 5; ++n) paths.push_back(in.file(fmt::format("part{}.csv", n), inspected_list(n * 10, 2)));
  in.cancel_during = 2;
  const auto cancelled = in.inspect(paths);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Canceled.");
  EXPECT_EQ(in.opened.size(), 2u);

  Inspector last("inspect-cancel-last");
  last.cancel_during = 1;
  const auto whole = last.inspect({last.file("only.csv", inspected_list(1, 2))});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->cells, 2u);
}

TEST(InspectListFiles, TheSinkTakesEachSheetsHeaderAndAReadingAgainCountsOnce) {
  InspectRowSink sink;
  sink.start_file();
  EXPECT_TRUE(sink.accept_row({"40", "-75", "2000001"}));  // before any header: not counted
  ASSERT_TRUE(sink.accept_header({"Latitude", "Longitude", "CellID"}));
  ASSERT_TRUE(sink.accept_row({"40", "-75", "2000001"}));
  // An IMSI column marks call records. The refusal leaves the first sheet's header in force.
  ASSERT_FALSE(sink.accept_header({"IMSI", "Latitude", "Longitude", "CellID"}));
  ASSERT_TRUE(sink.accept_header({"CellID", "Latitude", "Longitude"}));  // a second sheet
  // The id now stands in the first column, so it is found only if the second header has replaced
  // the first.
  ASSERT_TRUE(sink.accept_row({"2000002", "40", "-75"}));
  EXPECT_EQ(sink.cells(), (std::unordered_set<std::string>{"2000001", "2000002"}));
  sink.start_file();
  ASSERT_TRUE(sink.accept_header({"Latitude", "Longitude", "CellID"}));
  ASSERT_TRUE(sink.accept_row({"40", "-75", "2000003"}));
  ASSERT_TRUE(sink.accept_row({"40", "-75", ""}));
  // This takes back the cell 2000003 and the row without an id, both from the second file. The two
  // cells of the first file were in the snapshot and stay.
  sink.restart_file();
  EXPECT_TRUE(sink.accept_row({"40", "-75", "2000004"}));  // the header went with the first try
  EXPECT_EQ(sink.cells().size(), 2u);
  EXPECT_EQ(sink.skipped(), 0u);
}

TEST(InspectListFiles, AFileThatCannotBeOpenedFailsTheInspection) {
  Inspector in("inspect-missing");
  const std::string missing = (in.folder / "missing.csv").string();
  const auto found = in.inspect({missing});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), could_not_open_message(missing, "No such file or directory (os error 2)"));
  // No paths at all is a success, with every field at its default.
  const auto none = in.inspect({});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, ListInspection{});
}

}  // namespace
}  // namespace zarvo::cell_site_db
