#pragma once
// The files of a JSON-lines message store: the store, one message per line in
// the reader's order, and its optional metadata index, one small record per
// message giving the byte offset of its line and the fields that filter by
// thread, author and date without reading the message.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messages/message_filter.hpp"
#include "platform/process/child.hpp"

namespace zarvo::messages {

// One file opened for reading: only a regular file, links followed (a folder
// fails as a folder, a device or FIFO as a missing file). The error is the
// system's text.
std::expected<process::UniqueFd, std::string> open_json_lines_file(const std::string& path);

// Reads a file line by line through an 8192-byte buffer. A line ends at a
// line feed, without it and one carriage return before it; a last line
// without a line feed counts too.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // Nothing at the end of the file. Bytes that are not UTF-8 read as U+FFFD,
  // so that a line reads as it is shown. A read error ends the file.
  std::optional<std::expected<std::string_view, std::string>> next();
  // Moves past the next line without looking at it; false at the end.
  bool skip();

 private:
  int fd_;
  char buffer_[8192];
  std::size_t start_ = 0, end_ = 0;
  bool done_ = false;
  int error_ = 0;  // the read error that ended the file, until reported
  std::string line_;

  bool fill();
};

// The number of lines `LineReader` would give.
std::expected<std::uint64_t, std::string> count_lines(int fd);

// The text of the line that begins at `offset` (empty at the end of the
// file), without the carriage returns and line feeds that end it; bytes that
// are not UTF-8 read as U+FFFD.
std::expected<std::string, std::string> read_indexed_message_line(int fd, std::uint64_t offset);

// One line of the metadata index. Absent and null texts are empty.
struct MessageStoreIndexRow {
  std::uint64_t offset = 0;           // where the message's line begins in the store
  std::optional<std::uint64_t> line;  // the message's line number; else the index line's own
  std::string thread_id, author, sent, sent_date;
};

// Nothing for a line that is not one such object: bad JSON, `offset`
// missing or not a non-negative integer, a key given twice, a member of the
// wrong type. Other keys are ignored.
std::optional<MessageStoreIndexRow> parse_message_store_index_row(std::string_view line);

// Whether an index record passes a filter that uses only the thread, the
// author, the dates and the direction. The author is compared with A-Z
// folded, as a scanned line's is.
bool index_row_matches_filter(const MessageStoreIndexRow& row, const NormalisedMessageFilter& filter);

// Whether the filter uses nothing but what an index record holds.
bool index_can_answer(const NormalisedMessageFilter& filter);

// Whether a regular file or a folder lies at the path, links followed (an
// index is used only then; anything else counts as nothing, as it does for
// `open_json_lines_file`, and a folder fails its open).
bool path_names_entry(const std::string& path);

}  // namespace zarvo::messages
