#include "platform/spreadsheet/test_workbooks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/zip/writer.hpp"

namespace zarvo::spreadsheet::testing {
namespace {

std::string column_name(unsigned index) {
  std::string name;
  for (++index; index > 0; index = (index - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (index - 1) % 26));
  return name;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string xml_row(unsigned number, std::string_view cells) {
  return fmt::format("<row r=\"{}\">{}</row>", number, cells);
}

std::string number_cell(std::string_view reference, std::string_view value, int style) {
  return style < 0 ? fmt::format("<c r=\"{}\"><v>{}</v></c>", reference, value)
                   : fmt::format("<c r=\"{}\" s=\"{}\"><v>{}</v></c>", reference, style, value);
}

std::string inline_cell(std::string_view reference, std::string_view text) {
  return fmt::format("<c r=\"{}\" t=\"inlineStr\"><is><t>{}</t></is></c>", reference, escaped(text));
}

std::string typed_cell(std::string_view reference, std::string_view type, std::string_view value) {
  return fmt::format("<c r=\"{}\" t=\"{}\"><v>{}</v></c>", reference, type, escaped(value));
}

std::string text_row(unsigned number, const std::vector<std::string>& texts) {
  std::string cells;
  for (unsigned i = 0; i < texts.size(); ++i)
    cells += inline_cell(fmt::format("{}{}", column_name(i), number), texts[i]);
  return xml_row(number, cells);
}

void write_xlsx(const std::filesystem::path& path, const TestWorkbook& workbook) {
  constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  constexpr std::string_view kRelations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  constexpr std::string_view kPackage = "http://schemas.openxmlformats.org/package/2006/relationships";
  auto writer = zip::Writer::create(path);
  ASSERT_TRUE(writer) << writer.error();
  const auto add = [&](std::string_view name, const std::string& text) {
    const auto done = writer->add(name, zip::testing::to_bytes(text), zip::Compression::deflate);
    ASSERT_TRUE(done) << done.error();
  };
  std::string sheets, relations;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    const auto& sheet = workbook.sheets[i];
    sheets += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" state=\"{}\" r:id=\"rId{}\"/>", escaped(sheet.name), i + 1,
                          sheet.state, i + 1);
    relations += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"{}worksheets/sheet{}.xml\"/>",
                             i + 1, kRelations, workbook.absolute_targets ? "/xl/" : "", i + 1);
    add(fmt::format("xl/worksheets/sheet{}.xml", i + 1),
        fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
                    "xmlns=\"{}\">{}<sheetData>{}</sheetData></worksheet>",
                    kMain, sheet.before_data, sheet.data));
  }
  if (!workbook.shared_strings.empty()) {
    std::string items;
    for (const auto& item : workbook.shared_strings) items += "<si>" + item + "</si>";
    relations +=
        fmt::format("<Relationship Id=\"rIdS\" Type=\"{}/sharedStrings\" Target=\"sharedStrings.xml\"/>", kRelations);
    add("xl/sharedStrings.xml", fmt::format("<sst xmlns=\"{}\">{}</sst>", kMain, items));
  }
  if (!workbook.styles.empty()) {
    relations += fmt::format("<Relationship Id=\"rIdT\" Type=\"{}/styles\" Target=\"styles.xml\"/>", kRelations);
    add("xl/styles.xml", fmt::format("<styleSheet xmlns=\"{}\">{}</styleSheet>", kMain, workbook.styles));
  }
  add("_rels/.rels", fmt::format("<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                                 "Target=\"xl/workbook.xml\"/></Relationships>",
                                 kPackage, kRelations));
  add("xl/workbook.xml",
      fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><workbookPr{}/><sheets>{}</sheets></workbook>", kMain,
                  kRelations, workbook.date1904 ? " date1904=\"1\"" : "", sheets));
  add("xl/_rels/workbook.xml.rels", fmt::format("<Relationships xmlns=\"{}\">{}</Relationships>", kPackage, relations));
  const auto done = writer->finish();
  ASSERT_TRUE(done) << done.error();
}

Bytes xlsx_bytes(const TestWorkbook& workbook) {
  zip::testing::TempDir dir;
  write_xlsx(dir / "book.xlsx", workbook);
  return zip::testing::read_file(dir / "book.xlsx");
}

void write_xls(const std::filesystem::path& path, std::string_view script) {
  const std::string program = fmt::format("import sys, xlwt\npath = sys.argv[1]\n{}\n", script);
  const auto result = zip::testing::run_tool({"/usr/bin/python3", "-c", program, path.string()});
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace zarvo::spreadsheet::testing
