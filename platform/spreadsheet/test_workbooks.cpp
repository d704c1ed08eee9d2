/*
 * Builds workbooks for tests in two ways. For xlsx, the small helpers make row and cell XML that a
 * caller puts into a TestSheet, and write_xlsx() wraps it in the parts of a package and zips them.
 * For xls, write_xls() runs a Python script with xlwt, after a prelude that adds cached() and
 * into_mini_stream(). Failures are reported as googletest assertions, so the functions have to be
 * called from within a running test.
 */
#include "platform/spreadsheet/test_workbooks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/zip/writer.hpp"

namespace zarvo::spreadsheet::testing {
namespace {

// Takes an index from 0 and builds the letters from the last to the first. There is no zero digit,
// hence the step down by one before each division: 0 gives A, 25 gives Z, and 27 becomes 28, which
// gives B, then 1, which gives A, so AB.
std::string column_name(unsigned index) {
  std::string name;
  for (++index; index > 0; index = (index - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (index - 1) % 26));
  return name;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Quotes are
// replaced as well because sheet names go into an attribute.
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

// A negative style leaves the s attribute out altogether, which is not the same XML as style 0.
// The value is written as given, without escaping.
std::string number_cell(std::string_view reference, std::string_view value, int style) {
  return style < 0 ? fmt::format("<c r=\"{}\"><v>{}</v></c>", reference, value)
                   : fmt::format("<c r=\"{}\" s=\"{}\"><v>{}</v></c>", reference, style, value);
}

std::string inline_cell(std::string_view reference, std::string_view text) {
  return fmt::format("<c r=\"{}\" t=\"inlineStr\"><is><t>{}</t></is></c>", reference, escaped(text));
}

// The value is a string for any type; for a shared string it is the index of the item in
// TestWorkbook::shared_strings, counted from 0.
std::string typed_cell(std::string_view reference, std::string_view type, std::string_view value) {
  return fmt::format("<c r=\"{}\" t=\"{}\"><v>{}</v></c>", reference, type, escaped(value));
}

// The position in the list gives the column: the second text of row 3 goes to B3. An empty text
// still writes a cell, so it does not shift those after it.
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
  // An ASSERT in here returns from the lambda only: a part that fails marks the test as failed,
  // and write_xlsx() goes on to the next part.
  const auto add = [&](std::string_view name, const std::string& text) {
    const auto done = writer->add(name, zip::testing::to_bytes(text), zip::Compression::deflate);
    ASSERT_TRUE(done) << done.error();
  };
  std::string sheets, relations;
  // The number i + 1 ties three places together: the sheet's r:id, the Id of its relationship and
  // the name of its part. The first sheet is rId1 in both and lies in sheet1.xml, so a change to
  // one needs the others changed too.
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
  // Items are joined as raw XML, so a caller can give rich text runs and must escape plain text
  // itself. The ids rIdS and rIdT cannot clash with the numbered ids of the sheets.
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
  // The workbook part and its relationships come after the sheets, strings and styles, because the
  // steps above gather their contents in sheets and relations.
  add("xl/workbook.xml",
      fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><workbookPr{}/><sheets>{}</sheets></workbook>", kMain,
                  kRelations, workbook.date1904 ? " date1904=\"1\"" : "", sheets));
  add("xl/_rels/workbook.xml.rels", fmt::format("<Relationships xmlns=\"{}\">{}</Relationships>", kPackage, relations));
  const auto done = writer->finish();
  ASSERT_TRUE(done) << done.error();
}

// Goes through a file in a temporary directory, since the zip writer is given a path to write to.
Bytes xlsx_bytes(const TestWorkbook& workbook) {
  zip::testing::TempDir dir;
  write_xlsx(dir / "book.xlsx", workbook);
  return zip::testing::read_file(dir / "book.xlsx");
}

// xlwt writes a formula without the result a spreadsheet program keeps from
// its last calculation (its record holds an empty text); cached() gives the
// record that result as such a program saves it: a number in place, a text
// in a STRING record after the formula's (and CONTINUE records when it is
// long), a boolean or error as a tagged value.
constexpr std::string_view kCachedFormulas = R"(
import struct
from xlwt import Cell

class _Cached(xlwt.Formula):
    def __init__(self, text, result):
        super().__init__(text)
        self.result = result

def cached(text, result):
    return _Cached(text, result)

_formula_data = Cell.FormulaCell.get_biff_data
def _cached_data(cell):
    data = _formula_data(cell)
    if not isinstance(cell.frmla, _Cached):
        return data
    result, after = cell.frmla.result, b''
    if isinstance(result, bool):
        value = struct.pack('<6BH', 1, 0, int(result), 0, 0, 0, 0xFFFF)
    elif isinstance(result, (int, float)):
        value = struct.pack('<d', result)
    elif isinstance(result, str) and result.startswith('#'):
        value = struct.pack('<6BH', 2, 0, {'#DIV/0!': 7, '#N/A': 42}[result], 0, 0, 0, 0xFFFF)
    else:
        value = struct.pack('<6BH', 0, 0, 0, 0, 0, 0, 0xFFFF)
        # Records hold at most 8224 bytes; the characters go on in CONTINUE
        # records, each opening with the flags of its characters.
        chars = result.encode('utf-16-le')
        first = struct.pack('<HB', len(result), 1) + chars[:8220]
        after, chars = struct.pack('<HH', 0x0207, len(first)) + first, chars[8220:]
        while chars:
            piece, chars = b'\x01' + chars[:8222], chars[8222:]
            after += struct.pack('<HH', 0x003C, len(piece)) + piece
    return data[:10] + value + data[18:] + after
Cell.FormulaCell.get_biff_data = _cached_data

# xlwt pads the workbook stream to 4096 bytes, so it lies in the file's own
# sectors; into_mini_stream(path) writes the file again with the stream cut
# to its records and kept in the mini stream, as a small workbook can be.
def into_mini_stream(path):
    raw = open(path, 'rb').read()
    sector = lambda n: raw[512 * (n + 1):512 * (n + 2)]
    fat = []
    for n in struct.unpack_from('<109I', raw, 0x4C):
        if n < 0xFFFFFFFA:
            fat += struct.unpack('<128I', sector(n))
    def chain(n):
        out = b''
        while n < 0xFFFFFFFA:
            out, n = out + sector(n), fat[n]
        return out
    directory = chain(struct.unpack_from('<I', raw, 0x30)[0])
    for at in range(0, len(directory), 128):
        if directory[at:at + 16] == 'Workbook'.encode('utf-16-le'):
            start, size = struct.unpack_from('<II', directory, at + 0x74)
            stream = chain(start)[:size]
    # The records end where the padding begins.
    end_of_records = 0
    while stream[end_of_records:end_of_records + 4].strip(b'\0'):
        end_of_records += 4 + struct.unpack_from('<H', stream, end_of_records + 2)[0]
    stream = stream[:end_of_records]
    assert len(stream) < 4096
    minis = (len(stream) + 63) // 64
    data = stream.ljust(minis * 64, b'\0').ljust(-(-minis * 64 // 512) * 512, b'\0')
    data_sectors = len(data) // 512
    end, free = 0xFFFFFFFE, 0xFFFFFFFF
    new_fat = [0xFFFFFFFD, end, end] + [4 + i for i in range(data_sectors - 1)] + [end]
    mini_fat = [i + 1 for i in range(minis - 1)] + [end]
    def entry(name, kind, child, start, size):
        title = (name + '\0').encode('utf-16-le')
        return (title.ljust(64, b'\0') + struct.pack('<HBB3I', len(title), kind, 1, free, free, child)
                + bytes(36) + struct.pack('<IQ', start, size))
    header = (bytes.fromhex('D0CF11E0A1B11AE1') + bytes(16) + struct.pack('<5H6s', 0x3E, 3, 0xFFFE, 9, 6, bytes(6))
              + struct.pack('<9I', 0, 1, 1, 0, 4096, 2, 1, end, 0)
              + struct.pack('<I', 0) + struct.pack('<I', free) * 108)
    pack = lambda values: struct.pack('<128I', *(values + [free] * (128 - len(values))))
    with open(path, 'wb') as out:
        entries = entry('Root Entry', 5, 1, 3, minis * 64) + entry('Workbook', 2, free, 0, len(stream))
        out.write(header + pack(new_fat) + entries.ljust(512, b'\0') + pack(mini_fat) + data)
)";

// The prelude replaces xlwt's method that gives a formula cell's record. A formula made with
// cached() gets bytes 10 to 17, the 8 bytes of its result, exchanged; other formulas pass
// unchanged. Booleans are tested before numbers because a Python bool is also an int. A text of
// 5000 characters takes 10000 bytes: 8220 go into the STRING record and 1780 into one CONTINUE
// record. Both cuts are even, so no two-byte unit is split.
void write_xls(const std::filesystem::path& path, std::string_view script) {
  // The import has to come before the prelude, whose class derives from xlwt.Formula, and the
  // script comes last so that it can use the prelude's names. The prelude is passed as an
  // argument, not as part of the format string, so its own braces are left alone.
  const std::string program = fmt::format("import sys, xlwt\npath = sys.argv[1]\n{}\n{}\n", kCachedFormulas, script);
  // With -c, Python puts the first argument after the program into sys.argv[1], which the
  // program's second line reads as path. An uncaught exception or a failed assert in the script
  // gives a nonzero exit code, and the test then fails with the script's output.
  const auto result = zip::testing::run_tool({"/usr/bin/python3", "-c", program, path.string()});
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace zarvo::spreadsheet::testing
