#pragma once
// Workbooks for the tests of the readers and of their callers: xlsx parts
// written by hand (so every corner of the format can be shown), and xls
// workbooks written by python3-xlwt from a script.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/test_fixtures.hpp"

namespace zarvo::spreadsheet::testing {

using zip::testing::Bytes;

struct TestSheet {
  std::string name;
  std::string data;  // the XML inside <sheetData>
  std::string state = "visible";
  std::string before_data = "";  // XML of the worksheet before <sheetData> (a <dimension>, say)
};

struct TestWorkbook {
  std::vector<TestSheet> sheets;
  std::vector<std::string> shared_strings;  // the XML inside each <si>
  // The XML inside <styleSheet>; none writes no styles part.
  std::string styles;
  bool date1904 = false;
  // Relationship targets as absolute names ("/xl/worksheets/...") instead of
  // names relative to xl/.
  bool absolute_targets = false;
};

Bytes xlsx_bytes(const TestWorkbook& workbook);
void write_xlsx(const std::filesystem::path& path, const TestWorkbook& workbook);

// A row element, and cells: a number, an inline string, a shared string by
// index, and a cell of any type and value.
std::string xml_row(unsigned number, std::string_view cells);
std::string number_cell(std::string_view reference, std::string_view value, int style = -1);
std::string inline_cell(std::string_view reference, std::string_view text);
std::string typed_cell(std::string_view reference, std::string_view type, std::string_view value);
// A row of inline strings from column A on.
std::string text_row(unsigned number, const std::vector<std::string>& texts);

// Runs a python3 script with xlwt imported as `xlwt`, the workbook path as
// `path`, and cached(formula, result): an xlwt formula written with the
// result of its last calculation (a number, text, boolean, "#DIV/0!" or
// "#N/A"), which xlwt alone leaves out, and into_mini_stream(path), which
// writes the saved workbook again with its stream in the compound file's
// mini stream; fails the test when it fails.
void write_xls(const std::filesystem::path& path, std::string_view script);

}  // namespace zarvo::spreadsheet::testing
