/*
 * Feeds the rows of one list file to a sink, from disk or from inside nested zips. read_list_file
 * sends a plain path to read_plain_file; for a chain it opens zip after zip in memory and gives
 * the last name to read_last_member. Delimited text is streamed from either place through
 * ListByteStream. Workbook names can pass through several readers, and the sink is restarted
 * before a second one runs, so rows of a broken first try do not stay. A canceled or satisfied
 * reading also comes back as an error text and ends the attempts.
 */
#include "cellular/cell_site_db/intake/read_list_file.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "cellular/cell_site_db/intake/delimited_list.hpp"
#include "cellular/cell_site_db/intake/html_list.hpp"
#include "cellular/cell_site_db/intake/workbook_sheets.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/spreadsheet/workbook.hpp"

namespace zarvo::cell_site_db {
namespace {

std::string not_in_zip(std::string_view name, std::string_view detail) {
  return fmt::format("{} is not in the zip: {}", name, detail);
}
std::string not_read_from_zip(std::string_view name, std::string_view detail) {
  return fmt::format("{} could not be read from the zip: {}", name, detail);
}
std::string not_a_workbook(std::string_view name, std::string_view detail) {
  return fmt::format("{} could not be opened as a workbook: {}", name, detail);
}

// Readings whose outcome a workbook fallback must not override.
bool is_stop(const std::expected<void, std::string>& result) {
  // Both stops arrive as errors, so a canceled reading looks like a broken workbook. Without this
  // test the fallback would restart the sink and read the whole file again.
  return !result && (is_list_read_canceled(result.error()) || is_list_read_enough(result.error()));
}

// Owns the descriptor it is given and closes it when it goes, so the caller must not close it as
// well. Copying is ruled out because two copies would close the same descriptor twice.
class FileStream final : public ListByteStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { ::close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Only a read interrupted by a signal is tried again. The count may be smaller than the span,
    // and 0 means the end of the file.
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(desktop::os_error_text(errno));
    }
  }

 private:
  int fd_;
};

// Gives a zip member the same interface as a file, so read_delimited_list serves both.
class MemberStream final : public ListByteStream {
 public:
  explicit MemberStream(zip::EntryReader reader) : reader_(std::move(reader)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override { return reader_.read(out); }

 private:
  zip::EntryReader reader_;
};

// At most the first 4,096 bytes of a file; none when it cannot be read.
std::vector<std::uint8_t> file_head(const std::string& path) {
  std::vector<std::uint8_t> head(kWebPageSniffBytes);
  const auto fd = desktop::open_regular_file(path);
  if (!fd) return {};
  FileStream stream(*fd);
  const auto got = stream.read(head);
  // Cut to what was read, so the look at the first bytes does not see the zeros the buffer started
  // with. A failed read is not reported here: whichever open follows in read_workbook_path reports
  // it.
  head.resize(got ? *got : 0);
  return head;
}

// A workbook-named file on disk that did not stream as xlsx: an HTML table,
// else a workbook read as ranges.
std::expected<void, std::string> read_workbook_path(const std::string& path, ListRowSink& sink) {
  // A web page saved under a workbook's name has to be caught before open_workbook, which is asked
  // for everything else.
  if (looks_like_web_page(file_head(path))) {
    const auto content = desktop::read_whole_file_bytes(path);
    if (!content) return std::unexpected(could_not_open_message(path, content.error()));
    return read_html_list(*content, sink);
  }
  const auto workbook = spreadsheet::open_workbook(path);
  if (!workbook) return std::unexpected(not_a_workbook(path, workbook.error()));
  return read_workbook_ranges(**workbook, sink);
}

std::expected<void, std::string> read_plain_file(const std::string& path, ListRowSink& sink) {
  const std::string extension = list_path_extension(path);
  if (extension == "csv" || extension == "txt") {
    const auto fd = desktop::open_regular_file(path);
    if (!fd) return std::unexpected(could_not_open_message(path, fd.error()));
    FileStream stream(*fd);
    return read_delimited_list(stream, sink);
  }
  if (extension == "xlsx" || extension == "xlsm") {
    if (auto workbook = spreadsheet::XlsxWorkbook::open_file(path)) {
      auto streamed = stream_workbook_cells(**workbook, sink);
      // A good reading and a stop both end here; only a real failure goes on to the fallback.
      if (streamed || is_stop(streamed)) return streamed;
    }
    // The stream may have handed over rows before it failed. The second reader starts from the
    // top, so without the restart those rows would arrive twice.
    sink.restart_file();
    return read_workbook_path(path, sink);
  }
  if (extension == "xls") return read_workbook_path(path, sink);
  return std::unexpected(fmt::format("{} is not a list Zarvo reads (CSV, text or Excel).", path));
}

// The last member of a chain, by its own extension, from the archive that holds it.
std::expected<void, std::string> read_last_member(const zip::Archive& archive, const std::string& name,
                                                  ListRowSink& sink) {
  const std::string extension = list_path_extension(name);
  if (extension == "csv" || extension == "txt") {
    auto reader = archive.open_by_name(name);
    if (!reader) return std::unexpected(not_in_zip(name, reader.error()));
    MemberStream stream(std::move(*reader));
    return read_delimited_list(stream, sink);
  }
  // A member of another kind gives no rows and no error, whereas read_plain_file refuses such a
  // file on disk.
  if (extension != "xlsx" && extension != "xlsm" && extension != "xls") return {};
  auto bytes = read_zip_member_bytes(archive, name);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes are already in memory, so the look for a web page comes first here; on disk it waits
  // until the xlsx stream has failed.
  if (looks_like_web_page(*bytes)) return read_html_list(*bytes, sink);
  if (extension != "xls") {
    // Read in place: the bytes stay for the fallback.
    if (auto workbook = spreadsheet::XlsxWorkbook::open_borrowed(*bytes)) {
      auto streamed = stream_workbook_cells(**workbook, sink);
      if (streamed || is_stop(streamed)) return streamed;
    }
    sink.restart_file();
  }
  // Also reached by an .xlsx or .xlsm member that did not open or stream, which covers an
  // old-format workbook under a newer name.
  const auto workbook = spreadsheet::XlsWorkbook::open_bytes(*bytes);
  if (!workbook) return std::unexpected(not_a_workbook(name, workbook.error()));
  return read_workbook_ranges(**workbook, sink);
}

}  // namespace

std::string could_not_open_message(std::string_view path, std::string_view detail) {
  return fmt::format("{} could not be opened: {}", path, detail);
}
std::string not_a_zip_message(std::string_view name, std::string_view detail) {
  return fmt::format("{} is not a zip that can be opened: {}", name, detail);
}
std::string nested_too_deeply_message(std::string_view name) {
  return not_read_from_zip(name, "it is nested too deeply in other zips");
}

std::expected<std::vector<std::uint8_t>, std::string> read_zip_member_bytes(const zip::Archive& archive,
                                                                            const std::string& name) {
  auto reader = archive.open_by_name(name);
  if (!reader) return std::unexpected(not_in_zip(name, reader.error()));
  constexpr std::string_view kTooLarge = "it is too large to read into memory";
  // The declared size is used only to refuse early. A member that declares too little still meets
  // the cap in the loop below.
  if (reader->size() > kMaxMemberBytes) return std::unexpected(not_read_from_zip(name, kTooLarge));
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;
  for (;;) {
    // Grows only when full, so the span passed to read is never empty and a count of 0 can only
    // mean the end. The size goes 64 KiB, 128 KiB, 256 KiB and so on, and lands exactly on the 2
    // GiB cap.
    if (filled == bytes.size()) {
      if (bytes.size() >= kMaxMemberBytes) {
        // Full at the cap: one more byte would be too many.
        std::uint8_t probe = 0;
        const auto more = reader->read({&probe, 1});
        if (!more) return std::unexpected(not_read_from_zip(name, more.error()));
        // A member of exactly kMaxMemberBytes is accepted.
        if (*more == 0) break;
        return std::unexpected(not_read_from_zip(name, kTooLarge));
      }
      bytes.resize(std::min<std::uint64_t>(kMaxMemberBytes, std::max<std::size_t>(64 * 1024, bytes.size() * 2)));
    }
    const auto got = reader->read(std::span(bytes).subspan(filled));
    if (!got) return std::unexpected(not_read_from_zip(name, got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  // Drops the unused tail: a member of 100 KiB sits in a buffer grown to 128 KiB.
  bytes.resize(filled);
  return bytes;
}

std::expected<void, std::string> read_list_file(const ListFileRef& file, ListRowSink& sink) {
  if (file.members.empty()) return read_plain_file(file.path, sink);
  auto source = zip::open_file_source(file.path);
  if (!source) return std::unexpected(could_not_open_message(file.path, source.error()));
  auto archive = zip::Archive::open(std::move(*source));
  if (!archive) return std::unexpected(not_a_zip_message(file.path, archive.error()));
  // Every member but the last is a zip to pass through. `members` is not empty here, so the
  // subtraction cannot wrap. 17 names mean 16 zips and are allowed; 18 are refused before any
  // member is read, and the message names members[16], the first zip over the limit.
  if (file.members.size() - 1 > kMaxNestedZips)
    return std::unexpected(nested_too_deeply_message(file.members[kMaxNestedZips]));
  // For {"a.zip", "b.csv"} this runs once, for a.zip, and b.csv is left to read_last_member. A
  // single name skips the loop.
  for (std::size_t i = 0; i + 1 < file.members.size(); ++i) {
    auto bytes = read_zip_member_bytes(*archive, file.members[i]);
    if (!bytes) return std::unexpected(bytes.error());
    auto inner = zip::Archive::open_bytes(std::move(*bytes));
    if (!inner) return std::unexpected(not_a_zip_message(file.members[i], inner.error()));
    // The inner archive was opened from its own bytes and takes the outer one's place, so a long
    // chain does not keep every level open.
    archive = std::move(inner);
  }
  return read_last_member(*archive, file.members.back(), sink);
}

}  // namespace zarvo::cell_site_db
