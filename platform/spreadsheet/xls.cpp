// Legacy binary workbooks through libfreexl. FreeXL reads only a path, so
// bytes held in memory reach it through an anonymous memory file opened by
// its /proc/self/fd name; nothing is written to disk.
//
// FreeXL can crash on a crafted workbook, so it never runs in this process:
// a forked child opens the workbook, reads every sheet and sends the sheet
// names and cells back through a pipe. A child that dies without finishing
// costs that one workbook, never the program.
#include <fmt/format.h>
#include <freexl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "platform/spreadsheet/biff_records.hpp"
#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::spreadsheet {
namespace {

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file does not exist or cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "the file is not a legacy Excel workbook (no compound file header)";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "the file ends before its compound file structure does";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "the compound file has an invalid sector size";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "the compound file's sector chains are damaged";
    case FREEXL_BIFF_INVALID_BOF: return "the workbook stream does not begin as a workbook does";
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "the workbook's shared strings are damaged";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the compound file holds no workbook stream";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
    case FREEXL_BIFF_UNSELECTED_SHEET: return "the workbook has no such sheet";
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's text is in a character set that cannot be read";
    case FREEXL_ILLEGAL_CELL_ROW_COL: return "a cell lies outside its sheet";
    case FREEXL_ILLEGAL_RK_VALUE: return "a number of the workbook is damaged";
    case FREEXL_CRAFTED_FILE: return "the workbook is damaged or crafted to harm its reader";
    default: return fmt::format("the workbook cannot be read (FreeXL error {})", code);
  }
}

// The largest workbook whose records are read besides FreeXL's reading.
constexpr std::size_t kMaxRecordsFile = std::size_t{1} << 31;

// FreeXL's text of a date or time ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or
// "HH:MM:SS") as the serial it came from, to the second. FreeXL counts days
// as the 1900 system does, with its leap day: serial 60 is "1900-02-29" and
// serial 1 "1900-01-01", so the days before 1900-03-01 are one fewer than
// counting from 1899-12-30 gives.
std::optional<double> freexl_serial(const char* text) {
  using namespace std::chrono;
  const std::string value(text, strnlen(text, 19));
  int year = 0;
  unsigned month = 0, date = 0, hour = 0, minute = 0, second = 0;
  double days = 0;
  const char* clock = value.c_str();
  if (std::sscanf(value.c_str(), "%4d-%2u-%2u", &year, &month, &date) == 3) {
    const year_month_day day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(date)};
    if (year == 1900 && month == 2 && date == 29) {
      days = 60;
    } else {
      if (!day.ok()) return std::nullopt;
      days = static_cast<double>((sys_days(day) - sys_days(1899y / December / 30)).count());
      if (days < 61) days -= 1;
    }
    if (value.size() <= 11) return days;
    clock += 11;
  }
  if (std::sscanf(clock, "%2u:%2u:%2u", &hour, &minute, &second) != 3) return std::nullopt;
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// What the child sends, record by record: 'O' and a text when the workbook
// did not open; 'N' and a sheet's name, for every sheet; then per sheet its
// cells ('I' an integer, 'D' a number, 'S' a date serial, 'T' a text, 'X' an
// error's text, each after its row and column) and 'Z' at its end or 'E' and
// a text when it could not be read. Texts go as a 32-bit length and their
// bytes.
class Record {
 public:
  explicit Record(int fd) : fd_(fd) {}
  ~Record() { flush(); }
  void kind(char k) { put(&k, 1); }
  template <typename T>
  void number(T value) {
    put(&value, sizeof value);
  }
  void text(std::string_view value) {
    number(static_cast<std::uint32_t>(value.size()));
    put(value.data(), value.size());
  }
  void flush() {
    for (std::size_t sent = 0; sent < buffer_.size();) {
      const ssize_t n = ::write(fd_, buffer_.data() + sent, buffer_.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(3);
      sent += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  void put(const void* data, std::size_t size) {
    buffer_.append(static_cast<const char*>(data), size);
    if (buffer_.size() >= (1u << 16)) flush();
  }
  int fd_;
  std::string buffer_;
};

// The cell's place and value, as the child sends them.
void send_cell(Record& out, std::uint32_t row, std::uint32_t column, const CellValue& value) {
  struct Send {
    Record& out;
    std::uint32_t row;
    std::uint32_t column;
    void place(char kind) const {
      out.kind(kind);
      out.number(row);
      out.number(column);
    }
    void operator()(std::monostate) const {}
    void operator()(std::int64_t number) const {
      place('I');
      out.number(number);
    }
    void operator()(double number) const {
      place('D');
      out.number(number);
    }
    void operator()(const std::string& text) const {
      place('T');
      out.text(text);
    }
    void operator()(bool flag) const { (*this)(std::int64_t{flag}); }
    void operator()(DateSerial serial) const {
      place('S');
      out.number(serial.days);
    }
    void operator()(const CellError& error) const {
      place('X');
      out.text(error.code);
    }
  };
  std::visit(Send{out, row, column}, value);
}

// The workbook's own records (biff_records.hpp), or why they cannot be read.
std::expected<biff::WorkbookRecords, std::string> read_records(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  std::uint8_t piece[1 << 16];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0 && bytes.size() <= kMaxRecordsFile;)
    bytes.insert(bytes.end(), piece, piece + n);
  std::fclose(file);
  if (bytes.size() > kMaxRecordsFile) return std::unexpected(std::string("the workbook is larger than 2 GiB"));
  return biff::read_workbook_records(bytes);
}

// In the child: the whole workbook at `path`, sent through `fd`. FreeXL
// reads the cells; the workbook's own records add what it leaves out: the
// last results of formula cells, and the stored number of a date or time.
void send_workbook(const std::string& path, int fd) {
  Record out(fd);
  const void* handle = nullptr;
  if (const int rc = freexl_open(path.c_str(), &handle); rc != FREEXL_OK) {
    out.kind('O');
    out.text(freexl_error_text(rc));
    return;
  }
  unsigned int count = 0;
  if (const int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
    out.kind('O');
    out.text(freexl_error_text(rc));
    return;
  }
  count = std::min(count, 0x10000u);
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (const int rc = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name); rc != FREEXL_OK) {
      out.kind('O');
      out.text(freexl_error_text(rc));
      return;
    }
    out.kind('N');
    out.text(name ? name : "");
  }
  // FreeXL's sheets are the workbook's, or its worksheets alone; records
  // that match neither are not used.
  const auto records = read_records(path);
  std::vector<const biff::SheetRecords*> sheet_records;
  if (records) {
    for (const auto& sheet : records->sheets) sheet_records.push_back(&sheet);
    if (sheet_records.size() != count)
      std::erase_if(sheet_records, [](const biff::SheetRecords* sheet) { return sheet->type != 0; });
    if (sheet_records.size() != count) sheet_records.clear();
  }
  for (unsigned int i = 0; i < count; ++i) {
    const biff::SheetRecords* own = sheet_records.empty() ? nullptr : sheet_records[i];
    const auto sheet_error = [&](int rc) {
      out.kind('E');
      out.text(freexl_error_text(rc));
    };
    if (const int rc = freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)); rc != FREEXL_OK) {
      sheet_error(rc);
      continue;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (const int rc = freexl_worksheet_dimensions(handle, &rows, &columns); rc != FREEXL_OK) {
      sheet_error(rc);
      continue;
    }
    // The dimensions count from A1, whatever the first used cell; the range
    // is found from the cells that hold something.
    int failed = FREEXL_OK;
    for (unsigned int row = 0; row < rows && failed == FREEXL_OK; ++row)
      for (unsigned short column = 0; column < columns; ++column) {
        FreeXL_CellValue value{};
        if (const int rc = freexl_get_cell_value(handle, row, column, &value); rc != FREEXL_OK) {
          failed = rc;
          break;
        }
        // Texts, dates and times only: the value is a union.
        const auto text = [&] { return value.value.text_value ? value.value.text_value : ""; };
        switch (value.type) {
          case FREEXL_CELL_INT: send_cell(out, row, column, std::int64_t{value.value.int_value}); break;
          case FREEXL_CELL_DOUBLE: send_cell(out, row, column, value.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: send_cell(out, row, column, std::string(text())); break;
          // The stored number, as an xlsx workbook gives it; FreeXL's text
          // when the records could not be read.
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (const auto number = own ? own->number_at(row, column) : std::nullopt)
              send_cell(out, row, column, DateSerial{*number + (records->date1904 ? kDays1904 : 0)});
            else if (const auto serial = freexl_serial(text()))
              send_cell(out, row, column, DateSerial{*serial});
            break;
          default: break;
        }
      }
    if (own && failed == FREEXL_OK)
      for (const auto& cell : own->formulas) send_cell(out, cell.row, cell.column, cell.value);
    if (failed != FREEXL_OK)
      sheet_error(failed);
    else
      out.kind('Z');
  }
  // The child ends without freeing: its memory goes with it.
}

// Reads the child's records back; nothing when they are cut short.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  std::optional<char> kind() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return bytes_[at_++];
  }
  template <typename T>
  std::optional<T> number() {
    if (bytes_.size() - at_ < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::optional<std::string> text() {
    const auto size = number<std::uint32_t>();
    if (!size || bytes_.size() - at_ < *size) return std::nullopt;
    std::string value(bytes_.substr(at_, *size));
    at_ += *size;
    return value;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Runs send_workbook in a child and gathers what it sent.
std::expected<std::string, std::string> read_in_child(const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("the workbook reader could not be started: {}", std::strerror(errno)));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(fmt::format("the workbook reader could not be started: {}", std::strerror(error)));
  }
  if (child == 0) {
    ::close(fds[0]);
    send_workbook(path, fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string bytes;
  char piece[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fds[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(freexl_error_text(FREEXL_CRAFTED_FILE));
  return bytes;
}

}  // namespace

XlsWorkbook::XlsWorkbook() = default;
XlsWorkbook::~XlsWorkbook() = default;

std::expected<std::unique_ptr<XlsWorkbook>, std::string> XlsWorkbook::open_path(const std::string& path) {
  const auto sent = read_in_child(path);
  if (!sent) return std::unexpected(sent.error());
  const auto damaged = [] { return std::unexpected(freexl_error_text(FREEXL_CRAFTED_FILE)); };
  auto workbook = std::unique_ptr<XlsWorkbook>(new XlsWorkbook());
  RecordReader in(*sent);
  std::vector<Cell> cells;
  while (!in.done()) {
    const char kind = *in.kind();
    if (kind == 'O') {
      auto text = in.text();
      if (!text) return damaged();
      return std::unexpected(std::move(*text));
    }
    if (kind == 'N') {
      auto name = in.text();
      if (!name || !workbook->sheets_.empty() || !cells.empty()) return damaged();
      workbook->sheet_names_.push_back(std::move(*name));
      continue;
    }
    if (kind == 'Z' || kind == 'E') {
      if (kind == 'Z') {
        workbook->sheets_.emplace_back(std::move(cells));
      } else {
        auto text = in.text();
        if (!text) return damaged();
        workbook->sheets_.emplace_back(std::unexpected(std::move(*text)));
      }
      cells = {};
      continue;
    }
    const auto row = in.number<std::uint32_t>();
    const auto column = in.number<std::uint32_t>();
    if (!row || !column) return damaged();
    Cell cell{*row, *column, {}};
    if (kind == 'I') {
      const auto value = in.number<std::int64_t>();
      if (!value) return damaged();
      cell.value = *value;
    } else if (kind == 'D') {
      const auto value = in.number<double>();
      if (!value) return damaged();
      cell.value = *value;
    } else if (kind == 'S') {
      const auto value = in.number<double>();
      if (!value) return damaged();
      cell.value = DateSerial{*value};
    } else if (kind == 'T' || kind == 'X') {
      auto value = in.text();
      if (!value) return damaged();
      if (kind == 'T')
        cell.value = std::move(*value);
      else
        cell.value = CellError{std::move(*value)};
    } else {
      return damaged();
    }
    cells.push_back(std::move(cell));
  }
  // Every sheet named was read to its end.
  if (workbook->sheets_.size() != workbook->sheet_names_.size() || !cells.empty()) return damaged();
  return workbook;
}

std::expected<std::unique_ptr<XlsWorkbook>, std::string> XlsWorkbook::open_file(const std::filesystem::path& path) {
  return open_path(path.string());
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
  auto workbook = open_path(fmt::format("/proc/self/fd/{}", fd));
  ::close(fd);
  return workbook;
}

std::expected<SheetRange, std::string> XlsWorkbook::range(std::size_t index) const {
  if (index >= sheets_.size()) return std::unexpected(freexl_error_text(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
  const auto& sheet = sheets_[index];
  if (!sheet) return std::unexpected(sheet.error());
  return SheetRange(*sheet);
}

}  // namespace zarvo::spreadsheet
