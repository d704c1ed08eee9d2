// Legacy binary workbooks through libfreexl. FreeXL reads only a path, so
// bytes held in memory reach it through an anonymous memory file opened by
// its /proc/self/fd name; nothing is written to disk.
#include <fmt/format.h>
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::spreadsheet {
namespace {

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "the file does not exist or cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "the file is not a legacy Excel workbook (no compound file header)";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
      return "the file ends before its compound file structure does";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
      return "the compound file has an invalid sector size";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
      return "the compound file's sector chains are damaged";
    case FREEXL_BIFF_INVALID_BOF:
      return "the workbook stream does not begin as a workbook does";
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
      return "the workbook's shared strings are damaged";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the compound file holds no workbook stream";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
    case FREEXL_BIFF_UNSELECTED_SHEET:
      return "the workbook has no such sheet";
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
      return "the workbook's text is in a character set that cannot be read";
    case FREEXL_ILLEGAL_CELL_ROW_COL:
      return "a cell lies outside its sheet";
    case FREEXL_ILLEGAL_RK_VALUE:
      return "a number of the workbook is damaged";
    case FREEXL_CRAFTED_FILE:
      return "the workbook is damaged or crafted to harm its reader";
    default:
      return fmt::format("the workbook cannot be read (FreeXL error {})", code);
  }
}

// FreeXL writes a date's day as counted by the 1900 system with its leap
// day, so that serial 60 is "1900-02-29" and serial 1 "1900-01-01". Days
// before 1900-03-01 are stepped back one, which gives the days that counting
// from 1899-12-30 gives: 1899-12-31 for 1, 1900-02-28 for 60.
std::string date_text(const char* text) {
  std::string day(text, strnlen(text, 10));
  int year = 0;
  unsigned month = 0, date = 0;
  if (std::sscanf(day.c_str(), "%4d-%2u-%2u", &year, &month, &date) != 3) return day;
  if (year > 1900 || (year == 1900 && month >= 3)) return day;
  // 1900-02-29 does not exist: it is the day after the 28th.
  if (year == 1900 && month == 2 && date == 29) return "1900-02-28";
  using namespace std::chrono;
  const year_month_day shown{std::chrono::year(year), std::chrono::month(month), std::chrono::day(date)};
  if (!shown.ok()) return day;
  const year_month_day before(sys_days(shown) - days(1));
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(before.year()), static_cast<unsigned>(before.month()),
                     static_cast<unsigned>(before.day()));
}

}  // namespace

XlsWorkbook::XlsWorkbook(const void* handle, int memory_fd) : handle_(handle), memory_fd_(memory_fd) {}

XlsWorkbook::~XlsWorkbook() {
  freexl_close(handle_);
  if (memory_fd_ >= 0) ::close(memory_fd_);
}

std::expected<std::unique_ptr<XlsWorkbook>, std::string> XlsWorkbook::open_path(const std::string& path,
                                                                                int memory_fd) {
  const void* handle = nullptr;
  if (const int rc = freexl_open(path.c_str(), &handle); rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    if (memory_fd >= 0) ::close(memory_fd);
    return std::unexpected(freexl_error_text(rc));
  }
  auto workbook = std::unique_ptr<XlsWorkbook>(new XlsWorkbook(handle, memory_fd));
  unsigned int count = 0;
  if (const int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
    return std::unexpected(freexl_error_text(rc));
  for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
    const char* name = nullptr;
    if (const int rc = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name); rc != FREEXL_OK)
      return std::unexpected(freexl_error_text(rc));
    workbook->sheet_names_.emplace_back(name ? name : "");
  }
  return workbook;
}

std::expected<std::unique_ptr<XlsWorkbook>, std::string> XlsWorkbook::open_file(const std::filesystem::path& path) {
  return open_path(path.string(), -1);
}

std::expected<std::unique_ptr<XlsWorkbook>, std::string> XlsWorkbook::open_bytes(std::span<const std::uint8_t> bytes) {
  const int fd = ::memfd_create("zarvo-xls", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("no memory file for the workbook: {}", std::strerror(errno)));
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(fmt::format("the workbook could not be written to memory: {}", std::strerror(error)));
    }
    written += static_cast<std::size_t>(n);
  }
  return open_path(fmt::format("/proc/self/fd/{}", fd), fd);
}

std::expected<SheetRange, std::string> XlsWorkbook::range(std::size_t index) const {
  if (index >= sheet_names_.size()) return std::unexpected(freexl_error_text(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
  if (const int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)); rc != FREEXL_OK)
    return std::unexpected(freexl_error_text(rc));
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (const int rc = freexl_worksheet_dimensions(handle_, &rows, &columns); rc != FREEXL_OK)
    return std::unexpected(freexl_error_text(rc));
  // The dimensions count from A1, whatever the first used cell; the range is
  // found from the cells that hold something.
  std::vector<Cell> cells;
  for (unsigned int row = 0; row < rows; ++row)
    for (unsigned short column = 0; column < columns; ++column) {
      FreeXL_CellValue value{};
      if (const int rc = freexl_get_cell_value(handle_, row, column, &value); rc != FREEXL_OK)
        return std::unexpected(freexl_error_text(rc));
      Cell cell{row, column, {}};
      switch (value.type) {
        case FREEXL_CELL_INT:
          cell.value = static_cast<std::int64_t>(value.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          cell.value = value.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          cell.value = std::string(value.value.text_value ? value.value.text_value : "");
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
          cell.value = date_text(value.value.text_value ? value.value.text_value : "");
          break;
        // A time alone is a time of day 0: the day a serial of 0 stands for.
        case FREEXL_CELL_TIME:
          cell.value = std::string("1899-12-30");
          break;
        default:
          continue;
      }
      cells.push_back(std::move(cell));
    }
  return SheetRange(std::move(cells));
}

}  // namespace zarvo::spreadsheet
