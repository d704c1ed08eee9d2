// The xlsx reader: the workbook's part names, shared strings and date styles
// are read when it opens; each sheet is then parsed as it is pulled.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "platform/spreadsheet/number_formats.hpp"
#include "platform/spreadsheet/workbook.hpp"
#include "platform/spreadsheet/xml.hpp"
#include "platform/zip/errors.hpp"

namespace zarvo::spreadsheet {
namespace {

// A sheet's cells are handed over once a row ends, or in pieces of this many
// when a row holds more, so that no row of the file can pile up.
constexpr std::size_t kCellsPerPause = 4096;

// Both names have no leading slash, the same form that part_name gives, so they can be looked up
// in the archive directly.
constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelations = "xl/_rels/workbook.xml.rels";

// A relationship type is a long URI whose prefix differs between the transitional and strict forms
// of the format, so only its end is compared. The slash in the kind matters: "/styles" does not
// match a type ending in "/tableStyles".
bool ends_with_type(const char* type, std::string_view kind) {
  return type != nullptr && std::string_view(type).ends_with(kind);
}

// A relationship's target as the member name in the archive: relative to
// the folder of the workbook part, or absolute from the archive's root.
std::string part_name(std::string_view target) {
  std::vector<std::string_view> segments;
  // From "worksheets/sheet1.xml" comes "xl/worksheets/sheet1.xml", from "/xl/styles.xml" comes
  // "xl/styles.xml", and from "../docs/a.xml" comes "docs/a.xml", since ".." takes back the "xl"
  // pushed first.
  std::string_view rest = target;
  if (rest.starts_with('/'))
    rest.remove_prefix(1);
  else
    segments.push_back("xl");
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment == "..") {
      // A ".." at the root is dropped, so a target cannot climb above the archive's root.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  std::string name;
  for (const auto segment : segments) {
    if (!name.empty()) name += '/';
    name += segment;
  }
  return name;
}

// Reads a number only if it fills the whole text; "12x", " 12" and an empty text all give nullopt,
// as does a value too large for the type. Number may also be double, so "whole" speaks of the text
// and not of integers.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct WorkbookEvents final : XmlEvents {
  struct Sheet {
    std::string name, relation;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;
  void start(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const char* sheet_name = xml_attribute(attributes, "name");
      const char* relation = xml_attribute(attributes, "id");
      // A sheet missing its name or id still takes its place, since callers address sheets by
      // their position in this list. The relation is resolved later against
      // RelationEvents::targets.
      sheets.push_back({sheet_name ? sheet_name : "", relation ? relation : ""});
    } else if (name == "workbookPr") {
      const char* value = xml_attribute(attributes, "date1904");
      date1904 = value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
    }
  }
  void end(std::string_view) override {}
};

struct RelationEvents final : XmlEvents {
  std::map<std::string, std::string, std::less<>> targets;  // id: member name
  std::optional<std::string> shared_strings, styles;
  void start(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    const char* id = xml_attribute(attributes, "Id");
    const char* target = xml_attribute(attributes, "Target");
    const char* mode = xml_attribute(attributes, "TargetMode");
    // An external target lies outside the archive and so names no member that could be opened.
    if (id == nullptr || target == nullptr || (mode != nullptr && std::string_view(mode) == "External")) return;
    const char* type = xml_attribute(attributes, "Type");
    std::string member = part_name(target);
    if (ends_with_type(type, "/sharedStrings")) shared_strings = member;
    if (ends_with_type(type, "/styles")) styles = member;
    // The member name is moved last because the two lines above may still copy it. With a repeated
    // id the first target stays, as emplace does not overwrite.
    targets.emplace(id, std::move(member));
  }
  void end(std::string_view) override {}
};

// Each string item's text: its runs joined, phonetic runs left out.
struct SharedStringEvents final : XmlEvents {
  std::vector<std::string> strings;
  int phonetic_depth = 0;
  bool in_item = false, in_text = false;
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      // An item is added even if it turns out to have no text, because cells refer to strings by
      // position and a skipped one would shift those after it.
      strings.emplace_back();
      in_item = true;
    } else if (name == "rPh") {
      ++phonetic_depth;
    } else if (name == "t") {
      // Text counts only inside an item and outside phonetic runs. Since in_text needs in_item,
      // strings is never empty when text() appends to its back.
      in_text = in_item && phonetic_depth == 0;
    }
  }
  void end(std::string_view name) override {
    if (name == "si")
      in_item = false;
    else if (name == "rPh")
      --phonetic_depth;
    else if (name == "t")
      in_text = false;
  }
  void text(std::string_view text) override {
    // The parser may deliver one text in several pieces, and an item may hold several runs, so
    // text is appended and not assigned.
    if (in_text) strings.back().append(text);
  }
};

// Which cell styles show their number as a date: the style's number format
// is a built-in date format or a custom code that names date parts.
struct StyleEvents final : XmlEvents {
  std::map<std::uint32_t, bool> custom_is_date;
  std::vector<std::uint32_t> style_formats;
  // Other style lists in the part hold xf elements too; only those within cellXfs are numbered by
  // a cell's "s" attribute.
  bool in_cell_styles = false;
  void start(std::string_view name, const char** attributes) override {
    if (name == "numFmt") {
      const char* id = xml_attribute(attributes, "numFmtId");
      const char* code = xml_attribute(attributes, "formatCode");
      if (const auto number = id ? whole_number<std::uint32_t>(id) : std::nullopt; number && code)
        custom_is_date[*number] = is_date_format_code(code);
    } else if (name == "cellXfs") {
      in_cell_styles = true;
    } else if (name == "xf" && in_cell_styles) {
      const char* id = xml_attribute(attributes, "numFmtId");
      // A missing or unreadable format id counts as 0, the general format, so that the style keeps
      // its index.
      style_formats.push_back(id ? whole_number<std::uint32_t>(id).value_or(0) : 0);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_styles = false;
  }
  // Gives one flag for each cell style, in index order. It is called once the part is fully
  // parsed, so it does not matter whether the custom formats came before the styles that use them.
  std::vector<bool> date_styles() const {
    std::vector<bool> dates;
    for (const auto format : style_formats) {
      const auto custom = custom_is_date.find(format);
      // A custom code given for an id takes precedence over the built-in meaning of that id.
      dates.push_back(custom != custom_is_date.end() ? custom->second : is_date_format_id(format));
    }
    return dates;
  }
};

// "B7" as 0-based row and column; a reference that is no cell, or that lies
// beyond the largest sheet, is an error of the file.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> cell_reference(std::string_view reference) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  // The letters are digits of a base-26 number without a zero: "B" is 2 and "AA" is 1 * 26 + 1 =
  // 27. Capping at one past the largest column keeps a long run of letters from overflowing while
  // still failing the range check below.
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i)
    column = std::min<std::uint64_t>(column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1), kMaxColumns + 1);
  const auto row = whole_number<std::uint64_t>(reference.substr(i));
  if (i == 0 || !row || *row == 0)
    return std::unexpected(fmt::format("the cell reference \"{}\" names no cell", reference));
  if (column > kMaxColumns || *row > kMaxRows)
    return std::unexpected(fmt::format(
        "the cell reference \"{}\" lies beyond the last row (1048576) or column (16384) of a sheet", reference));
  // Both parts are at least 1 here, so taking one off cannot wrap; "B7" gives row 6 and column 1.
  return std::pair{static_cast<std::uint32_t>(*row - 1), static_cast<std::uint32_t>(column - 1)};
}

}  // namespace

// What the workbook keeps after opening. Running sheet parses hold a reference to it, and
// sheet_names and sheet_parts must stay the same length because one sheet index serves both.
struct XlsxWorkbook::Parts {
  zip::Archive archive;
  std::vector<std::string> sheet_names;
  std::vector<std::optional<std::string>> sheet_parts;  // by sheet; none when the workbook names no part
  std::vector<std::string> shared_strings;
  std::vector<bool> date_styles;  // by style index
  bool date1904 = false;
};

// The parse of one sheet: cells are gathered while expat runs and handed
// out between its pauses.
struct SheetCells::State final : XmlEvents {
  // The stream is given this object as its event receiver, so a State must stay at one address;
  // SheetCells holds it by pointer and moves only the pointer.
  State(const XlsxWorkbook::Parts& parts, std::string part, zip::EntryReader reader)
      : parts(parts), stream(std::move(part), std::move(reader), *this) {}

  const XlsxWorkbook::Parts& parts;
  XmlStream stream;
  std::vector<Cell> ready;
  // Cells in ready before this index have been given out by next(); those from it onward are still
  // waiting.
  std::size_t handed = 0;

  bool in_data = false, in_cell = false, in_value = false, in_inline = false, in_text = false;
  int phonetic_depth = 0;
  std::optional<std::uint32_t> row;  // of the <row> being parsed
  // This and last_column are 0-based and signed, so that -1 can mean "none yet" and adding one
  // gives the first position.
  std::int64_t last_row = -1;
  std::int64_t last_column = -1;
  Cell cell;
  std::string type;
  std::uint32_t style = 0;
  // Tells a cell with an empty value from one with no value element at all. The first still
  // reaches finish_cell and may become an empty string; the second, often there just for its
  // style, is not handed out.
  bool has_value = false;
  std::string content;

  void start(std::string_view name, const char** attributes) override {
    if (name == "sheetData") {
      // Elements outside sheetData are skipped, so the handlers for rows and cells see only the
      // grid itself.
      in_data = true;
    } else if (!in_data) {
      return;
    } else if (name == "row") {
      start_row(xml_attribute(attributes, "r"));
    } else if (name == "c") {
      start_cell(attributes);
    } else if (!in_cell) {
      return;
    } else if (name == "v") {
      in_value = has_value = true;
    } else if (name == "is") {
      in_inline = has_value = true;
    } else if (name == "rPh") {
      ++phonetic_depth;
    } else if (name == "t") {
      in_text = in_inline && phonetic_depth == 0;
    }
  }

  void end(std::string_view name) override {
    if (name == "sheetData") {
      in_data = false;
    } else if (!in_data) {
      return;
    } else if (name == "c") {
      if (in_cell && has_value) finish_cell();
      in_cell = false;
    } else if (name == "row") {
      row.reset();
      // Pausing only when cells are waiting lets the parse run straight on over empty rows.
      if (ready.size() > handed) stream.pause();
    } else if (name == "v") {
      in_value = false;
    } else if (name == "is") {
      in_inline = false;
    } else if (name == "rPh") {
      --phonetic_depth;
    } else if (name == "t") {
      in_text = false;
    }
  }

  void text(std::string_view text) override {
    if (in_value || in_text) content.append(text);
  }

  void start_row(const char* reference) {
    // A row without a number follows the last one seen: after row "5", last_row is 4, so the next
    // index is 5, which is the sheet's row 6.
    std::uint64_t index = static_cast<std::uint64_t>(last_row + 1);
    if (reference != nullptr) {
      const auto number = whole_number<std::uint64_t>(reference);
      if (!number || *number == 0 || *number > kMaxRows)
        return stream.fail(fmt::format("{}: the row number \"{}\" names no row of a sheet", stream.part(), reference));
      index = *number - 1;
    }
    // The number was checked above if one was given, so this catches a row without a number that
    // follows the sheet's last row.
    if (index >= kMaxRows)
      return stream.fail(fmt::format("{}: a row lies beyond the last row (1048576) of a sheet", stream.part()));
    row = static_cast<std::uint32_t>(index);
    last_row = static_cast<std::int64_t>(index);
    last_column = -1;
  }

  void start_cell(const char** attributes) {
    in_cell = true;
    // Every cell starts from a clean state, so nothing left over from the one before can leak into
    // its value.
    has_value = in_value = in_inline = in_text = false;
    phonetic_depth = 0;
    content.clear();
    if (const char* reference = xml_attribute(attributes, "r")) {
      const auto place = cell_reference(reference);
      if (!place) return stream.fail(fmt::format("{}: {}", stream.part(), place.error()));
      // The reference alone places the cell. The counters below then follow it, so after "C3",
      // column index 2, a cell without a reference lands at index 3, column D.
      cell.row = place->first;
      cell.column = place->second;
    } else {
      // A cell without a reference follows the one before it in its row.
      if (!row) start_row(nullptr);
      // start_row leaves row empty when it fails the stream, and it must not be read then.
      if (!row) return;
      if (last_column + 1 >= static_cast<std::int64_t>(kMaxColumns))
        return stream.fail(fmt::format("{}: a cell lies beyond the last column (16384) of a sheet", stream.part()));
      cell.row = *row;
      cell.column = static_cast<std::uint32_t>(last_column + 1);
    }
    last_row = cell.row;
    last_column = cell.column;
    // Type and style are kept until the end tag, because the value's text arrives only after this
    // start tag. A cell without a type is a number.
    const char* t = xml_attribute(attributes, "t");
    type = t ? t : "n";
    const char* s = xml_attribute(attributes, "s");
    style = s ? whole_number<std::uint32_t>(s).value_or(0) : 0;
  }

  void finish_cell() {
    if (type == "s") {
      // The value is a position in the shared strings. The string is copied, as other cells may
      // refer to the same one; a position that is unreadable or past the end becomes a #REF! error
      // in the cell and does not stop the sheet.
      const auto index = whole_number<std::size_t>(content);
      if (index && *index < parts.shared_strings.size())
        cell.value = parts.shared_strings[*index];
      else
        cell.value = CellError{"#REF!"};
    } else if (type == "str" || type == "inlineStr" || type == "d") {
      // Type "d" holds a date written as text and is kept as that text, unlike a number shown as a
      // date, which becomes a DateSerial.
      cell.value = std::move(content);
    } else if (type == "b") {
      cell.value = content == "1" || content == "true";
    } else if (type == "e") {
      cell.value = CellError{std::move(content)};
    } else if (content.empty()) {
      return;  // a number cell with an empty value holds nothing
    } else if (const auto number = whole_number<double>(content)) {
      // A style index beyond the list counts as not a date. Serials of a 1904 workbook are shifted
      // by kDays1904, so that a DateSerial counts from the same start whichever date system the
      // file uses.
      if (style < parts.date_styles.size() && parts.date_styles[style])
        cell.value = DateSerial{*number + (parts.date1904 ? kDays1904 : 0)};
      else
        cell.value = *number;
    } else {
      cell.value = CellError{"#VALUE!"};
    }
    // Content and cell may have been moved from, which leaves them unspecified, so both are reset
    // before they are used again.
    content.clear();
    ready.push_back(std::move(cell));
    cell = {};
    // While the parse runs handed is 0, since next() resets it before each step, so this compares
    // the cells gathered since the last pause.
    if (ready.size() - handed >= kCellsPerPause) stream.pause();
  }
};

// The constructor, moves and destructor are defined here because State is a complete type only in
// this file, and the unique_ptr needs that to destroy it.
SheetCells::SheetCells(std::unique_ptr<State> state) : state_(std::move(state)) {}
SheetCells::SheetCells(SheetCells&&) noexcept = default;
SheetCells& SheetCells::operator=(SheetCells&&) noexcept = default;
SheetCells::~SheetCells() = default;

// Gives the next cell, nullptr at the end of the sheet, or the error of the parse. The pointer
// leads into ready, which a later call may clear, so a caller must copy what it wants to keep.
std::expected<const Cell*, std::string> SheetCells::next() {
  State& s = *state_;
  // This is a loop because a step may end without having gathered a cell.
  while (s.handed == s.ready.size()) {
    s.ready.clear();
    s.handed = 0;
    const auto more = s.stream.step();
    if (!more) return std::unexpected(more.error());
    // The last step can report the end and still leave cells. Those are handed out first, and
    // step() is then called again after the end.
    if (!*more && s.ready.empty()) return nullptr;
  }
  return &s.ready[s.handed++];
}

namespace {

// Bytes the caller holds, read in place.
class BorrowedBytes final : public zip::ByteSource {
 public:
  explicit BorrowedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, std::string> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The offset is checked first so that the subtraction cannot wrap. With 10 bytes, a read of 4
    // at offset 8 fails because only 2 remain.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
      return std::unexpected(zip::io_error("unexpected end of file"));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  }

 private:
  // Only a view: the caller must keep the bytes alive and unchanged while the workbook or a sheet
  // being pulled from it is in use, since sheets are read long after opening.
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
XlsxWorkbook::~XlsxWorkbook() = default;

std::expected<std::unique_ptr<XlsxWorkbook>, std::string> XlsxWorkbook::open_file(const std::filesystem::path& path) {
  auto archive = zip::Archive::open_file(path);
  if (!archive) return std::unexpected(archive.error());
  return open(std::move(*archive));
}

std::expected<std::unique_ptr<XlsxWorkbook>, std::string> XlsxWorkbook::open_bytes(std::vector<std::uint8_t> bytes) {
  auto archive = zip::Archive::open_bytes(std::move(bytes));
  if (!archive) return std::unexpected(archive.error());
  return open(std::move(*archive));
}

std::expected<std::unique_ptr<XlsxWorkbook>, std::string> XlsxWorkbook::open_borrowed(
    std::span<const std::uint8_t> bytes) {
  auto archive = zip::Archive::open(std::make_shared<BorrowedBytes>(bytes));
  if (!archive) return std::unexpected(archive.error());
  return open(std::move(*archive));
}

// All ways of opening end here. The relations are read before the sheets are matched to their
// parts, and a failure in any part read here fails the whole opening.
std::expected<std::unique_ptr<XlsxWorkbook>, std::string> XlsxWorkbook::open(zip::Archive archive) {
  if (!archive.find(kWorkbookPart)) return std::unexpected(fmt::format("the workbook has no {}", kWorkbookPart));
  WorkbookEvents workbook;
  if (auto parsed = parse_xml_part(archive, std::string(kWorkbookPart), workbook); !parsed)
    return std::unexpected(parsed.error());
  RelationEvents relations;
  // Without this part opening still succeeds, but no sheet gets a part and cells() reports an
  // error for each.
  if (archive.find(kWorkbookRelations))
    if (auto parsed = parse_xml_part(archive, std::string(kWorkbookRelations), relations); !parsed)
      return std::unexpected(parsed.error());

  // The archive is copied in and not moved, because the strings and styles are still read through
  // the local one below.
  auto parts = std::make_unique<Parts>(Parts{archive, {}, {}, {}, {}, workbook.date1904});
  for (auto& sheet : workbook.sheets) {
    const auto target = relations.targets.find(sheet.relation);
    parts->sheet_parts.push_back(target != relations.targets.end() ? std::optional(target->second) : std::nullopt);
    parts->sheet_names.push_back(std::move(sheet.name));
  }
  // The usual name is tried when no relation gives one. If the part is absent the list stays
  // empty, which is normal for a workbook without shared strings.
  const std::string strings_part = relations.shared_strings.value_or("xl/sharedStrings.xml");
  if (archive.find(strings_part)) {
    SharedStringEvents strings;
    if (auto parsed = parse_xml_part(archive, strings_part, strings); !parsed) return std::unexpected(parsed.error());
    parts->shared_strings = std::move(strings.strings);
  }
  const std::string styles_part = relations.styles.value_or("xl/styles.xml");
  if (archive.find(styles_part)) {
    StyleEvents styles;
    if (auto parsed = parse_xml_part(archive, styles_part, styles); !parsed) return std::unexpected(parsed.error());
    parts->date_styles = styles.date_styles();
  }
  return std::unique_ptr<XlsxWorkbook>(new XlsxWorkbook(std::move(parts)));
}

const std::vector<std::string>& XlsxWorkbook::sheet_names() const { return parts_->sheet_names; }

// The index is 0-based, while the error message counts from 1. The result refers to this
// workbook's Parts, so the workbook must outlive it.
std::expected<SheetCells, std::string> XlsxWorkbook::cells(std::size_t index) const {
  if (index >= parts_->sheet_parts.size() || !parts_->sheet_parts[index])
    return std::unexpected(fmt::format("the workbook names no part for sheet {}", index + 1));
  const std::string& part = *parts_->sheet_parts[index];
  auto reader = parts_->archive.open_by_name(part);
  if (!reader) return std::unexpected(fmt::format("{} could not be opened: {}", part, reader.error()));
  return SheetCells(std::make_unique<SheetCells::State>(*parts_, part, std::move(*reader)));
}

// Pulls the whole sheet through cells() and holds it in memory at once. An error midway discards
// the cells gathered so far, and a sheet without cells gives a range built from an empty list.
std::expected<SheetRange, std::string> XlsxWorkbook::range(std::size_t index) const {
  auto stream = cells(index);
  if (!stream) return std::unexpected(stream.error());
  std::vector<Cell> cells;
  for (;;) {
    const auto cell = stream->next();
    if (!cell) return std::unexpected(cell.error());
    if (*cell == nullptr) return SheetRange(std::move(cells));
    cells.push_back(**cell);
  }
}

}  // namespace zarvo::spreadsheet
