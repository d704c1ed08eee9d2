// libFuzzer target for the workbook readers. The first byte chooses what the
// rest is: even, the XML of an xlsx sheet, packed into an otherwise sound
// workbook and streamed and ranged; odd, an xls workbook whose records are
// read here, in this process, and which the FreeXL adapter ranges sheet by
// sheet in its child.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/spreadsheet/biff_records.hpp"
#include "platform/spreadsheet/workbook.hpp"
#include "platform/zip/writer.hpp"

namespace {

constexpr std::size_t kMaxCells = 1 << 20;

// A workbook of one sheet whose part is `sheet`, with shared strings and a
// date style for the sheet to refer to; stored members, so the bytes reach
// the parser as the fuzzer made them.
std::vector<std::uint8_t> workbook_around(std::string_view sheet) {
  static const std::string path = [] {
    std::string name = "/tmp/zarvo-spreadsheet-fuzz-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) ::close(fd);
    return name;
  }();
  auto writer = zarvo::zip::Writer::create(path);
  if (!writer) return {};
  const auto add = [&](std::string_view name, std::string_view text) {
    (void)writer->add(name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                      zarvo::zip::Compression::stored);
  };
  add("xl/workbook.xml",
      "<workbook xmlns:r=\"r\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"S\" "
      "r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels",
      "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  add("xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><r><t>b</t></r><rPh><t>c</t></rPh></si></sst>");
  add("xl/styles.xml",
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yy\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>");
  add("xl/worksheets/sheet1.xml", sheet);
  if (!writer->finish()) return {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> bytes;
  for (int c; file && (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  if (file) std::fclose(file);
  return bytes;
}

void drain(const zarvo::spreadsheet::Workbook& workbook) {
  for (std::size_t i = 0; i < workbook.sheet_names().size(); ++i) {
    auto range = workbook.range(i);
    if (!range) continue;
    for (std::size_t rows = 0; rows < 1024 && range->next_row(); ++rows) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    (void)zarvo::spreadsheet::biff::read_workbook_records(rest);
    if (auto workbook = zarvo::spreadsheet::XlsWorkbook::open_bytes(rest)) drain(**workbook);
    return 0;
  }
  auto workbook = zarvo::spreadsheet::XlsxWorkbook::open_bytes(
      workbook_around({reinterpret_cast<const char*>(rest.data()), rest.size()}));
  if (!workbook) return 0;
  if (auto cells = (*workbook)->cells(0))
    for (std::size_t n = 0; n < kMaxCells; ++n) {
      const auto cell = cells->next();
      if (!cell || *cell == nullptr) break;
    }
  drain(**workbook);
  return 0;
}
