// Reading carrier lists from workbooks: a generated xlsx sheet streamed cell
// by cell into a sink that only counts, against xlsx2csv and openpyxl's
// read-only mode on the same file; and a generated xls read as ranges
// against xlrd reading every cell. Prints each time, its peak resident
// memory and the ratio ours / theirs (below 1: faster). Ours should stay
// flat in memory whatever the number of rows.
//
//   bench_workbooks [--rows N] [--xls-rows N]     (defaults 500000 and 65000)
#include <fmt/format.h>

#include <fstream>
#include <string>

#include "bench/bench_common.hpp"
#include "bench/cell_site_db/counting_sink.hpp"
#include "cellular/cell_site_db/intake/workbook_sheets.hpp"
#include "platform/spreadsheet/workbook.hpp"
#include "platform/zip/writer.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::CountingSink;
using zarvo::bench::die;
using zarvo::bench::must;
using zarvo::bench::run_python_reference;
using zarvo::bench::seconds;

// Cell references are built from one letter, 'A' plus the column, so this must not pass 26; 20
// columns end at T.
constexpr std::size_t kColumns = 20;
// Counts the two headings at indexes 0 and 1, so it must stay above 2 for the modulo that picks a
// site string.
constexpr std::size_t kStrings = 1000;

// Writes the smallest set of parts that makes a workbook, then the sheet as a stream of chunks, so
// that memory does not grow with the rows. The sheet has rows + 1 rows, the first being the
// heading. Strings are stored once in a shared table and the cells name them by position.
void write_xlsx(const fs::path& path, std::uint64_t rows) {
  auto writer = must(zarvo::zip::Writer::create(path));
  const auto add = [&](std::string_view name, const std::string& text) {
    must(writer.add(name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                    zarvo::zip::Compression::deflate));
  };
  add("[Content_Types].xml",
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
  add("_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml",
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"Sites\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // The ids tie the parts together: rId1 must match the r:id of the sheet in xl/workbook.xml.
  // Targets are relative to the xl folder.
  add("xl/_rels/workbook.xml.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/></Relationships>");
  // A string's position is its index, so the headings must come first; the loop starts at 2 to
  // keep i equal to the position, and index 2 reads SITE-00002 Main St.
  std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  strings += "<si><t>Latitude</t></si><si><t>Longitude</t></si>";
  for (std::size_t i = 2; i < kStrings; ++i) strings += fmt::format("<si><t>SITE-{:05} Main St</t></si>", i);
  add("xl/sharedStrings.xml", strings + "</sst>");

  // This entry stays open across many writes, so the parts added whole are all written before it.
  must(writer.begin_entry("xl/worksheets/sheet1.xml", zarvo::zip::Compression::deflate));
  // The heading cells point at strings 0 and 1, Latitude and Longitude; the other 18 columns have
  // no heading cell.
  std::string chunk =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
  std::uint64_t seed = 42;
  // Row numbers in a sheet start at 1 and the heading has taken it, so the data runs from 2 to
  // rows + 1.
  for (std::uint64_t row = 2; row <= rows + 1; ++row) {
    chunk += fmt::format("<row r=\"{}\">", row);
    for (std::size_t column = 0; column < kColumns; ++column) {
      const char letter = static_cast<char>('A' + column);
      const std::uint64_t x = zarvo::bench::xorshift(seed);
      // Columns D, H, L, P and T hold strings, the other 15 numbers. The index 2 + x % 998 stays
      // within 2 to 999 and so never picks a heading. For a number, x = 12345 gives 145.2345.
      if (column % 4 == 3)
        chunk += fmt::format("<c r=\"{}{}\" t=\"s\"><v>{}</v></c>", letter, row, 2 + x % (kStrings - 2));
      else
        chunk += fmt::format("<c r=\"{}{}\"><v>{}.{:04}</v></c>", letter, row, x % 200, x % 10000);
    }
    chunk += "</row>";
    // Hands the text on once it passes 1 MiB; what is left after the last row goes out with the
    // closing tags.
    if (chunk.size() > (1 << 20)) {
      must(writer.write({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}));
      chunk.clear();
    }
  }
  chunk += "</sheetData></worksheet>";
  must(writer.write({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}));
  must(writer.end_entry());
  must(writer.finish());
}

// The converter runs as a process of its own, so its peak is read from RUSAGE_CHILDREN, where the
// other two scripts read RUSAGE_SELF. Linux gives ru_maxrss in KiB, hence the division to reach
// MiB.
constexpr const char* kXlsx2csv = R"PY(
import resource, subprocess, sys, time
start = time.perf_counter()
subprocess.run(["xlsx2csv", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
)PY";

// Read-only mode parses rows as the loop asks for them, so the loop must run inside the timed
// part. The import comes before the clock starts, and the assertion stops a run that saw no cells.
constexpr const char* kOpenpyxl = R"PY(
import resource, sys, time, openpyxl
start = time.perf_counter()
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for row in book.active.iter_rows(values_only=True):
    cells += len(row)
assert cells > 0
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// Opening the book is timed together with the cell reads, as it is on our side for xls.
constexpr const char* kXlrd = R"PY(
import resource, sys, time, xlrd
start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1])
cells = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            sheet.cell_value(r, c)
            cells += 1
assert cells > 0
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// Here the row count includes the heading, so 65000 gives 64999 rows of data; an xls sheet cannot
// hold more than 65536 in all. Every fourth column is a string: row 1 has 31.25 in column 0 and
// SITE-00010 in column 3.
constexpr const char* kXlwt = R"PY(
import sys, xlwt
rows = int(sys.argv[2])
book = xlwt.Workbook()
sheet = book.add_sheet("Sites")
for c in range(20):
    sheet.write(0, c, "Latitude" if c == 0 else f"Column {c}")
for r in range(1, rows):
    for c in range(20):
        sheet.write(r, c, f"SITE-{(r * 7 + c) % 1000:05}" if c % 4 == 3 else (r * 31 + c) % 200 + 0.25)
book.save(sys.argv[1])
)PY";

// Both sides give seconds and MiB, so one line can set them side by side; a ratio below 1 means
// ours was faster.
void report(std::string_view what, const zarvo::bench::ChildMeasure& ours, std::string_view tool,
            const zarvo::bench::ReferenceMeasure& theirs) {
  fmt::print("{:<32} ours {:7.2f} s ({:4} MiB)   {:<18} {:7.2f} s ({:4} MiB)   ratio {:.2f}\n", what, ours.seconds,
             ours.peak_mib, tool, theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 500'000, xls_rows = 65'000;
  // The callback asks for the number only after it knows the option's name, and answers false for
  // a name it does not know.
  zarvo::bench::read_options(argc, argv, "bench_workbooks [--rows N] [--xls-rows N]",
                             [&](const std::string& arg, auto number) {
                               if (arg == "--rows")
                                 rows = number();
                               else if (arg == "--xls-rows")
                                 xls_rows = number();
                               else
                                 return false;
                               return true;
                             });
  zarvo::bench::note_sanitizers();
  const fs::path work = zarvo::bench::temp_folder("zarvo-workbook-bench");
  const fs::path xlsx = work / "sites.xlsx";
  write_xlsx(xlsx, rows);
  fmt::print("xlsx of {} rows by {} columns: {:.0f} MB\n", rows, kColumns, fs::file_size(xlsx) / 1e6);

  const auto ours = zarvo::bench::measure_in_child([&] {
    auto workbook = must(zarvo::spreadsheet::XlsxWorkbook::open_file(xlsx));
    CountingSink sink;
    const double took = seconds([&] { must(zarvo::cell_site_db::stream_workbook_cells(*workbook, sink)); });
    // The heading is not among the counted rows, so the count must equal rows, with 20 cells in
    // each: 10,000,000 by default. Any other count gives -1.0 in place of a time.
    return sink.rows == rows && sink.cells == rows * kColumns ? took : -1.0;
  });
  const std::string what = fmt::format("xlsx, {} rows streamed", rows);
  // Our one measurement is set against both tools, which read the same file.
  report(what, ours, "xlsx2csv", run_python_reference(work, kXlsx2csv, {xlsx.string()}));
  report(what, ours, "openpyxl read-only", run_python_reference(work, kOpenpyxl, {xlsx.string()}));

  const fs::path xls = work / "sites.xls";
  if (zarvo::bench::run_program({"/usr/bin/python3", "-c", kXlwt, xls.string(), std::to_string(xls_rows)}) != 0)
    die("xlwt could not write the xls workbook");
  const auto ours_xls = zarvo::bench::measure_in_child([&] {
    CountingSink sink;
    // Opening belongs to the timed part here, to match the xlrd script, whose clock also starts
    // before it opens the book.
    const double took = seconds([&] {
      auto workbook = must(zarvo::spreadsheet::XlsWorkbook::open_file(xls));
      must(zarvo::cell_site_db::read_workbook_ranges(*workbook, sink));
    });
    // xls_rows includes the heading and the sink's count does not, hence the 1 added before
    // comparing.
    return sink.rows + 1 == xls_rows ? took : -1.0;
  });
  report(fmt::format("xls, {} rows as ranges", xls_rows), ours_xls, "xlrd",
         run_python_reference(work, kXlrd, {xls.string()}));
  fs::remove_all(work);
  return 0;
}
