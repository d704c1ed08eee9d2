/*
 * Runs whole adds of small lists against a database in a fresh folder and compares the stored
 * tables, the result and the progress reports with values worked out by hand. Most cases go
 * through Adder, which owns the folder, the connection, the cancel flag and the reports, and
 * spec_of, which fills in a request; the SQL then reads back what the add left. Later tests call
 * the parts underneath directly: the header checks, the row store that takes one file's rows, and
 * the hashing and folder naming. Expected hashes are computed again here from the bytes and the
 * joining rule, so a change in either rule breaks the tests.
 */
#include "cellular/cell_site_db/intake/add_list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cellular/cell_site_db/intake/list_fingerprints.hpp"
#include "cellular/cell_site_db/intake/list_row_store.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "cellular/cell_site_db/row_blocks.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/spreadsheet/test_workbooks.hpp"
#include "platform/time/date_text.hpp"
#include "platform/zip/test_fixtures.hpp"
#include "platform/zip/writer.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using stores::testing::write_file;
using testing::open_test_db;
using testing::snapshot;
using testing::write_zip;

// Gives the expected digests as hex text, both for a file's bytes and for the joined lines a
// list's fingerprint is made from.
std::string sha256_hex(std::string_view bytes) {
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  digest.update(bytes);
  return crypto::hex_text(digest.finish());
}

// A list with a line before its header, a blank row, one cell given twice
// at another place (the second time twice alike) and a row without a cell.
const std::string kList =
    "Cell list for June\n"
    "Latitude,Longitude,CellID,Tech,Market\n"
    "40.1,-75.1,5100,LTE,North\n"
    ",,,,\n"
    "40.2,-75.2,5100,LTE,South\n"
    "40.2,-75.2,5100,LTE,South\n"
    "bad,row,,,\n"
    "40.3,-75.3,5200,LTE,North\n";
// The column names as detail_layouts stores them, a JSON array in file order. A stored row's
// values are an array in the same order.
const std::string kNamedLayout = R"(["Latitude","Longitude","CellID","Tech","Market"])";

// One database and what an add needs around it. The folder is declared before the connection
// because members are initialised in that order and the connection is opened from the folder.
struct Adder {
  fs::path folder;
  sql::Connection db;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;

  explicit Adder(const std::string& name) : folder(fresh_dir(name)), db(open_test_db(folder)) {}

  // Puts input files under "given", apart from what the add itself writes in the database folder.
  // The name may hold folders, so the parent is made first.
  fs::path file(const std::string& name, std::string_view content) {
    fs::create_directories((folder / "given" / name).parent_path());
    write_file(folder / "given" / name, content);
    return folder / "given" / name;
  }

  // Reports gather over every add made with the same Adder. The extra callback runs inside the
  // add, after the report is recorded, which lets a test set the cancel flag at a chosen point of
  // the reading.
  Outcome<ListAddResult> add(ListSpec spec, const std::function<void(const StageProgress&)>& also = {}) {
    return add_cell_site_list(db, folder.string(), spec, cancel, [&](const StageProgress& p) {
      reports.push_back(p);
      if (also) also(p);
    });
  }
};

// The label has spaces around it and the source is a full path on purpose: the stored list is
// expected to hold "June" and "list.zip", so trimming and cutting to the file name are tested by
// each add that reads them back.
ListSpec spec_of(std::vector<fs::path> paths, std::string carrier = "att", std::string as_of = "2026-06") {
  ListSpec spec{
      .carrier = std::move(carrier), .as_of = std::move(as_of), .label = " June ", .source = "/drop/list.zip"};
  for (const auto& path : paths) spec.files.push_back(path.string());
  return spec;
}

TEST(AddCellSiteList, StoresPlacesOtherColumnsAndWhereEachRowCameFrom) {
  Adder a("add-stores");
  const fs::path path = a.file("june.csv", kList);
  const auto added = a.add(spec_of({path}));
  ASSERT_TRUE(added) << added.error();
  // Cell 5100 listed again at another place keeps its first, and the result says so.
  const std::string moved = "1 cell is listed again at another place; the first place of each is kept (5100).";
  // Six rows are those after the header: four with a cell, the blank one and the bad one. Just the
  // bad one counts as skipped. Cell 5100 stands at another place on two rows but counts as one
  // moved cell, because cells are counted and not rows.
  EXPECT_EQ(to_json(*added), json::parse(fmt::format(R"({{"id": 1, "already": false, "cancelled": false, "rows": 6,
    "cells": 2, "skipped_rows": 1, "moved_cells": 1, "moved_cells_named": ["5100"], "new_places": 2, "list_date": "",
    "date_differs": false, "note": "{}", "files_skipped": []}})",
                                                     moved)));

  // A plain file has no member, so its line in the fingerprint is the file's digest and a newline,
  // hashed once more.
  const std::string file_sha = sha256_hex(kList);
  // The techs count cells too: four rows say LTE, yet the stored count is 2.
  EXPECT_EQ(
      rows(a.db,
           "SELECT id, carrier, as_of, precision, label, source, rows, cells, skipped, techs, note, "
           "fingerprint FROM lists"),
      fmt::format("1|att|2026-06|month|June|list.zip|6|2|1|{{\"lte\":2}}|{}|{}", moved, sha256_hex(file_sha + "\n")));
  // The time of the add differs from run to run, so its form and its UTC offset are checked
  // instead of its value.
  const std::string added_at = rows(a.db, "SELECT added_at FROM lists");
  EXPECT_TRUE(time::read_rfc3339(added_at)) << added_at;
  EXPECT_TRUE(added_at.ends_with("+00:00")) << added_at;
  // The member is empty for a file outside an archive, and the copy is empty because the request
  // did not ask for copies. The size is in bytes.
  EXPECT_EQ(rows(a.db, "SELECT list_id, path, member, sha256, size, rows, cells, copy FROM list_files"),
            fmt::format("1|june.csv||{}|{}|6|2|", file_sha, kList.size()));
  // The lists column is a bit set in which list n has bit n: list 1 gives 1 << 1, shown as 02.
  EXPECT_EQ(rows(a.db, "SELECT cell, tech, lat, lon, hex(lists) FROM cells ORDER BY cell"),
            "5100|lte|40.1|-75.1|02\n5200|lte|40.3|-75.3|02");

  // New cells keep the columns their place does not use; the later row of
  // cell 100 keeps all of its named columns, once for its two alike rows.
  EXPECT_EQ(rows(a.db, "SELECT columns FROM detail_layouts ORDER BY id"), "[\"CellID\",\"Market\"]\n" + kNamedLayout);
  // Layouts are numbered in the order they were first needed. The first row of the file makes
  // layout 1, and the moved row of cell 5100 makes layout 2.
  const std::int64_t other = 1, named = 2;
  // The hash covers the layout's id and the values as the file wrote them, as text. The same
  // values under another layout would be another detail row.
  const std::int64_t south = detail_hash(named, R"(["40.2","-75.2","5100","LTE","South"])");
  EXPECT_EQ(rows(a.db, "SELECT cell, h, layout, hex(lists) FROM cell_details ORDER BY cell, layout"),
            fmt::format("5100|{}|1|02\n5100|{}|2|02\n5200|{}|1|02", detail_hash(other, R"(["5100","North"])"), south,
                        detail_hash(other, R"(["5200","North"])")));
  // One source row stands for the file and its sheet, and the row entries below point to it by id.
  // The sheet is empty for delimited text.
  EXPECT_EQ(rows(a.db, "SELECT id, list_id, file, sheet FROM row_sources"), "1|1|1|");
  // The loose rows are gone once the last stage has packed them into blocks, so where a cell came
  // from must be read through the block reader.
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM cell_rows"), "0");
  // These two marks say that the list's other columns and its row sources are stored. A held list
  // lacking either is read again.
  EXPECT_EQ(rows(a.db, "SELECT list_id FROM detail_lists"), "1");
  EXPECT_EQ(rows(a.db, "SELECT list_id FROM row_lists"), "1");
  // The staging table is temporary and belongs to the connection, so one left behind would meet
  // the next add on it.
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM sqlite_temp_master WHERE name = 'staging'"), "0");

  auto reader = find_row_block(a.db);
  ASSERT_TRUE(reader);
  std::vector<RowEntry> of_100 = {{"5100", 0, 1, 3}, {"5100", south, 1, 5}};
  // The entries come back ordered by detail. The hash is held in a signed number, so the test
  // sorts instead of assuming that 0 comes first.
  std::ranges::sort(of_100, {}, &RowEntry::detail);
  EXPECT_EQ(row_block_rows_of_cell(*reader, 1, "5100"), of_100);
  EXPECT_EQ(row_block_rows_of_cell(*reader, 1, "5200"), (std::vector<RowEntry>{{"5200", 0, 1, 8}}));

  // A stage may report many times, so runs of the same stage are folded into one before the order
  // is compared.
  std::vector<std::string> stages;
  for (const auto& report : a.reports)
    if (stages.empty() || stages.back() != report.stage) stages.push_back(report.stage);
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Checking the files", "Fingerprinting the originals", "Reading", "Storing",
                                      "Marking the cells in this list", "Packing where each cell came from"}));
  // The last report still carries the trimmed label and the totals of the finished reading.
  EXPECT_EQ(a.reports.back().list, "June");
  EXPECT_EQ(a.reports.back().rows, 6u);
  EXPECT_EQ(a.reports.back().bytes_total, kList.size());
}

TEST(AddCellSiteList, TheSameFilesAgainChangeNothingAndAnotherDateMakesAnotherList) {
  Adder a("add-again");
  const fs::path path = a.file("june.csv", kList);
  ASSERT_TRUE(a.add(spec_of({path})));
  const std::string before = snapshot(a.db);
  const auto again = a.add(spec_of({path}));
  ASSERT_TRUE(again) << again.error();
  // For a list already held, the result carries its id and the flag and nothing else: rows, cells
  // and note stay at their defaults.
  ListAddResult already;
  already.id = 1;
  already.already = true;
  EXPECT_EQ(*again, already);
  // The snapshot shows that the second add wrote nothing, not even a new time or file row.
  EXPECT_EQ(snapshot(a.db), before);

  // Another date is another list: its places are those of the first, which
  // gain its bit; and its other columns are the same rows with both bits.
  ListSpec july_spec = spec_of({path}, "att", "2026-07-01");
  july_spec.label = "\u3000 ";  // no label: the list is named by its date
  const auto july = a.add(july_spec);
  ASSERT_TRUE(july) << july.error();
  EXPECT_EQ(july->id, 2);
  // No place is new, while the list still counts its two cells: new places are those this list
  // brought in, cells are those it holds.
  EXPECT_EQ(july->new_places, 0u);
  EXPECT_EQ(july->cells, 2u);
  EXPECT_EQ(rows(a.db, "SELECT precision, label FROM lists WHERE id = 2"), "day|2026-07-01");
  // Bits 1 and 2 together are 2 + 4 = 6, once for each of the two cells.
  EXPECT_EQ(rows(a.db, "SELECT hex(lists) FROM cells"), "06\n06");
  EXPECT_EQ(rows(a.db, "SELECT DISTINCT hex(lists) FROM cell_details"), "06");
  // Sources are not shared as places are: the same file read for a second list gets a source row
  // of that list.
  EXPECT_EQ(rows(a.db, "SELECT id, list_id FROM row_sources ORDER BY id"), "1|1\n2|2");
}

TEST(AddCellSiteList, AHeldListWithoutItsMarksIsReadAgainWithTheNote) {
  // Each mark is taken away alone, since the absence of either one must be enough to have the list
  // read again.
  for (const char* mark : {"detail_lists", "row_lists"}) {
    SCOPED_TRACE(mark);
    Adder a(fmt::format("add-held-{}", mark));
    const fs::path path = a.file("june.csv", kList);
    ASSERT_TRUE(a.add(spec_of({path})));
    const std::string places = rows(a.db, "SELECT * FROM cells");
    const std::string details = rows(a.db, "SELECT * FROM cell_details");
    const std::string blocks = rows(a.db, "SELECT first_cell, rows FROM cell_row_blocks");
    // Just the mark goes; the rows it vouches for stay, so the second reading meets its own
    // earlier rows and must not double them.
    exec(a.db, fmt::format("DELETE FROM {}", mark));

    const auto again = a.add(spec_of({path}));
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->already);
    EXPECT_EQ(again->id, 1);
    EXPECT_EQ(again->new_places, 0u);
    EXPECT_EQ(again->rows, 6u);
    EXPECT_EQ(again->cells, 2u);
    EXPECT_EQ(again->note, kHeldListReadAgainNote);
    EXPECT_EQ(rows(a.db, "SELECT * FROM cells"), places);
    EXPECT_EQ(rows(a.db, "SELECT * FROM cell_details"), details);
    EXPECT_EQ(rows(a.db, "SELECT first_cell, rows FROM cell_row_blocks"), blocks);
    // The file's row is found again by list, digest and member instead of being added a second
    // time.
    EXPECT_EQ(rows(a.db, "SELECT count(*) FROM list_files"), "1");
    // The join finds a row only when both tables hold the list, so it proves that the deleted mark
    // is back and the other was not lost.
    EXPECT_EQ(rows(a.db, "SELECT count(*) FROM detail_lists JOIN row_lists USING (list_id)"), "1");
    EXPECT_TRUE(a.add(spec_of({path}))->already);
  }
}

// Row i has cell 10000 + i, so ranges that do not overlap share no cell. The header line is 26
// bytes long, which a caller uses to cut it off.
std::string many_rows(int first, int count) {
  std::string text = "Latitude,Longitude,CellID\n";
  for (int i = first; i < first + count; ++i) text += fmt::format("40.{},-75.1,{}\n", i % 1000, 10'000 + i);
  return text;
}

TEST(AddCellSiteList, CancellingLeavesNothingAndTheIdIsTakenAgain) {
  Adder a("add-cancel");
  const fs::path one = a.file("one.csv", many_rows(1, 5));
  // The header is cut from the generated rows so that a row without a cell can stand before them:
  // four rows, one of them skipped.
  const fs::path two = a.file("two.csv", "Latitude,Longitude,CellID\nx,y,\n" + many_rows(100, 3).substr(26));
  const fs::path three = a.file("three.csv", many_rows(1000, 12'000));
  // The schema is brought up to date first, so that the snapshot already holds the tables this
  // makes and the later comparison is about what the add left.
  ASSERT_TRUE(bring_cell_site_db_up_to_date(a.db, {}));
  const std::string empty = snapshot(a.db);

  const std::string third = three.string();
  // The flag is set at a report naming the third file, when the first two have been read
  // completely.
  const auto cancelled = a.add(spec_of({one, two, three}), [&](const StageProgress& p) {
    if (p.stage == "Reading" && p.file == third) a.cancel = true;
  });
  ASSERT_TRUE(cancelled) << cancelled.error();
  ListAddResult expected;
  expected.cancelled = true;
  // The flag is looked at every 10,000 rows of a file, counted from that file's start: the nine
  // rows before do not bring the stop forward. The last 2,000 rows of the third file are not
  // reached.
  expected.rows = 5 + 4 + 10'000;
  expected.skipped_rows = 1;
  EXPECT_EQ(*cancelled, expected);
  // Rows of two complete files were already written when the add stopped, so this holds only if
  // they were all in the one transaction rolled back.
  EXPECT_EQ(snapshot(a.db), empty);

  // The add does not clear the flag, so the test must before the next one. Id 1 is free again
  // because the cancelled list's row went with its transaction.
  a.cancel = false;
  const auto added = a.add(spec_of({one}));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->id, 1);

  // A flag set while the files are hashed fails the add instead.
  a.cancel = true;
  EXPECT_EQ(a.add(spec_of({two})), std::unexpected(std::string("Canceled.")));
}

TEST(AddCellSiteList, RefusalsBeforeAnythingIsStored) {
  Adder a("add-refusals");
  const fs::path path = a.file("june.csv", kList);
  const fs::path no_cells = a.file("none.csv", "Latitude,Longitude,CellID\nx,y,z\n");
  const std::string missing = (a.folder / "gone.csv").string();
  struct Case {
    ListSpec spec;
    std::string error;
  };
  // The day 2026-06-31 has the right form but is not in the calendar. The last case fails later
  // than the others, after its file has been read without finding a cell.
  const std::vector<Case> cases = {
      {spec_of({path}, "att", "2026-6"),
       "The list's date must be a month (2026-06) or a day (2026-06-17), not \"2026-6\"."},
      {spec_of({path}, "att", "2026-06-31"),
       "The list's date must be a month (2026-06) or a day (2026-06-17), not \"2026-06-31\"."},
      {spec_of({path}, " \t", "2026-06"), "Choose the list's carrier."},
      {spec_of({}), "None of the files is a cell site list Zarvo reads."},
      {spec_of({no_cells}), "No cell in these files has an id and coordinates Zarvo can read."},
  };
  for (const auto& c : cases) EXPECT_EQ(a.add(c.spec), std::unexpected(c.error)) << c.error;
  const auto gone = a.add(spec_of({missing}));
  ASSERT_FALSE(gone);
  // The end of the message is the system's own wording, so only the part before it is compared.
  EXPECT_TRUE(gone.error().starts_with(missing + " could not be opened: ")) << gone.error();
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM lists"), "0");
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM cells"), "0");
}

TEST(AddCellSiteList, NotesDatesAndCopiesPassedOver) {
  Adder a("add-notes");
  std::string text = "Latitude,Longitude,Address,CellID,MCC,MNC,List Date\n";
  for (int i = 1; i <= 14; ++i) text += fmt::format("40.{},-75.1,1 Main St,{},310,410,6/17/2026\n", i, 5000 + i);
  // Two addresses with an unquoted comma: one cell wider than the header.
  for (int i = 15; i <= 16; ++i)
    text += fmt::format("40.{},-75.1,2 Elm St, Unit 4,{},310,410,6/17/2026\n", i, 5000 + i);
  const fs::path path = a.file("june.csv", text);
  const auto added = a.add(spec_of({path, path}, "verizon", "2026-06"));
  ASSERT_TRUE(added) << added.error();
  // The path was given twice, yet 16 cells are counted and the second mention is listed as a copy.
  // The mended rows, 15 and 16, count like the others.
  EXPECT_EQ(added->cells, 16u);
  EXPECT_EQ(added->note,
            "2 rows had an unquoted comma in a name or address and were read with it put back. The cells' network code "
            "(310410) is att's, not verizon's.");
  // The date comes from the List Date column. 2026-06-17 lies within the month given for the list,
  // so the two do not differ.
  EXPECT_EQ(added->list_date, "2026-06-17");
  EXPECT_FALSE(added->date_differs);
  EXPECT_EQ(to_json(added->files_skipped[0]), json({{"path", path.string()}, {"reason", "another copy of june.csv"}}));
  EXPECT_EQ(rows(a.db, "SELECT address FROM cells WHERE cell = '5015'"), "2 Elm St, Unit 4");
  // The other columns of the mended row come from its cells put back.
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM cell_details WHERE cell = '5015'"), "1");

  // The same file under att and a day in May: the network code now fits the carrier and its
  // sentence goes, while the date in the rows no longer fits the list's.
  const auto may = a.add(spec_of({path}, "att", "2026-05-31"));
  ASSERT_TRUE(may) << may.error();
  EXPECT_TRUE(may->date_differs);
  EXPECT_EQ(may->note, "2 rows had an unquoted comma in a name or address and were read with it put back.");
}

TEST(AddCellSiteList, TwoMembersOfOneZipAreTwoFilesOfOneHash) {
  Adder a("add-zip");
  const fs::path zip = a.folder / "given" / "lists.zip";
  write_zip(zip, {{"north.csv", many_rows(1, 3)}, {"south.csv", many_rows(10, 2)}});
  const auto added = a.add(spec_of({zip}));
  ASSERT_TRUE(added) << added.error();
  // The digest is of the zip as it lies on disk, not of the unpacked members, so both file rows
  // carry the same one.
  const std::string sha = sha256_hex(std::string(reinterpret_cast<const char*>(zip::testing::read_file(zip).data()),
                                                 zip::testing::read_file(zip).size()));
  EXPECT_EQ(rows(a.db, "SELECT path, member, sha256, rows FROM list_files ORDER BY rowid"),
            fmt::format("lists.zip|north.csv|{0}|3\nlists.zip|south.csv|{0}|2", sha));
  // Each member has its own line, the zip's digest followed by the member's name. Without the
  // name, two members of one zip could not be told apart.
  EXPECT_EQ(rows(a.db, "SELECT fingerprint FROM lists"), sha256_hex(fmt::format("{0}north.csv\n{0}south.csv\n", sha)));
  const auto fingerprinting =
      std::ranges::count(a.reports, std::string("Fingerprinting the originals"), &StageProgress::stage);
  // The zip is reported for hashing once, although two list files come from it.
  EXPECT_EQ(fingerprinting, 1);
  EXPECT_TRUE(
      std::ranges::any_of(a.reports, [&](const StageProgress& p) { return p.file == zip.string() + " > south.csv"; }));
}

TEST(AddCellSiteList, AWorkbookReadAgainAnotherWayStoresItsRowsOnce) {
  Adder a("add-restart");
  spreadsheet::testing::TestWorkbook book;
  const std::vector<std::string> header = {"Latitude", "Longitude", "CellID"};
  book.sheets = {
      {"A", spreadsheet::testing::text_row(1, header) + spreadsheet::testing::text_row(2, {"40.1", "-75", "5007"}) +
                spreadsheet::testing::text_row(3, {"40.2", "-75", "5008"})},
      // Broken XML: the streamed reading fails here, after sheet A.
      {"B", spreadsheet::testing::text_row(1, header) + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>"}};
  const fs::path path = a.folder / "given" / "book.xlsx";
  fs::create_directories(path.parent_path());
  spreadsheet::testing::write_xlsx(path, book);
  const auto added = a.add(spec_of({path}));
  ASSERT_TRUE(added) << added.error();
  // The first reading had already handed over sheet A's two rows when it failed. Had they not been
  // taken back before the second reading, this would be 4.
  EXPECT_EQ(added->rows, 2u);
  EXPECT_EQ(added->cells, 2u);
  EXPECT_EQ(added->new_places, 2u);
  EXPECT_EQ(rows(a.db, "SELECT rows, cells FROM list_files"), "2|2");
  EXPECT_EQ(rows(a.db, "SELECT count(*) FROM cell_details"), "2");
}

TEST(AddCellSiteList, OriginalsAreCopiedOnceAndTwoFilesOfOneNameKeepTheirOwnCopies) {
  Adder a("add-originals");
  const fs::path north = a.folder / "given" / "north" / "cells.zip";
  const fs::path south = a.folder / "given" / "south" / "cells.zip";
  write_zip(north, {{"north.csv", many_rows(1, 3)}});
  write_zip(south, {{"south.csv", many_rows(10, 3)}});
  ListSpec spec = spec_of({north, south});
  spec.copy_originals = true;
  const auto added = a.add(spec);
  ASSERT_TRUE(added) << added.error();
  const std::string fingerprint = rows(a.db, "SELECT fingerprint FROM lists");
  // The folder is the carrier, then the date, the label and the first eight digits of the
  // fingerprint, so lists alike in date and label but not in content get different folders.
  const std::string folder = fmt::format("originals/att/2026-06__June-{}", fingerprint.substr(0, 8));
  EXPECT_EQ(rows(a.db, "SELECT member, copy FROM list_files ORDER BY rowid"),
            fmt::format("north.csv|{0}/cells.zip\nsouth.csv|{0}/cells (2).zip", folder));
  EXPECT_EQ(zip::testing::read_file(a.folder / folder / "cells.zip"), zip::testing::read_file(north));
  EXPECT_EQ(zip::testing::read_file(a.folder / folder / "cells (2).zip"), zip::testing::read_file(south));

  // The copies made for a list stay when its add fails, and a later add of
  // the same list takes them as they are.
  const fs::path empty = a.file("empty.csv", "Latitude,Longitude,CellID\n");
  // This list has a header and no rows. Its original is copied before the reading finds no cell,
  // so the copy is there although the add fails.
  ListSpec failing = spec_of({empty});
  failing.copy_originals = true;
  EXPECT_FALSE(a.add(failing));
  // Folders are counted as well as files, so a second folder for the same list would show up too.
  const auto copies = std::ranges::distance(fs::recursive_directory_iterator(a.folder / "originals"));
  // Without its row the list is no longer held, so the next add does the work again instead of
  // answering that it is already there. Its fingerprint, and with it the folder, is unchanged.
  exec(a.db, "DELETE FROM lists");
  ASSERT_TRUE(a.add(spec));
  EXPECT_EQ(std::ranges::distance(fs::recursive_directory_iterator(a.folder / "originals")), copies);
  EXPECT_EQ(rows(a.db, "SELECT copy FROM list_files WHERE member = 'south.csv'"), folder + "/cells (2).zip");
}

TEST(AddCellSiteList, ACarrierThatIsNoPlainFolderNameGetsNoCopies) {
  Adder a("add-carrier-folder");
  const fs::path path = a.file("june.csv", kList);
  // The carrier becomes one folder level below "originals", so names that are dots or hold a
  // separator of either kind are refused. The refusal comes before a folder is made.
  for (const char* carrier : {"..", ".", "../..", "a/b", "a\\b", "/tmp"}) {
    ListSpec spec = spec_of({path}, carrier);
    spec.copy_originals = true;
    EXPECT_EQ(a.add(spec), std::unexpected(std::string("The list's carrier cannot be used as a folder name.")))
        << carrier;
  }
  EXPECT_FALSE(fs::exists(a.folder / "originals"));
  EXPECT_FALSE(fs::exists(a.folder.parent_path() / "2026-06__June-"));
  // Without copies the carrier is kept as it was given.
  const auto added = a.add(spec_of({path}, " ../x "));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(rows(a.db, "SELECT carrier FROM lists"), " ../x ");
}

TEST(ListRowStore, HeadersThatCannotPlaceCellsOrAreCallRecords) {
  struct Case {
    ListCells header;
    bool accepted;
  };
  // A place needs both coordinates and a way to name the cell: an id column, or switch, site and
  // sector together. The last two headers hold all that the first one does, so it is their extra
  // column alone that turns them away, matched whatever its case or outer spaces.
  const std::vector<Case> cases = {
      {{"Latitude", "Longitude", "CellID"}, true},
      {{"Latitude", "Longitude", "ECGI"}, true},
      {{"Latitude", "Longitude", "eNB"}, true},
      {{"Latitude", "Longitude", "Switch", "Site ID", "Sector"}, true},
      {{"Latitude", "Longitude", "Switch", "Sector"}, false},
      {{"Latitude", "CellID"}, false},
      {{"Latitude", "Longitude", "CellID", " iMsI "}, false},
      {{"Latitude", "Longitude", "CellID", "Dialed Number"}, false},
  };
  for (const auto& c : cases) {
    const bool accepted = can_place_cells(recognise_list_header(c.header)) && !is_call_record_header(c.header);
    EXPECT_EQ(accepted, c.accepted) << fmt::format("{}", fmt::join(c.header, ","));
  }
  // A map in which no column was recognised must say no, too.
  EXPECT_FALSE(can_place_cells(ColumnMap{}));
}

TEST(ListRowStore, WithoutAFileRowsAreStoredButKeepNoSourceAndTheCancelFlagIsSeenEvery10000Rows) {
  const fs::path folder = fresh_dir("row-store-no-file");
  sql::Connection db = open_test_db(folder);
  // The store is used here without the add around it, so the test opens the transaction and makes
  // the tables, the staging table, the dictionaries and the statements itself.
  exec(db, "BEGIN");
  ASSERT_TRUE(detail_tables_schema(db));
  ASSERT_TRUE(provenance_tables_schema(db));
  ASSERT_TRUE(later_tables_schema(db));
  exec(db, kStagingTable);
  auto dictionaries = load_compression_dictionaries(db);
  ASSERT_TRUE(dictionaries);
  sql::StatementCache cache(db);
  auto statements = prepare_list_row_statements(cache);
  ASSERT_TRUE(statements);
  // The flag is set from the start, so the row at which the store stops shows how often it looks.
  std::atomic<bool> cancel{true};
  std::vector<StageProgress> reports;
  auto sink = ListRowStore::begin(db,
                                  {.list_id = 3,
                                   .carrier = "att",
                                   .file_id = std::nullopt,
                                   .dictionaries = &*dictionaries,
                                   .cancel = &cancel,
                                   .report = [&](const StageProgress& p) { reports.push_back(p); },
                                   .progress = {.stage = "Reading", .list = "L", .file = "f"},
                                   .cells_before = 0},
                                  std::move(*statements));
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->accept_row({"40", "-75", "1"}));  // before a header: not counted
  ASSERT_TRUE(sink->accept_header({"Latitude", "Longitude", "CellID"}));
  std::expected<void, std::string> last;
  for (int i = 1; i <= 10'000 && last; ++i) {
    sink->note_position("", static_cast<std::uint64_t>(i + 1));
    last = sink->accept_row({"40.5", "-75.5", std::to_string(10'000 + i)});
  }
  EXPECT_EQ(last, std::unexpected(std::string("Canceled.")));
  // Row 10,000 is counted before the flag is seen but not stored, so there is one cell fewer than
  // rows and the highest stored is 10000 + 9999 = 19999.
  EXPECT_EQ(sink->counts().rows, 10'000u);
  EXPECT_EQ(sink->counts().new_cells, 9'999u);
  EXPECT_EQ(rows(db, "SELECT count(*), max(CAST(cell AS INTEGER)) FROM staging"), "9999|19999");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM row_sources"), "0");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM cell_rows"), "0");
  // The coordinates are left out of the other columns because the place holds them; the id column
  // is kept as it was written.
  EXPECT_EQ(rows(db, "SELECT DISTINCT columns FROM detail_layouts JOIN cell_details ON layout = detail_layouts.id"),
            "[\"CellID\"]");
  EXPECT_TRUE(reports.empty());

  // Set back, the file finds the database as it found it.
  sink->restart_file();
  EXPECT_EQ(rows(db, "SELECT count(*) FROM staging"), "0");
  EXPECT_EQ(sink->counts().rows, 0u);
  // Setting the file back also forgets its header: the row is accepted but not counted until a
  // header has been given again.
  EXPECT_TRUE(sink->accept_row({"40.5", "-75.5", "1"}));
  EXPECT_EQ(sink->counts().rows, 0u);
}

TEST(ListFingerprints, HashingAFile) {
  const fs::path folder = fresh_dir("fingerprint-file");
  write_file(folder / "empty", "");
  write_file(folder / "some", "abc");
  std::atomic<bool> cancel{false};
  // An empty file is not an error: it has the well-known SHA-256 of no bytes and a size of 0. The
  // next one is the standard digest of "abc".
  EXPECT_EQ(fingerprint_list_files((folder / "empty").string(), cancel),
            (FileFingerprint{"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0}));
  EXPECT_EQ(fingerprint_list_files((folder / "some").string(), cancel),
            (FileFingerprint{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3}));
  // The flag is seen even for a file of three bytes, so a small file does not slip past a
  // cancellation.
  cancel = true;
  EXPECT_EQ(fingerprint_list_files((folder / "some").string(), cancel), std::unexpected(std::string("Canceled.")));
  const auto missing = fingerprint_list_files((folder / "gone").string(), cancel);
  EXPECT_TRUE(missing.error().starts_with((folder / "gone").string() + " could not be opened: ")) << missing.error();
}

TEST(ListFingerprints, TheOrderOfTheFilesCounts) {
  const FingerprintMap map = {{"a.csv", {"aa", 1}}, {"b.zip", {"bb", 2}}};
  const std::vector<ListFileRef> files = {{"a.csv", {}, 1}, {"b.zip", {"outer.zip", "in.csv"}, 2}};
  // A line is the digest, then the members joined by ">" without spaces, then a newline. The
  // file's own path is not part of it, so the same files in another folder give the same
  // fingerprint.
  EXPECT_EQ(list_fingerprint(files, map), sha256_hex("aa\nbbouter.zip>in.csv\n"));
  EXPECT_EQ(list_fingerprint({files[1], files[0]}, map), sha256_hex("bbouter.zip>in.csv\naa\n"));
}

TEST(ListFingerprints, FolderLabels) {
  // Each run of other characters becomes one hyphen, with none left at the ends: "AT&T  list!"
  // gives "AT-T-list". Bytes outside ASCII count as other characters, a label with nothing usable
  // becomes empty, and the length stops at 40. The second label is written in two pieces because
  // the "c" after the escape would otherwise be read as one more hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-06 AT&T  list!", "2026-06-AT-T-list"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},
      {"!!!", ""},
      {std::string(50, 'x'), std::string(40, 'x')},
  };
  for (const auto& [label, folder] : cases) EXPECT_EQ(originals_folder_label(label), folder) << label;
}

}  // namespace
}  // namespace zarvo::cell_site_db
