#pragma once
// What FreeXL does not give of a legacy (BIFF8) workbook, read from its
// records: the results that formula cells hold as last calculated, and the
// numbers of cells as stored (FreeXL gives a date or time cell as a text
// only, and a time without its day). The compound file and its records are
// checked as they are read: a workbook is outside input, and a damaged one
// gives an error text, never a read outside its bytes.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::spreadsheet::biff {

struct SheetRecords {
  std::uint8_t type = 0;       // the sheet's kind: 0 a worksheet, 1 a macro sheet, 2 a chart, 6 a module
  std::vector<Cell> formulas;  // each formula cell's last result, in the sheet's order
  // The number a cell stores, or none for a cell that holds no number.
  std::optional<double> number_at(std::uint32_t row, std::uint32_t column) const;

  std::vector<std::pair<std::uint32_t, double>> numbers;  // row << 16 | column, sorted
};

struct WorkbookRecords {
  bool date1904 = false;
  std::vector<SheetRecords> sheets;  // in the order the workbook lists its sheets
};

// The records of the workbook stream of a compound file. Workbooks of the
// versions before BIFF8 (Excel 95 and older) and encrypted ones give an error.
std::expected<WorkbookRecords, std::string> read_workbook_records(std::span<const std::uint8_t> file);

}  // namespace zarvo::spreadsheet::biff
