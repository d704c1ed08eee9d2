#pragma once
// Carrier lists in workbooks: every sheet is searched for its own header and
// its rows handed to a row sink, either cell by cell from an xlsx sheet's
// stream (nothing of the sheet held) or from each sheet's used range.
#include <expected>
#include <string>

#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::cell_site_db {

// Sheet by sheet, rows as the stream gives them: a row without any cell does
// not exist here. A sheet that cannot be opened is passed over; an error of a
// sheet's stream ends the reading with the reader's own text.
std::expected<void, std::string> stream_workbook_cells(const spreadsheet::XlsxWorkbook& workbook, ListRowSink& sink);

// Sheet by sheet, every row of the used range, rows of empty cells included.
// A sheet whose range cannot be read is passed over.
std::expected<void, std::string> read_workbook_ranges(const spreadsheet::Workbook& workbook, ListRowSink& sink);

// The text a list row holds for one cell: whole numbers below 1e15 without a
// fraction, other numbers in their shortest exact decimal form, dates as
// YYYY-MM-DD, booleans as "true" and "false", errors and empty cells as "".
std::string cell_text(const spreadsheet::CellValue& value);

}  // namespace zarvo::cell_site_db
