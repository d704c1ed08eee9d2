/*
 * Builds small xlsx and xls workbooks, reads them back through the public openers and compares
 * sheet names, streamed cells and used ranges with values written out by hand. On the xlsx side a
 * TestWorkbook description becomes an archive, and its cells are checked either through
 * stream_of(), which keeps each cell's place, or through range() and rows_of(), which show the
 * filled rectangle. On the xls side a Python xlwt script saves the workbook at a path, and
 * FreeXL's reading and the workbook's own records are both exercised. Comparisons are exact in
 * type as well as value: an integer 1, a number 1.0 and a boolean true are three different cells.
 */
#include "platform/spreadsheet/workbook.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spreadsheet/biff_records.hpp"
#include "platform/spreadsheet/test_workbooks.hpp"
#include "platform/zip/writer.hpp"

namespace zarvo::spreadsheet {
namespace {

using namespace testing;
using zip::testing::TempDir;

// A cell copied out of a stream, with the equality that Cell lacks. The variant's equality
// compares the held alternative first, so 7.0 does not match the integer 7, nor a date serial the
// plain number of the same days.
struct Placed {
  std::uint32_t row, column;
  CellValue value;
  bool operator==(const Placed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints the
// alternative's index and not the value: "(0,9)#5" is a date serial in J1, #2 would be a plain
// number, #3 a text and #6 an error.
void PrintTo(const Placed& p, std::ostream* out) { *out << "(" << p.row << "," << p.column << ")#" << p.value.index(); }

// Gives null after recording the failure, so callers must ASSERT on the result before using it.
// The message is evaluated only when the expectation fails, so error() is not called on a workbook
// that opened.
std::unique_ptr<XlsxWorkbook> open(const TestWorkbook& book) {
  auto workbook = XlsxWorkbook::open_bytes(xlsx_bytes(book));
  EXPECT_TRUE(workbook) << workbook.error();
  return workbook ? std::move(*workbook) : nullptr;
}

// Every cell of a sheet's stream, or the stream's error.
std::expected<std::vector<Placed>, std::string> stream_of(const XlsxWorkbook& workbook, std::size_t sheet) {
  auto cells = workbook.cells(sheet);
  if (!cells) return std::unexpected(cells.error());
  std::vector<Placed> out;
  for (;;) {
    // Two ends to tell apart: an empty expected is a failure, a null pointer inside a good one is
    // the end of the sheet. A failure midway drops the cells gathered so far, so a test cannot
    // take a partial sheet for a whole one.
    const auto cell = cells->next();
    if (!cell) return std::unexpected(cell.error());
    if (*cell == nullptr) return out;
    // Copied now, because the pointed-to cell is valid only until the next call of next().
    out.push_back({(*cell)->row, (*cell)->column, (*cell)->value});
  }
}

// Takes the range by value since reading it uses it up. Callers move theirs in, so they check its
// position and size beforehand. Each row is copied because its span lasts only until the following
// next_row().
std::vector<std::vector<CellValue>> rows_of(SheetRange range) {
  std::vector<std::vector<CellValue>> rows;
  while (const auto row = range.next_row()) rows.emplace_back(row->begin(), row->end());
  return rows;
}

// A cell's style number is an index into cellXfs: 0 is general, 1 the built-in date format 14, 2
// the custom date 164, 3 the custom number format 165, which is no date. The entry under
// cellStyleXfs must not be counted; if it were, every index would shift by one and style 3 would
// land on the date format 164.
constexpr const char* kDateStyles =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"
    "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";

TEST(XlsxWorkbook, SheetsInWorkbookOrderHiddenIncludedWithRelativeOrAbsoluteTargets) {
  // A relationship target may be relative to the workbook part or start from the archive's root;
  // both spellings have to lead to the same sheet parts.
  for (const bool absolute : {false, true}) {
    TestWorkbook book;
    book.absolute_targets = absolute;
    book.sheets = {{"Cover", text_row(1, {"cover"})},
                   {"Hidden & kept", text_row(1, {"hidden"}), "hidden"},
                   {"Data", text_row(2, {"data"})}};
    const auto workbook = open(book);
    ASSERT_TRUE(workbook);
    EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Cover", "Hidden & kept", "Data"}));
    // Indexes count hidden sheets too. Were the hidden one skipped, index 1 would give the cells
    // of "Data".
    EXPECT_EQ(stream_of(*workbook, 1), (std::vector<Placed>{{0, 0, std::string("hidden")}}));
    EXPECT_EQ(stream_of(*workbook, 2), (std::vector<Placed>{{1, 0, std::string("data")}}));
    // With three sheets, index 3 is the first one past the end and must come back as an error.
    EXPECT_FALSE(workbook->cells(3));
  }
}

TEST(XlsxWorkbook, CellTypesStringsAndDateStyles) {
  TestWorkbook book;
  // The second string is in two runs, "Tow" and "er 7", which join to "Tower 7" with the inner
  // space kept. The phonetic text in rPh is a reading aid and not part of the value, so "reading"
  // must not appear.
  book.shared_strings = {"<t>plain</t>",
                         "<r><t>Tow</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">er 7</t></r>"
                         "<rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh>"};
  book.styles = kDateStyles;
  book.sheets = {{"S", xml_row(1, typed_cell("A1", "s", "0") + typed_cell("B1", "s", "1") +
                                      "<c r=\"C1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r>"
                                      "<rPh><t>x</t></rPh></is></c>"
                                      "<c r=\"D1\" t=\"str\"><f>A1&amp;\"\"</f><v>formula text</v></c>" +
                                      typed_cell("E1", "b", "1") + typed_cell("F1", "b", "0") +
                                      typed_cell("G1", "e", "#DIV/0!") + number_cell("H1", "33.749") +
                                      typed_cell("I1", "d", "2024-01-15T10:00:00") + number_cell("J1", "45000.75", 1) +
                                      number_cell("K1", "45000", 2) + number_cell("L1", "45000", 3) +
                                      typed_cell("M1", "s", "9") + "<c r=\"N1\" s=\"1\"/><c r=\"O1\"><f>1+1</f></c>")}};
  const auto workbook = open(book);
  ASSERT_TRUE(workbook);
  // Fifteen cells go in and thirteen come out: N1 has a style but no value and O1 a formula
  // without a result, so neither is a cell. M1 asks for shared string 9 where there are two, which
  // gives #REF! and not a failed sheet. J1 and K1 are dates by their styles, while L1 holds the
  // same 45000 under a number format and stays a number.
  EXPECT_EQ(stream_of(*workbook, 0), (std::vector<Placed>{
                                         {0, 0, std::string("plain")},
                                         {0, 1, std::string("Tower 7")},
                                         {0, 2, std::string("inline")},
                                         {0, 3, std::string("formula text")},
                                         {0, 4, true},
                                         {0, 5, false},
                                         {0, 6, CellError{"#DIV/0!"}},
                                         {0, 7, 33.749},
                                         {0, 8, std::string("2024-01-15T10:00:00")},
                                         {0, 9, DateSerial{45000.75}},
                                         {0, 10, DateSerial{45000}},
                                         {0, 11, 45000.0},
                                         {0, 12, CellError{"#REF!"}},
                                     }));
}

TEST(XlsxWorkbook, Date1904SerialsMoveToThe1900Base) {
  TestWorkbook book;
  book.date1904 = true;
  book.styles = kDateStyles;
  // Serial 0 in a 1904-based workbook is 1904-01-01, which becomes 0 + 1462. B1 has no date style,
  // so its 7 is an ordinary number and must not be moved.
  book.sheets = {{"S", xml_row(1, number_cell("A1", "0", 1) + number_cell("B1", "7"))}};
  const auto workbook = open(book);
  ASSERT_TRUE(workbook);
  EXPECT_EQ(stream_of(*workbook, 0), (std::vector<Placed>{{0, 0, DateSerial{1462}}, {0, 1, 7.0}}));
}

TEST(XlsxWorkbook, CellsAndRowsWithoutReferencesFollowTheOnesBefore) {
  TestWorkbook book;
  // Row 3 is index 2. Its first two cells fall on columns 0 and 1, E3 jumps to column 4, and the
  // next cell continues from there at 5. The row without a number follows as index 3 and its
  // columns start again at 0; B9 is then row 8, column 1.
  book.sheets = {{"S",
                  "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c><c r=\"E3\"><v>5</v></c><c><v>6</v></c></row>"
                  "<row><c><v>7</v></c></row><row r=\"9\"><c r=\"B9\"><v>8</v></c></row>"}};
  const auto workbook = open(book);
  ASSERT_TRUE(workbook);
  EXPECT_EQ(stream_of(*workbook, 0),
            (std::vector<Placed>{{2, 0, 1.0}, {2, 1, 2.0}, {2, 4, 5.0}, {2, 5, 6.0}, {3, 0, 7.0}, {8, 1, 8.0}}));
}

TEST(XlsxWorkbook, RangeComesFromTheCellsPresentNeverTheDeclaredDimension) {
  TestWorkbook book;
  // The cells C60 and E62 span rows 59 to 61 and columns 2 to 4, a 3 by 3 range, although the
  // sheet declares A1:Z9000. The second sheet declares the whole grid and has no cells; trusting
  // that would mean over a million empty rows.
  book.sheets = {{"S", xml_row(60, number_cell("C60", "1")) + xml_row(62, number_cell("E62", "2")), "visible",
                  "<dimension ref=\"A1:Z9000\"/>"},
                 {"Empty", "", "visible", "<dimension ref=\"A1:XFD1048576\"/>"}};
  const auto workbook = open(book);
  ASSERT_TRUE(workbook);
  auto range = workbook->range(0);
  ASSERT_TRUE(range) << range.error();
  EXPECT_EQ(range->first_row(), 59u);
  EXPECT_EQ(range->first_column(), 2u);
  EXPECT_EQ(range->width(), 3u);
  EXPECT_EQ(range->height(), 3u);
  const CellValue none;
  // Row 61 has no cell in the file but lies inside the range, so it comes out as a row of three
  // empty values.
  EXPECT_EQ(rows_of(std::move(*range)),
            (std::vector<std::vector<CellValue>>{{1.0, none, none}, {none, none, none}, {none, none, 2.0}}));
  auto empty = workbook->range(1);
  ASSERT_TRUE(empty) << empty.error();
  // A range without cells has no height, and its first next_row() already reports the end.
  EXPECT_EQ(empty->height(), 0u);
  EXPECT_FALSE(empty->next_row());
}

TEST(XlsxWorkbook, OutsideInputThatIsRefused) {
  // The cases sit on both sides of the limits: XFD1048576 is column 16384 of row 1048576, the last
  // place allowed, while XFE1 is one column and A1048577 one row too far. The long run of letters
  // would overflow a 32-bit column number if it were added up unchecked. A cell without a
  // reference after XFD1 would fall on column 16385, so positions that are counted need the same
  // check as written ones.
  const struct {
    std::string data;
    std::string error;  // held by the stream's error
  } cases[] = {
      {xml_row(1, number_cell("XFD1048576", "1")), ""},
      {xml_row(1, number_cell("XFE1", "1")), "the cell reference \"XFE1\" lies beyond the last row"},
      {xml_row(1, number_cell("A1048577", "1")), "the cell reference \"A1048577\" lies beyond"},
      {xml_row(1, number_cell("AAAAAAAAAAAAAAAAAAAAAAAAA1", "1")), "lies beyond"},
      {xml_row(1, number_cell("1A", "1")), "the cell reference \"1A\" names no cell"},
      {"<row r=\"1048577\"><c><v>1</v></c></row>", "the row number \"1048577\" names no row"},
      {"<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", "beyond the last column (16384)"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></row>", "xl/worksheets/sheet1.xml is not well-formed XML: mismatched tag"},
  };
  for (const auto& c : cases) {
    TestWorkbook book;
    book.sheets = {{"S", c.data}};
    const auto workbook = open(book);
    // Opening succeeds even with a broken sheet, because the fault in a sheet's part comes to
    // light only when its cells are read.
    ASSERT_TRUE(workbook);
    const auto cells = stream_of(*workbook, 0);
    if (c.error.empty()) {
      EXPECT_TRUE(cells) << cells.error();
    } else {
      ASSERT_FALSE(cells) << c.data;
      EXPECT_NE(cells.error().find(c.error), std::string::npos) << cells.error();
      // The used range is built from the same cells, so it must fail as well and not return the
      // part read before the fault.
      EXPECT_FALSE(workbook->range(0)) << c.data;
    }
  }
}

TEST(XlsxWorkbook, DocumentTypeDeclarationsAreRefusedInAnyPart) {
  zip::testing::TempDir dir;
  // One entity repeats another four times and a third names a file outside the archive. The
  // declaration alone has to stop the reading, before any entity is expanded or fetched.
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>";
  {
    TestWorkbook book;
    book.sheets = {{"S", text_row(1, {"x"})}};
    write_xlsx(dir / "sheet.xlsx", book);
  }
  // The same workbook with a DOCTYPE first in its sheet, then in its workbook part.
  for (const std::string part : {"xl/worksheets/sheet1.xml", "xl/workbook.xml"}) {
    // Copies the archive entry by entry and changes only `part`, so that the declaration is the
    // one difference from a workbook that opens.
    auto archive = zip::Archive::open_file(dir / "sheet.xlsx");
    ASSERT_TRUE(archive);
    auto writer = zip::Writer::create(dir / "doctype.xlsx");
    ASSERT_TRUE(writer);
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
      auto reader = archive->open_entry(i);
      ASSERT_TRUE(reader);
      auto content = zip::testing::read_all(*reader);
      ASSERT_TRUE(content);
      std::string text(content->begin(), content->end());
      const std::string& name = archive->entries()[i].name;
      if (name == part) {
        // An XML declaration may stand only at the very start, and `doctype` brings its own, so an
        // existing one is cut away: the text then begins at the first '<' after "?>", or at its
        // first '<' when there is none.
        text.erase(0, text.find('<', text.find("?>") == std::string::npos ? 0 : text.find("?>")));
        // XML does not expand references inside comments, so the refusal cannot come from &ext;
        // being resolved; it must come from the declaration.
        text = doctype + "<!-- &ext; -->" + text;
      }
      ASSERT_TRUE(writer->add(name, zip::testing::to_bytes(text), zip::Compression::deflate));
    }
    // Must come before the file is opened again, since a ZIP archive's directory stands at its
    // end.
    ASSERT_TRUE(writer->finish());
    const std::string refused = fmt::format("{} holds a document type declaration (DOCTYPE)", part);
    auto workbook = XlsxWorkbook::open_file(dir / "doctype.xlsx");
    // The workbook part is read while opening, so the refusal shows there. The sheet's part is
    // read when its cells are streamed, so that workbook opens and the stream fails.
    if (part == "xl/workbook.xml") {
      ASSERT_FALSE(workbook);
      EXPECT_NE(workbook.error().find(refused), std::string::npos) << workbook.error();
    } else {
      ASSERT_TRUE(workbook) << workbook.error();
      const auto cells = stream_of(**workbook, 0);
      ASSERT_FALSE(cells);
      EXPECT_NE(cells.error().find(refused), std::string::npos) << cells.error();
    }
  }
}

TEST(XlsxWorkbook, StreamsLargeSheetsAndRowsInPieces) {
  // One row wider than a piece of the stream, then many narrow rows.
  std::string wide;
  // These cells carry no references, so their columns are counted, 0 to 9999, and the count must
  // carry on where one piece of the stream ends and the next begins.
  for (unsigned column = 0; column < 10000; ++column) wide += fmt::format("<c><v>{}</v></c>", column);
  std::string data = xml_row(1, wide);
  for (unsigned row = 2; row <= 20000; ++row) data += xml_row(row, number_cell(fmt::format("B{}", row), "1"));
  TestWorkbook book;
  book.sheets = {{"S", data}};
  const auto workbook = open(book);
  ASSERT_TRUE(workbook);
  const auto cells = stream_of(*workbook, 0);
  ASSERT_TRUE(cells) << cells.error();
  // 10,000 cells of the wide row and one in each of rows 2 to 20000. Asserted and not just
  // expected, because the next check indexes into the vector.
  ASSERT_EQ(cells->size(), 10000u + 19999u);
  EXPECT_EQ((*cells)[9999], (Placed{0, 9999, 9999.0}));
  EXPECT_EQ(cells->back(), (Placed{19999, 1, 1.0}));
}

TEST(XlsxWorkbook, OpensFromFileOrBytesAndByExtension) {
  TempDir dir;
  TestWorkbook book;
  book.sheets = {{"Only", text_row(1, {"a", "b"})}};
  // The upper-case extension shows that open_workbook() compares it without case.
  write_xlsx(dir / "List.XLSM", book);
  auto by_path = open_workbook(dir / "List.XLSM");
  ASSERT_TRUE(by_path) << by_path.error();
  EXPECT_EQ((*by_path)->sheet_names(), std::vector<std::string>{"Only"});
  auto range = (*by_path)->range(0);
  ASSERT_TRUE(range);
  EXPECT_EQ(rows_of(std::move(*range)), (std::vector<std::vector<CellValue>>{{std::string("a"), std::string("b")}}));

  // Must outlive `borrowed`, which reads these bytes in place; being declared first, it is
  // destroyed last.
  const Bytes held = zip::testing::read_file(dir / "List.XLSM");
  auto borrowed = XlsxWorkbook::open_borrowed(held);
  ASSERT_TRUE(borrowed) << borrowed.error();
  EXPECT_EQ(stream_of(**borrowed, 0), (std::vector<Placed>{{0, 0, std::string("a")}, {0, 1, std::string("b")}}));

  EXPECT_FALSE(open_workbook(dir / "List.csv"));
  const auto not_zip = XlsxWorkbook::open_bytes(zip::testing::to_bytes("plain text"));
  EXPECT_FALSE(not_zip);
  {
    // A sound ZIP archive that is no workbook: the archive opens, and the error then has to name
    // the part that is not there.
    auto writer = zip::Writer::create(dir / "other.xlsx");
    ASSERT_TRUE(writer->add("word/document.xml", zip::testing::to_bytes("<w/>"), zip::Compression::deflate));
    ASSERT_TRUE(writer->finish());
  }
  const auto no_workbook = XlsxWorkbook::open_file(dir / "other.xlsx");
  ASSERT_FALSE(no_workbook);
  EXPECT_EQ(no_workbook.error(), "the workbook has no xl/workbook.xml");
}

// An xls workbook of the kinds of cells carriers' lists hold.
constexpr const char* kXlsScript = R"(
import datetime
book = xlwt.Workbook()
title = book.add_sheet('Title')
title.write(0, 0, 'Cell sites')
data = book.add_sheet('Data')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
clock = xlwt.easyxf(num_format_str='hh:mm')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm')
data.write(2, 1, 'Latitude')
data.write(2, 2, 310410.0)
data.write(2, 3, 33.749)
data.write(3, 1, True)
data.write(3, 2, False)
data.write(3, 3, 42)
data.write(4, 1, 45000.75, stamp)
data.write(4, 2, 60, day)
data.write(4, 3, 1, day)
data.write(5, 1, 0.5, clock)
data.write(5, 2, 61, day)
data.write(5, 3, datetime.date(2024, 1, 15), day)
book.save(path)
)";

TEST(XlsWorkbook, ValuesDatesAndRangeFromFileAndFromBytes) {
  TempDir dir;
  write_xls(dir / "list.xls", kXlsScript);
  auto from_file = XlsWorkbook::open_file(dir / "list.xls");
  ASSERT_TRUE(from_file) << from_file.error();
  // Bytes take another way in: they are written to a memory file, which the child process opens by
  // its /proc/self/fd name. Both ways must give equal results, hence the loop.
  auto from_bytes = XlsWorkbook::open_bytes(zip::testing::read_file(dir / "list.xls"));
  ASSERT_TRUE(from_bytes) << from_bytes.error();
  for (const auto* workbook : {from_file->get(), from_bytes->get()}) {
    EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Title", "Data"}));
    auto range = workbook->range(1);
    ASSERT_TRUE(range) << range.error();
    // The script writes rows 2 to 5 and columns 1 to 3, counted from 0. FreeXL reports its
    // dimensions from A1, so these offsets show that the empty cells before the data were not sent
    // as cells.
    EXPECT_EQ(range->first_row(), 2u);
    EXPECT_EQ(range->first_column(), 1u);
    EXPECT_EQ(range->width(), 3u);
    const auto text = [](const char* t) { return CellValue(std::string(t)); };
    const auto rows = rows_of(std::move(*range));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], text("Latitude"));
    // A whole number written as 310410.0 may be reported as an integer or as a double; both are
    // accepted here.
    EXPECT_TRUE(rows[0][1] == CellValue(std::int64_t{310410}) || rows[0][1] == CellValue(310410.0));
    EXPECT_EQ(rows[0][2], CellValue(33.749));
    // Booleans arrive as the integers 1 and 0, unlike in an xlsx sheet, where the same cells would
    // hold true and false.
    EXPECT_EQ(rows[1], (std::vector<CellValue>{std::int64_t{1}, std::int64_t{0}, std::int64_t{42}}));
    // Dates and times as their serials, the time of day kept, as an xlsx sheet gives them.
    EXPECT_EQ(rows[2], (std::vector<CellValue>{DateSerial{45000.75}, DateSerial{60}, DateSerial{1}}));
    // 0.5 is noon with no day, 61 is 1900-03-01, the first day after the 1900 system's extra leap
    // day, and 2024-01-15 is serial 45306.
    EXPECT_EQ(rows[3], (std::vector<CellValue>{DateSerial{0.5}, DateSerial{61}, DateSerial{45306}}));
    auto title = workbook->range(0);
    ASSERT_TRUE(title);
    EXPECT_EQ(rows_of(std::move(*title)), (std::vector<std::vector<CellValue>>{{text("Cell sites")}}));
  }
}

TEST(XlsWorkbook, FormulaCellsGiveTheirLastResultsAndDatesTheirStoredNumbers) {
  TempDir dir;
  // cached() stores a result with the formula, while the plain xlwt.Formula has none. The last
  // text is over 9,000 characters, more than the 8,224 bytes a BIFF8 record can hold, so it has to
  // continue in further records.
  write_xls(dir / "formulas.xls", R"(
book = xlwt.Workbook()
book.dates_1904 = True
sheet = book.add_sheet('S')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
clock = xlwt.easyxf(num_format_str='h:mm')
sheet.write(0, 0, cached('60+5', 65.0))
sheet.write(0, 1, cached('"N"&"E 1"', 'NE 1'))
sheet.write(0, 2, cached('1=1', True))
sheet.write(0, 3, cached('1/0', '#DIV/0!'))
sheet.write(0, 4, cached('TODAY()', 43000.5), day)
sheet.write(0, 5, xlwt.Formula('1+1'))
sheet.write(1, 0, 43000.75, clock)
sheet.write(1, 1, 43000, day)
sheet.write(1, 2, cached('"\u00e9" & REPT("x", 9000)', '\u00e9' + 'x' * 9000))
book.save(path)
)");
  auto from_file = XlsWorkbook::open_file(dir / "formulas.xls");
  ASSERT_TRUE(from_file) << from_file.error();
  auto from_bytes = XlsWorkbook::open_bytes(zip::testing::read_file(dir / "formulas.xls"));
  ASSERT_TRUE(from_bytes) << from_bytes.error();
  for (const auto* workbook : {from_file->get(), from_bytes->get()}) {
    auto range = workbook->range(0);
    ASSERT_TRUE(range) << range.error();
    // Formula results are sent after FreeXL's cells of the same sheet, and SheetRange keeps the
    // later of two cells at one place, so a result wins over whatever FreeXL gave there.
    const auto rows = rows_of(std::move(*range));
    ASSERT_EQ(rows.size(), 2u);
    // A 1904-based workbook's serials move to the 1900 base, formula results
    // too; a formula saved without a result holds an empty text.
    EXPECT_EQ(rows[0], (std::vector<CellValue>{65.0, std::string("NE 1"), std::int64_t{1}, CellError{"#DIV/0!"},
                                               DateSerial{44462.5}, std::string()}));
    // A time keeps its day; a text result runs on through its CONTINUE records.
    EXPECT_EQ(rows[1][0], CellValue(DateSerial{44462.75}));
    // 43000 + 1462 = 44462: the shift applies to plain date cells as it does to the formula result
    // 43000.5 above, which became 44462.5.
    EXPECT_EQ(rows[1][1], CellValue(DateSerial{44462}));
    // The two leading bytes are "é" in UTF-8, the encoding in which texts are given.
    EXPECT_EQ(rows[1][2], CellValue("\xC3\xA9" + std::string(9000, 'x')));
  }
}

TEST(XlsWorkbook, AWorkbookInTheMiniStreamReadsTheSame) {
  TempDir dir;
  write_xls(dir / "padded.xls", kXlsScript);
  write_xls(dir / "small.xls", std::string(kXlsScript) + "into_mini_stream(path)\n");
  // Makes sure the script really changed the file; otherwise the comparison below would hold one
  // layout against itself.
  ASSERT_LT(std::filesystem::file_size(dir / "small.xls"), std::filesystem::file_size(dir / "padded.xls"));
  const auto padded = XlsWorkbook::open_file(dir / "padded.xls");
  const auto small = XlsWorkbook::open_file(dir / "small.xls");
  ASSERT_TRUE(padded) << padded.error();
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ((*small)->sheet_names(), (*padded)->sheet_names());
  for (std::size_t sheet = 0; sheet < 2; ++sheet) {
    auto want = (*padded)->range(sheet), got = (*small)->range(sheet);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(rows_of(std::move(*got)), rows_of(std::move(*want)));
  }
  // Asks the record reader directly, because equal ranges do not prove that it worked: when it
  // fails, the dates are taken from FreeXL's texts and look the same.
  const auto records = biff::read_workbook_records(zip::testing::read_file(dir / "small.xls"));
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(records->sheets.size(), 2u);
  EXPECT_EQ(records->sheets[1].number_at(4, 1), 45000.75);
}

TEST(XlsWorkbook, WithoutItsOwnRecordsAWorkbookKeepsFreeXlsValues) {
  // The root's mini stream (which this workbook does not use) is said to
  // begin outside the file: FreeXL reads on, the workbook's records cannot be read.
  TempDir dir;
  // The header's field at 0x30 gives the first directory sector, and sector n begins at 512 * (n +
  // 1) because the header fills the first 512 bytes. The root entry comes first there, with its
  // start sector at 0x74 and its size after it. Sector 0x1000 would begin at byte 2,097,664, far
  // past the end of this small file.
  write_xls(dir / "list.xls", std::string(kXlsScript) + R"(
import struct
raw = bytearray(open(path, 'rb').read())
root = 512 * (struct.unpack_from('<I', raw, 0x30)[0] + 1)
struct.pack_into('<II', raw, root + 0x74, 0x1000, 64)
open(path, 'wb').write(raw)
)");
  // Confirms first that the records fail, so that the values below can only have come from FreeXL.
  EXPECT_EQ(biff::read_workbook_records(zip::testing::read_file(dir / "list.xls")).error(),
            "the compound file's sector chains are damaged");
  const auto workbook = XlsWorkbook::open_file(dir / "list.xls");
  ASSERT_TRUE(workbook) << workbook.error();
  auto range = (*workbook)->range(1);
  ASSERT_TRUE(range) << range.error();
  // The dates and times from FreeXL's texts, to the second.
  const auto rows = rows_of(std::move(*range));
  ASSERT_EQ(rows.size(), 4u);
  // "1900-02-29" is taken as 60 directly. "1900-01-01" is 2 days after 1899-12-30 and, being under
  // 61, loses one to give 1. For the first cell, 18:00:00 adds 64800 / 86400 = 0.75 to day 45000.
  EXPECT_EQ(rows[2], (std::vector<CellValue>{DateSerial{45000.75}, DateSerial{60}, DateSerial{1}}));
  // A time alone has no day, so 12:00:00 gives 43200 / 86400 = 0.5. "1900-03-01" counts 61 days
  // and is left as it is, the first date that needs no correction.
  EXPECT_EQ(rows[3], (std::vector<CellValue>{DateSerial{0.5}, DateSerial{61}, DateSerial{45306}}));
}

TEST(XlsWorkbook, NotALegacyWorkbookGivesTheReadersText) {
  TempDir dir;
  TestWorkbook book;
  book.sheets = {{"S", text_row(1, {"x"})}};
  // An xlsx file is a ZIP archive and lacks the compound file header, so FreeXL refuses it; its
  // error code becomes this text in the child and comes back through the pipe.
  const auto xlsx = XlsWorkbook::open_bytes(xlsx_bytes(book));
  ASSERT_FALSE(xlsx);
  EXPECT_EQ(xlsx.error(), "the file is not a legacy Excel workbook (no compound file header)");
  const auto missing = XlsWorkbook::open_file(dir / "gone.xls");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the file does not exist or cannot be opened");
}

// A workbook found by fuzzing that makes FreeXL itself crash while it opens it
// (zlib-packed, in base64).
constexpr const char* kCrashingXls =
    "eNrtmF1oHFUUx8+dj53Zr9nZ2URICiGkNNU0leajaSo0awu2UDDWClWqqI1ZUWNTWfbBKmi15kkEwSfFl0J90IeqL9ZSS/VFBIWW"
    "+iAoQqKPPgkKPrQZz/3vnettvEJXbCGyZ5mz/70z85t/7se5m718qbp86uP+FVoTM+TSapqnnNEm+MhnH2Li82kqZfYe8pF2Y11F"
    "PuSBzPl0vvxNIMdQjvcKOfSR9wVnop/4eISeo9lji43BWxh74OGIkB52CY/nnkPv8hFRH3wlyE8g15A/xLWfId+NljeQd/G1y+Iw"
    "XarPjkyrefyQM4RzEWdBZ3HP92gZo176Ss7jl98U7Wt92t18+siz6+zEgFei08RDuq+x2GjKzxV6jwpExzm2Hj26dX5+mXp4uE/T"
    "7+kg0W/Zuv58sNt+a9sFcfsf17cH/9Ae8iCubX/L8YhOUPq4kJN5iUv0Ba89Fx5YojLtLsoPPt3XeqrRvEpfMoVw8FJvNZ5vDW7L"
    "xFgmxjMxkYnJTGzPxFQmdmRiOhM7gwy4Tasxrca1mtBqUqvtWk1ptUOraa12FuRmhOIVX1e8yljSJc7zVIGuYmHH3HdX3//1yr1z"
    "B+qPoeUENqz2trZJ9iGl9Iq8g2+OcKYHWZ4ZwR1bkF8FdQN0P3IPdy+/Dx/oVWLvSVzzGs4O83MmEN/WNxv6dtZLv9z/6cDSz/U7"
    "WJ/Zt/JCz5nv6qdoiMdwnu+Xr5M0KkbFO2/LOFfP3oUqgD8i9/2tGIZOrLynau+u0DW5/DmqyBeYQLp3Ehq66LDyHdknLrcKMISF"
    "IcAQiiHAeNiRjGHNEGC0fTgWhgOGoxjtUYrgY0QzHMOHa2G4YLiK4YJRDCTjTs1wDR+eheGB4SmGB0Y/fExqhmf48C0MHwxfMXww"
    "zvOiS6Yk4SIYvuEjZ2HkwMgpRg6MYfi4S/vIGT4CCyMAI1CMAIyFWDJmNCMwfIQWRghGqBghGOPwsUczQsNH3sLIg5FXjDwYG3ol"
    "Y69m5A0fBQujAEZBMQpgzMDHfs0oGD6KFkYRjKJiFMH4uk8yZjWjaPgoWRglVJSSYpTA2A8fBzWjZPgoWxhl+CgrRhmMFwck45Bm"
    "lA0fkYURgREpRgTGIfg4rBmR4aNiYVTAqChGBYwtGyXjUc2oGD5iCyMGIwZDXiEZc/Axpxmx4aNqYVTBqCofVTB+2CwZT2pG1fCR"
    "WBgJGIliJGAswsczmpEYPmoWRg2MmmLUwHh9VDIWNaOmfMw4CX0iyxV/tfwrbvYe5Krdx123e9Dauv2SU1A1+YOsV8nWq93oIFbT"
    "bh9049+FLDwOSky71PiqhAXqd51rfKx2fyb538ZBOsavFv9LeQ9voC1q0vGO5s9t5IuMJW64XqW6Yj3IT2/SAn+JkD4WOp6/vAUJ"
    "8++54Rvj/24Jdfr81U583uTn/wk6iIG4";

TEST(XlsWorkbook, AWorkbookThatCrashesItsReaderIsRefusedAndReadingGoesOn) {
  TempDir dir;
  // Python decodes and unpacks the workbook into the temporary directory; with -c, argv[1] is the
  // packed text and argv[2] the path to write.
  const auto unpacked = zip::testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import base64, sys, zlib; open(sys.argv[2], 'wb').write(zlib.decompress(base64.b64decode(sys.argv[1])))",
       kCrashingXls, (dir / "crafted.xls").string()});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
  // FreeXL crashes in the forked child only. The parent sees that the child did not exit with
  // status 0, drops whatever it sent and returns the text used for crafted files.
  const auto crafted = XlsWorkbook::open_file(dir / "crafted.xls");
  ASSERT_FALSE(crafted);
  EXPECT_EQ(crafted.error(), "the workbook is damaged or crafted to harm its reader");
  const auto from_bytes = XlsWorkbook::open_bytes(zip::testing::read_file(dir / "crafted.xls"));
  ASSERT_FALSE(from_bytes);
  // The workbook's own records are read in this process, whatever they hold,
  // without a read outside the bytes (which the sanitizers would report).
  (void)biff::read_workbook_records(zip::testing::read_file(dir / "crafted.xls"));
  // Each workbook gets a child of its own, so an ordinary one must still open after the crash.
  write_xls(dir / "list.xls", kXlsScript);
  const auto sound = XlsWorkbook::open_file(dir / "list.xls");
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->get()->sheet_names().size(), 2u);
}

}  // namespace
}  // namespace zarvo::spreadsheet
