/*
 * Reads a workbook's sheets in order, looks for a header in each and hands the rows after it to a
 * ListRowSink as text. Both readers keep a fresh SheetSearch per sheet and pass rows to
 * seek_header until the sink accepts one; from then on each row goes to note_position and then
 * accept_row. cell_text makes the text of each cell, with number_text and serial_date_text behind
 * it. A refused header or a used-up search ends one sheet, while an error from accept_row ends the
 * whole reading.
 */
#include "cellular/cell_site_db/intake/workbook_sheets.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "cellular/cell_site_db/intake/list_header.hpp"

namespace zarvo::cell_site_db {
namespace {

// Drops the time of day by rounding down: 45000.75 becomes day 45000, 2023-03-15, and -0.5 becomes
// day -1, 1899-12-29.
std::string serial_date_text(double serial) {
  using namespace std::chrono;
  // NaN would pass the range test below, since both comparisons are false for it, and then reach
  // the cast to long.
  if (!std::isfinite(serial)) return "";
  const double whole = std::floor(serial);
  // Days outside the years 1 to 9999 have no date text.
  constexpr sys_days kBase = 1899y / December / 30;
  constexpr double kFirst = (sys_days(1y / January / 1) - kBase).count();
  constexpr double kLast = (sys_days(9999y / December / 31) - kBase).count();
  if (whole < kFirst || whole > kLast) return "";
  const year_month_day day(kBase + days(static_cast<long>(whole)));
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Whole numbers go through an integer, which also turns -0.0 into "0". The rest take the shortest
// fixed form without an exponent, so 1.5e-7 gives 0.00000015.
std::string number_text(double number) {
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
    return std::to_string(static_cast<std::int64_t>(number));
  std::array<char, 400> buffer;
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
  return std::string(buffer.data(), written.ptr);
}

// What one sheet's reading has seen so far.
struct SheetSearch {
  bool header_accepted = false;
  std::size_t examined = 0;
};

enum class RowOutcome { next, end_sheet };

// A row while the sheet's header is sought; answers whether to go on.
RowOutcome seek_header(SheetSearch& search, const ListCells& row, ListRowSink& sink) {
  // Tested before counting, so the last row within the limit is still examined and the next one
  // ends the sheet.
  if (search.examined >= kListHeaderSearchRows) return RowOutcome::end_sheet;
  ++search.examined;
  if (!is_list_header_candidate(row)) return RowOutcome::next;
  if (!sink.accept_header(row)) return RowOutcome::end_sheet;
  search.header_accepted = true;
  return RowOutcome::next;
}

}  // namespace

std::string cell_text(const spreadsheet::CellValue& value) {
  struct Text {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return number_text(number); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(spreadsheet::DateSerial serial) const { return serial_date_text(serial.days); }
    std::string operator()(const spreadsheet::CellError&) const { return ""; }
  };
  return std::visit(Text{}, value);
}

std::expected<void, std::string> stream_workbook_cells(const spreadsheet::XlsxWorkbook& workbook, ListRowSink& sink) {
  const auto& names = workbook.sheet_names();
  ListCells row;
  for (std::size_t sheet = 0; sheet < names.size(); ++sheet) {
    auto cells = workbook.cells(sheet);
    if (!cells) continue;
    SheetSearch search;
    std::size_t header_width = 0;
    std::optional<std::uint32_t> row_index;
    row.clear();
    // Hands over the row gathered so far; false ends the sheet.
    const auto finish_row = [&]() -> std::expected<bool, std::string> {
      if (!row_index) return true;
      if (!search.header_accepted) {
        if (seek_header(search, row, sink) == RowOutcome::end_sheet) return false;
        // The stream may leave out trailing cells, so the header's width is kept to fill up
        // shorter rows below it.
        if (search.header_accepted) header_width = row.size();
      } else {
        if (row.size() < header_width) row.resize(header_width);
        sink.note_position(names[sheet], std::uint64_t{*row_index} + 1);
        if (auto accepted = sink.accept_row(row); !accepted) return std::unexpected(accepted.error());
      }
      row.clear();
      row_index.reset();
      return true;
    };
    for (;;) {
      const auto cell = cells->next();
      // The row being gathered is dropped here, because it was not yet known to be complete.
      if (!cell) return std::unexpected(cell.error());
      // A row is complete once a cell of another row or the end of the stream arrives, so it is
      // handed over before the new cell is placed.
      if (*cell == nullptr || (row_index && (*cell)->row != *row_index)) {
        const auto go_on = finish_row();
        if (!go_on) return std::unexpected(go_on.error());
        if (!*go_on || *cell == nullptr) break;
      }
      const spreadsheet::Cell& c = **cell;
      // Columns the stream skips become empty texts: cells in B and D alone give "", B, "", D.
      if (row.size() <= c.column) row.resize(std::size_t{c.column} + 1);
      row[c.column] = cell_text(c.value);
      row_index = c.row;
    }
  }
  return {};
}

std::expected<void, std::string> read_workbook_ranges(const spreadsheet::Workbook& workbook, ListRowSink& sink) {
  const auto& names = workbook.sheet_names();
  ListCells row;
  for (std::size_t sheet = 0; sheet < names.size(); ++sheet) {
    auto range = workbook.range(sheet);
    if (!range) continue;
    SheetSearch search;
    // The loop header steps the number, so rows passed during the header search count too.
    std::uint64_t number = std::uint64_t{range->first_row()} + 1;
    for (auto values = range->next_row(); values; values = range->next_row(), ++number) {
      row.resize(values->size());
      for (std::size_t i = 0; i < values->size(); ++i) row[i] = cell_text((*values)[i]);
      if (!search.header_accepted) {
        if (seek_header(search, row, sink) == RowOutcome::end_sheet) break;
        continue;
      }
      sink.note_position(names[sheet], number);
      if (auto accepted = sink.accept_row(row); !accepted) return std::unexpected(accepted.error());
    }
  }
  return {};
}

}  // namespace zarvo::cell_site_db
