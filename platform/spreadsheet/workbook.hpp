#pragma once
// Reading workbooks: xlsx and xlsm (our own reader over the ZIP reader and
// expat) and legacy binary xls (through libfreexl, with the formula results
// and stored numbers it leaves out read from the workbook's records). A
// workbook gives its sheet names in workbook order, hidden sheets included,
// and each sheet's used range; an xlsx sheet can also be streamed cell by
// cell, so that a sheet of a million rows never has to be held.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/zip/reader.hpp"

namespace zarvo::spreadsheet {

// The largest sheet the formats allow; a cell placed beyond it is an error
// of the file, never something to make room for.
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

// A number whose cell is formatted as a date or time: days counted from
// 1899-12-30 (a 1904-based workbook's serials are already moved to that
// base), the fraction being the time of day.
struct DateSerial {
  double days = 0;
  bool operator==(const DateSerial&) const = default;
};
// A 1904-based workbook counts from 1904-01-01, which a 1900-based serial
// reaches after 1,462 days.
inline constexpr double kDays1904 = 1462;
// A cell holding a formula error; `code` is the error as the sheet wrote it ("#DIV/0!").
struct CellError {
  std::string code;
  bool operator==(const CellError&) const = default;
};
// Empty, integer, number, text (the ISO date texts of date-typed cells
// included), boolean, date serial, error.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, bool, DateSerial, CellError>;

struct Cell {
  std::uint32_t row = 0;     // 0-based
  std::uint32_t column = 0;  // 0-based: column A is 0
  CellValue value;
};

// The cells of one xlsx sheet in the order the sheet stores them (row by
// row). Only the cells of the row being parsed are held.
class SheetCells {
 public:
  SheetCells(SheetCells&&) noexcept;
  SheetCells& operator=(SheetCells&&) noexcept;
  ~SheetCells();
  // The next cell, nullptr once the sheet has ended, or the reader's error
  // text. The cell stays valid until the next call.
  std::expected<const Cell*, std::string> next();

  struct State;

 private:
  explicit SheetCells(std::unique_ptr<State> state);
  friend class XlsxWorkbook;
  std::unique_ptr<State> state_;
};

// A sheet's used range: the smallest rectangle holding every cell present,
// found from the cells themselves (never from what the file says its size
// is). Rows come out one at a time, each exactly `width()` wide, with empty
// values where no cell is; rows without any cell inside the range included.
class SheetRange {
 public:
  // `cells` in any order; a later cell of the same place replaces an earlier one.
  explicit SheetRange(std::vector<Cell> cells);
  std::uint32_t first_row() const { return first_row_; }
  std::uint32_t first_column() const { return first_column_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The next row of the range, or nothing after the last. The span stays
  // valid until the next call.
  std::optional<std::span<const CellValue>> next_row();

 private:
  std::vector<Cell> cells_;  // sorted by row, then column
  std::size_t next_cell_ = 0;
  std::uint32_t next_row_ = 0;
  std::uint32_t first_row_ = 0, first_column_ = 0, width_ = 0, height_ = 0;
  std::vector<CellValue> row_;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  // In workbook order, hidden sheets included.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // The used range of the sheet at `index` of sheet_names().
  virtual std::expected<SheetRange, std::string> range(std::size_t index) const = 0;
};

class XlsxWorkbook final : public Workbook {
 public:
  static std::expected<std::unique_ptr<XlsxWorkbook>, std::string> open_file(const std::filesystem::path& path);
  static std::expected<std::unique_ptr<XlsxWorkbook>, std::string> open_bytes(std::vector<std::uint8_t> bytes);
  // Reads `bytes` where they are, without a copy: they must outlive the
  // workbook and every stream of its cells.
  static std::expected<std::unique_ptr<XlsxWorkbook>, std::string> open_borrowed(std::span<const std::uint8_t> bytes);
  ~XlsxWorkbook() override;

  const std::vector<std::string>& sheet_names() const override;
  std::expected<SheetRange, std::string> range(std::size_t index) const override;
  // The sheet's cells, streamed from its part of the archive.
  std::expected<SheetCells, std::string> cells(std::size_t index) const;

  struct Parts;

 private:
  explicit XlsxWorkbook(std::unique_ptr<Parts> parts);
  static std::expected<std::unique_ptr<XlsxWorkbook>, std::string> open(zip::Archive archive);
  std::unique_ptr<Parts> parts_;
};

// A legacy workbook, read whole when it opens by a child process of its own
// (a reader crash on a crafted file costs that file only): by libfreexl, and
// from its own records for what libfreexl leaves out (biff_records.hpp).
class XlsWorkbook final : public Workbook {
 public:
  static std::expected<std::unique_ptr<XlsWorkbook>, std::string> open_file(const std::filesystem::path& path);
  static std::expected<std::unique_ptr<XlsWorkbook>, std::string> open_bytes(std::span<const std::uint8_t> bytes);
  ~XlsWorkbook() override;
  XlsWorkbook(const XlsWorkbook&) = delete;
  XlsWorkbook& operator=(const XlsWorkbook&) = delete;

  const std::vector<std::string>& sheet_names() const override { return sheet_names_; }
  // Dates and times come as date serials, as an xlsx sheet gives them;
  // formula cells as the results the workbook holds from their last
  // calculation; booleans as the integers 1 and 0.
  std::expected<SheetRange, std::string> range(std::size_t index) const override;

 private:
  XlsWorkbook();
  static std::expected<std::unique_ptr<XlsWorkbook>, std::string> open_path(const std::string& path);
  std::vector<std::string> sheet_names_;
  // Every sheet's cells, read whole when the workbook opens, or why it could not be.
  std::vector<std::expected<std::vector<Cell>, std::string>> sheets_;
};

// Opens a workbook by the path's extension, compared without case: "xls" a
// legacy workbook, "xlsx" and "xlsm" an xlsx workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path);

}  // namespace zarvo::spreadsheet
