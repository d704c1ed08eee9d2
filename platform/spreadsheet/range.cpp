/*
 * Turns a loose list of cells into rows of equal width, and picks the reader for a workbook file
 * by its extension alone. The SheetRange constructor sorts the cells and takes the smallest
 * rectangle around them; next_row() then walks it downwards and moves the values out, so a range
 * is read through once.
 */
#include <algorithm>
#include <filesystem>

#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::spreadsheet {

SheetRange::SheetRange(std::vector<Cell> cells) : cells_(std::move(cells)) {
  // Stable, so that two cells in one place keep their given order and the later one can win below.
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  // Of two cells in one place the later one stands, as it would in the sheet.
  std::vector<Cell> unique;
  unique.reserve(cells_.size());
  for (auto& cell : cells_) {
    if (!unique.empty() && unique.back().row == cell.row && unique.back().column == cell.column)
      unique.back() = std::move(cell);
    else
      unique.push_back(std::move(cell));
  }
  cells_ = std::move(unique);
  if (cells_.empty()) return;
  std::uint32_t first_column = kMaxColumns, last_column = 0;
  for (const auto& cell : cells_) {
    first_column = std::min(first_column, cell.column);
    last_column = std::max(last_column, cell.column);
  }
  first_row_ = cells_.front().row;
  first_column_ = first_column;
  // Both ends count: columns 2 to 5 give a width of 4.
  width_ = last_column - first_column + 1;
  height_ = cells_.back().row - first_row_ + 1;
  next_row_ = first_row_;
}

std::optional<std::span<const CellValue>> SheetRange::next_row() {
  if (next_row_ - first_row_ >= height_) return std::nullopt;
  // Places without a cell keep the default value: with cells in rows 3 and 5 only, row 4 still
  // comes out. The returned span points into row_, which the next call overwrites.
  row_.assign(width_, CellValue{});
  for (; next_cell_ < cells_.size() && cells_[next_cell_].row == next_row_; ++next_cell_)
    row_[cells_[next_cell_].column - first_column_] = std::move(cells_[next_cell_].value);
  ++next_row_;
  return std::span<const CellValue>(row_);
}

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (extension == ".xls") return XlsWorkbook::open_file(path);
  if (extension == ".xlsx" || extension == ".xlsm") return XlsxWorkbook::open_file(path);
  return std::unexpected("the file is not of a workbook kind that can be read (xlsx, xlsm or xls)");
}

}  // namespace zarvo::spreadsheet
