/*
 * Feeds small workbooks built in memory to both sheet readers and compares the calls a
 * RecordingSink received, in order, with the calls expected. read() opens the book, runs one
 * reader and returns the recorded calls with the reader's result; expect_both() demands the same
 * calls from both. Where the readers differ, over empty rows and broken sheets, the tests call
 * read() for each and state both answers. The last tests check cell_text value by value and
 * compare an xls list with its xlsx twin.
 */
#include "cellular/cell_site_db/intake/workbook_sheets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cellular/cell_site_db/intake/recording_sink.hpp"
#include "platform/spreadsheet/test_workbooks.hpp"

namespace zarvo::cell_site_db {
namespace {

using spreadsheet::testing::inline_cell;
using spreadsheet::testing::number_cell;
using spreadsheet::testing::TestSheet;
using spreadsheet::testing::TestWorkbook;
using spreadsheet::testing::text_row;
using spreadsheet::testing::xml_row;
using testing::RecordingSink;
using testing::SinkCall;

const ListCells kHeader = {"Site", "Latitude", "Longitude"};

// A book that cannot be opened is recorded as a failure and gives a null pointer, which callers
// must test before use.
std::unique_ptr<spreadsheet::XlsxWorkbook> open(const TestWorkbook& book) {
  auto workbook = spreadsheet::XlsxWorkbook::open_bytes(spreadsheet::testing::xlsx_bytes(book));
  EXPECT_TRUE(workbook) << workbook.error();
  return workbook ? std::move(*workbook) : nullptr;
}

enum class Reader { cells, ranges };

struct Reading {
  std::vector<SinkCall> calls;
  std::expected<void, std::string> result;
};

// The sink is taken by value: the caller's settings come along, and one reader's calls never mix
// with those of another.
Reading read(Reader reader, const TestWorkbook& book, RecordingSink sink = {}) {
  const auto workbook = open(book);
  if (!workbook) return {{}, std::unexpected("no workbook")};
  auto result =
      reader == Reader::cells ? stream_workbook_cells(*workbook, sink) : read_workbook_ranges(*workbook, sink);
  return {sink.calls, result};
}

// Both readers give these calls for the book.
void expect_both(const TestWorkbook& book, const std::vector<SinkCall>& calls) {
  for (const Reader reader : {Reader::cells, Reader::ranges}) {
    const Reading reading = read(reader, book);
    EXPECT_TRUE(reading.result) << reading.result.error();
    // The reader's name in the message tells which of the two strayed.
    EXPECT_EQ(reading.calls, calls) << (reader == Reader::cells ? "cells" : "ranges");
  }
}

// Neither title row is a header candidate, so the first sheet gives no calls at all. The data
// sheet starts on row 2, so its first data row must be reported as 3, the number within the sheet
// and not a count of rows read.
TEST(WorkbookSheets, ATitleSheetIsPassedAndTheDataSheetNumbersItsOwnRows) {
  TestWorkbook book;
  book.sheets = {{"Title", text_row(1, {"Cell sites of June"}) + text_row(2, {"Confidential"})},
                 {"Data", text_row(2, kHeader) + text_row(3, {"A", "33.7", "-84.3"})}};
  expect_both(book, {SinkCall::header(kHeader), SinkCall::position("Data", 3), SinkCall::data({"A", "33.7", "-84.3"})});
}

// The second header has a single column, and its data row has one text too. A header or width
// carried over from the first sheet would show up here as a missing header call or a padded row.
TEST(WorkbookSheets, EverySheetFindsItsOwnHeader) {
  TestWorkbook book;
  book.sheets = {{"East", text_row(1, kHeader) + text_row(2, {"E", "1", "2"})},
                 {"West", text_row(1, {"Latitude"}) + text_row(2, {"3"})}};
  expect_both(book, {SinkCall::header(kHeader), SinkCall::position("East", 2), SinkCall::data({"E", "1", "2"}),
                     SinkCall::header({"Latitude"}), SinkCall::position("West", 2), SinkCall::data({"3"})});
}

TEST(WorkbookSheets, ARefusedHeaderEndsOnlyItsSheet) {
  TestWorkbook book;
  book.sheets = {{"First", text_row(1, kHeader) + text_row(2, {"x", "1", "2"})},
                 {"Second", text_row(4, kHeader) + text_row(5, {"y", "3", "4"})}};
  for (const Reader reader : {Reader::cells, Reader::ranges}) {
    RecordingSink sink;
    // The refused header is still recorded, so two header calls are expected. The row "x" below
    // the refused one must not appear, and the second sheet is read as usual.
    sink.refuse_headers = 1;
    const Reading reading = read(reader, book, sink);
    EXPECT_TRUE(reading.result);
    EXPECT_EQ(reading.calls, (std::vector<SinkCall>{SinkCall::header(kHeader), SinkCall::header(kHeader),
                                                    SinkCall::position("Second", 5), SinkCall::data({"y", "3", "4"})}));
  }
}

TEST(WorkbookSheets, EmptyRowsExistOnlyInTheRange) {
  const ListCells header = {"Site", "Latitude", "Longitude", "Azimuth", "Tech", "Notes"};
  TestWorkbook book;
  // Rows 4 to 6 are not in the sheet's XML at all. Row 7 holds just B and D, so the stream fills
  // it to four places and then pads it to the header's six.
  book.sheets = {{"S", text_row(3, header) + xml_row(7, inline_cell("B7", "33.5") + inline_cell("D7", "120"))}};
  const ListCells row7 = {"", "33.5", "", "120", "", ""};
  EXPECT_EQ(read(Reader::cells, book).calls,
            (std::vector<SinkCall>{SinkCall::header(header), SinkCall::position("S", 7), SinkCall::data(row7)}));
  const ListCells blank(6);
  // The range yields the three missing rows as six empty texts each, with their own positions, so
  // row 7 keeps its number in both readings.
  EXPECT_EQ(read(Reader::ranges, book).calls,
            (std::vector<SinkCall>{SinkCall::header(header), SinkCall::position("S", 4), SinkCall::data(blank),
                                   SinkCall::position("S", 5), SinkCall::data(blank), SinkCall::position("S", 6),
                                   SinkCall::data(blank), SinkCall::position("S", 7), SinkCall::data(row7)}));
}

TEST(WorkbookSheets, TheHeaderIsSoughtInTheFirstFortyRowsOfASheet) {
  // Notes on rows 1 to 45 push the header out of reach; a header on row 60
  // above nothing is the sheet's first row for both readers.
  std::string notes;
  // The search gives up after 40 of these notes, so the header on row 46 is never offered to the
  // sink.
  for (unsigned row = 1; row <= 45; ++row) notes += text_row(row, {fmt::format("note {}", row)});
  TestWorkbook book;
  book.sheets = {{"Notes", notes + text_row(46, kHeader) + text_row(47, {"a", "1", "2"})},
                 {"Low", text_row(60, kHeader) + text_row(61, {"b", "3", "4"})}};
  expect_both(book, {SinkCall::header(kHeader), SinkCall::position("Low", 61), SinkCall::data({"b", "3", "4"})});

  // The 40th row is still searched.
  std::string thirty_nine;
  // One note fewer than the limit leaves the header as the last row that may be examined.
  for (unsigned row = 1; row <= 39; ++row) thirty_nine += text_row(row, {"note"});
  book.sheets = {{"Edge", thirty_nine + text_row(40, kHeader) + text_row(41, {"c", "5", "6"})}};
  expect_both(book, {SinkCall::header(kHeader), SinkCall::position("Edge", 41), SinkCall::data({"c", "5", "6"})});
}

TEST(WorkbookSheets, RowsArePaddedToTheHeaderAndLongerRowsKept) {
  TestWorkbook book;
  // Row 2 has one cell and grows to the header's three. Row 3 has four and keeps its "extra",
  // since padding never shortens a row.
  book.sheets = {{"S", text_row(1, kHeader) + text_row(2, {"short"}) + text_row(3, {"a", "1", "2", "extra"})}};
  EXPECT_EQ(
      read(Reader::cells, book).calls,
      (std::vector<SinkCall>{SinkCall::header(kHeader), SinkCall::position("S", 2), SinkCall::data({"short", "", ""}),
                             SinkCall::position("S", 3), SinkCall::data({"a", "1", "2", "extra"})}));
}

TEST(WorkbookSheets, AStopTextOfTheSinkEndsTheWholeReading) {
  TestWorkbook book;
  book.sheets = {{"A", text_row(1, kHeader) + text_row(2, {"a", "1", "2"}) + text_row(3, {"b", "3", "4"})},
                 {"B", text_row(1, kHeader) + text_row(2, {"c", "5", "6"})}};
  for (const Reader reader : {Reader::cells, Reader::ranges}) {
    RecordingSink sink;
    // The sink records the first data row and then answers with its stop text. Row 3 and sheet B
    // must leave no trace, unlike a refused header, which ends one sheet.
    sink.stop_at_row = 1;
    const Reading reading = read(reader, book, sink);
    ASSERT_FALSE(reading.result);
    EXPECT_EQ(reading.result.error(), "enough");
    EXPECT_EQ(reading.calls, (std::vector<SinkCall>{SinkCall::header(kHeader), SinkCall::position("A", 2),
                                                    SinkCall::data({"a", "1", "2"})}));
  }
}

TEST(WorkbookSheets, ABrokenSheetEndsTheStreamButIsPassedOverAsARange) {
  TestWorkbook book;
  book.sheets = {
      {"Good", text_row(1, kHeader) + text_row(2, {"a", "1", "2"})},
      // The row before the break is still being gathered when the stream fails.
      {"Broken", text_row(1, kHeader) + text_row(2, {"b", "1", "2"}) + "<row r=\"3\"><c r=\"A3\"><v>1</v></row>"},
      {"Last", text_row(1, kHeader) + text_row(2, {"z", "9", "9"})}};
  // Row 2 of the broken sheet would be handed over when the next row's first cell arrives. The
  // stream fails before that, so the header is the last call and "b" is never seen.
  const Reading streamed = read(Reader::cells, book);
  ASSERT_FALSE(streamed.result);
  // Finding the text at position 0 checks the start of the message and leaves the parser's own
  // detail after it open.
  EXPECT_EQ(streamed.result.error().rfind("xl/worksheets/sheet2.xml is not well-formed XML", 0), 0u)
      << streamed.result.error();
  EXPECT_EQ(streamed.calls, (std::vector<SinkCall>{SinkCall::header(kHeader), SinkCall::position("Good", 2),
                                                   SinkCall::data({"a", "1", "2"}), SinkCall::header(kHeader)}));
  // The range reader gives no call for the broken sheet, not even its header, and goes on to the
  // last one.
  const Reading ranged = read(Reader::ranges, book);
  EXPECT_TRUE(ranged.result);
  EXPECT_EQ(ranged.calls, (std::vector<SinkCall>{SinkCall::header(kHeader), SinkCall::position("Good", 2),
                                                 SinkCall::data({"a", "1", "2"}), SinkCall::header(kHeader),
                                                 SinkCall::position("Last", 2), SinkCall::data({"z", "9", "9"})}));
}

TEST(WorkbookSheets, CellTexts) {
  using spreadsheet::CellError;
  using spreadsheet::CellValue;
  using spreadsheet::DateSerial;
  // The values sit on the edges of the rules. 999999999999999 is the largest whole number that
  // goes through an integer, while 1e15 takes the fixed form and must look no different. Day 0 is
  // 1899-12-30, so day 60 is 1900-02-28 and day 61 is 1900-03-01. Day 2958465 is the last with a
  // date text; the day after it, a far negative day and NaN give empty text.
  const struct {
    CellValue value;
    const char* text;
  } cases[] = {
      {std::int64_t{-42}, "-42"},
      {std::int64_t{310410}, "310410"},
      {310410.0, "310410"},
      {42.0, "42"},
      {-0.0, "0"},
      {33.7490, "33.749"},
      {-84.38798, "-84.38798"},
      {0.1, "0.1"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {999999999999999.0, "999999999999999"},
      {1.5e-7, "0.00000015"},
      {1e20, "100000000000000000000"},
      {std::string(" as it is "), " as it is "},
      {std::string("2024-01-15T10:00:00"), "2024-01-15T10:00:00"},
      {true, "true"},
      {false, "false"},
      {DateSerial{45000.75}, "2023-03-15"},
      {DateSerial{60}, "1900-02-28"},
      {DateSerial{61}, "1900-03-01"},
      {DateSerial{1}, "1899-12-31"},
      {DateSerial{0.5}, "1899-12-30"},
      {DateSerial{-0.5}, "1899-12-29"},
      {DateSerial{1462}, "1904-01-01"},
      {DateSerial{2958465}, "9999-12-31"},
      {DateSerial{2958466}, ""},
      {DateSerial{-1e12}, ""},
      {DateSerial{std::numeric_limits<double>::quiet_NaN()}, ""},
      {CellError{"#DIV/0!"}, ""},
      {CellValue{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.value), c.text) << c.text;
}

// The same list as xls and as xlsx: the same texts, dates, times and
// date-times as their days, formula cells as their last results; an xls
// boolean comes as 1.
TEST(WorkbookSheets, AnXlsListReadsAsTheSameListAsXlsx) {
  zip::testing::TempDir dir;
  // xlwt counts rows and columns from 0, so row 4 here is the sheet's row 5 and the first data row
  // is row 6. Index 6 is never written, which leaves row 7 blank inside the used range.
  spreadsheet::testing::write_xls(dir / "list.xls", R"(
book = xlwt.Workbook()
book.add_sheet('Cover').write(0, 0, 'Cell sites')
data = book.add_sheet('Sites')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm')
clock = xlwt.easyxf(num_format_str='h:mm')
for column, name in enumerate(['Site', 'Latitude', 'Longitude', 'Beamwidth', 'Name', 'On air', 'Checked', 'Since']):
    data.write(4, column, name)
data.write(5, 0, 310410.0)
data.write(5, 1, 33.749)
data.write(5, 2, -84.38798)
data.write(5, 3, cached('60+5', 65))
data.write(5, 4, cached('"North"&" 1"', 'North 1'))
data.write(5, 5, 45000.75, stamp)
data.write(5, 6, 0.75, clock)
data.write(5, 7, cached('TODAY()', 45100), day)
data.write(7, 5, 60, day)
data.write(7, 6, 45000.25, clock)
data.write(7, 7, True)
book.save(path)
)");
  auto xls = spreadsheet::XlsWorkbook::open_file(dir / "list.xls");
  ASSERT_TRUE(xls) << xls.error();
  RecordingSink from_xls;
  // Both files go through the range reader, as the streaming one takes an xlsx workbook.
  ASSERT_TRUE(read_workbook_ranges(**xls, from_xls));

  TestWorkbook book;
  // A cell names its style by its place in cellXfs, counted from 0: 1 is the built-in date format
  // 14, 2 the date with time and 3 the clock format.
  book.styles =
      R"(<numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/><numFmt numFmtId="165" formatCode="h:mm"/>)"
      R"(</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>)";
  // Row 7 is left out here as well, and H8 is a plain 1 to match what the xls boolean becomes.
  book.sheets = {
      {"Cover", text_row(1, {"Cell sites"})},
      {"Sites",
       text_row(5, {"Site", "Latitude", "Longitude", "Beamwidth", "Name", "On air", "Checked", "Since"}) +
           xml_row(6, number_cell("A6", "310410") + number_cell("B6", "33.749") + number_cell("C6", "-84.38798") +
                          R"(<c r="D6"><f>60+5</f><v>65</v></c>)" +
                          R"(<c r="E6" t="str"><f>"North"&amp;" 1"</f><v>North 1</v></c>)" +
                          number_cell("F6", "45000.75", 2) + number_cell("G6", "0.75", 3) +
                          R"(<c r="H6" s="1"><f>TODAY()</f><v>45100</v></c>)") +
           xml_row(8, number_cell("F8", "60", 1) + number_cell("G8", "45000.25", 3) + number_cell("H8", "1"))}};
  const auto xlsx = open(book);
  ASSERT_TRUE(xlsx);
  RecordingSink from_xlsx;
  ASSERT_TRUE(read_workbook_ranges(*xlsx, from_xlsx));

  const ListCells header = {"Site", "Latitude", "Longitude", "Beamwidth", "Name", "On air", "Checked", "Since"};
  // The clock time 0.75 lies on day 0 and so reads as 1899-12-30. 45100 is 100 days after
  // 2023-03-15, which makes 2023-06-23.
  const std::vector<SinkCall> want{
      SinkCall::header(header),
      SinkCall::position("Sites", 6),
      SinkCall::data({"310410", "33.749", "-84.38798", "65", "North 1", "2023-03-15", "1899-12-30", "2023-06-23"}),
      SinkCall::position("Sites", 7),
      SinkCall::data({"", "", "", "", "", "", "", ""}),
      SinkCall::position("Sites", 8),
      SinkCall::data({"", "", "", "", "", "1900-02-28", "2023-03-15", "1"})};
  // Comparing both with one expected list shows which format is wrong, where comparing them with
  // each other would not.
  EXPECT_EQ(from_xls.calls, want);
  EXPECT_EQ(from_xlsx.calls, want);
}

}  // namespace
}  // namespace zarvo::cell_site_db
