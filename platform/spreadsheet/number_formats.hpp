#pragma once
// Which number formats of a workbook's styles show a number as a date or a
// time. A workbook stores dates as plain numbers, and only the format of the
// cell's style tells them apart.
#include <cstdint>
#include <string_view>

namespace zarvo::spreadsheet {

// The built-in formats of dates and times: ids 14 to 22 and 45 to 47.
bool is_date_format_id(std::uint32_t id);

// A custom format code shows a date or time when it uses a day, month,
// year, hour or second part (d, m, y, h, s in either case) anywhere outside
// quoted text, escaped characters and [..] blocks (colours, conditions,
// locales, elapsed-time brackets).
bool is_date_format_code(std::string_view code);

}  // namespace zarvo::spreadsheet
