/*
 * Reads the lines of a message store and of its metadata index, and decides whether an index
 * record passes a filter. LineReader walks a file in order through a buffer, while
 * read_indexed_message_line jumps to a byte offset taken from a parsed index record. Both work on
 * a descriptor the caller owns and move its file position, so two readers must not share one
 * descriptor at the same time. Callers ask index_can_answer before relying on
 * index_row_matches_filter, which ignores the filters an index record cannot serve.
 */
#include "messages/json_lines.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

// Sizes the local buffers of count_lines and read_indexed_message_line; LineReader's buffer has
// its own size in the header.
constexpr std::size_t kBufferSize = 8192;

std::string os_error(int errno_value) { return desktop::os_error_text(errno_value); }

// read(2) that waits out signals; the count, or -1 with errno set.
ssize_t read_some(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx, so a
// two-byte letter counts once.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The members of one index line, read without building the line as a whole
// value, refusing a key given twice (a parsed object would keep one of the
// two silently).
class IndexRowReader : public json::json_sax_t {
 public:
  MessageStoreIndexRow row;
  // Tells a missing offset from a given offset of 0, which is the first line of the store.
  bool has_offset = false;

  bool null() override {
    if (depth_ != 1) return true;
    if (current_ == Member::Offset) return false;
    return true;  // a null text or line is absent
  }
  // A handler that returns false ends the parse and makes the whole line invalid. Values nested
  // inside an unknown key are passed over by the depth test.
  bool boolean(bool) override { return depth_ != 1 || current_ == Member::Other; }
  // The parser reports negative integers here and the others through number_unsigned, so an offset
  // of -1 is refused. An integer too large for 64 bits arrives as a float and is refused too.
  bool number_integer(number_integer_t) override { return depth_ != 1 || current_ == Member::Other; }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ != 1) return true;
    switch (current_) {
      case Member::Offset: row.offset = value, has_offset = true; return true;
      case Member::Line: row.line = value; return true;
      case Member::Other: return true;
      default: return false;
    }
  }
  bool number_float(number_float_t, const string_t&) override { return depth_ != 1 || current_ == Member::Other; }
  bool binary(binary_t&) override { return depth_ != 1 || current_ == Member::Other; }
  bool string(string_t& value) override {
    if (depth_ != 1) return true;
    switch (current_) {
      case Member::ThreadId: row.thread_id = std::move(value); return true;
      case Member::Author: row.author = std::move(value); return true;
      case Member::Sent: row.sent = std::move(value); return true;
      case Member::SentDate: row.sent_date = std::move(value); return true;
      case Member::Other: return true;
      default: return false;
    }
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return depth_ != 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    // Unknown keys are recorded as well, so repeating one of them also refuses the line. Keys of
    // nested objects are not checked.
    if (!seen_.insert(name).second) return false;
    current_ = name == "offset"      ? Member::Offset
               : name == "line"      ? Member::Line
               : name == "thread_id" ? Member::ThreadId
               : name == "author"    ? Member::Author
               : name == "sent"      ? Member::Sent
               : name == "sent_date" ? Member::SentDate
                                     : Member::Other;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Member { Offset, Line, ThreadId, Author, Sent, SentDate, Other };

  // A container is a member's value only for a key that is not ours.
  bool open() {
    if (depth_ == 1 && current_ != Member::Other) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // 0 outside the record, 1 among its own members, more inside a nested value.
  std::size_t depth_ = 0;
  Member current_ = Member::Other;
  std::set<std::string> seen_;
};

}  // namespace

std::expected<process::UniqueFd, std::string> open_json_lines_file(const std::string& path) {
  auto fd = desktop::open_regular_file(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return process::UniqueFd(*fd);
}

// Refills an empty buffer; false at the end of the file or after an error,
// which ends the file too.
bool LineReader::fill() {
  // Unread bytes must be used up first, since a refill overwrites the buffer from its beginning.
  if (start_ < end_) return true;
  if (done_) return false;
  const ssize_t got = read_some(fd_, buffer_, sizeof buffer_);
  if (got <= 0) {
    done_ = true;
    error_ = got < 0 ? errno : 0;
    return false;
  }
  start_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

// The view returned points into line_, so it holds only until the next call; a caller that keeps
// the text must copy it.
std::optional<std::expected<std::string_view, std::string>> LineReader::next() {
  line_.clear();
  // Separates an empty line from the end of the file: "a\n\nb" gives a, an empty line and b, while
  // "a\n" gives just a.
  bool any = false;
  bool ended_by_feed = false;
  while (fill()) {
    any = true;
    const char* from = buffer_ + start_;
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
    if (feed) {
      line_.append(from, static_cast<std::size_t>(feed - from));
      start_ = static_cast<std::size_t>(feed - buffer_) + 1;
      ended_by_feed = true;
      break;
    }
    // No line feed in the buffer, so the line goes on in the next one: a first line of 10000 bytes
    // takes 8192 from the first full read and the rest from later ones.
    line_.append(from, end_ - start_);
    start_ = end_;
  }
  // An error discards the part of the line already gathered. Clearing it here makes the following
  // call report the end of the file, as done_ stays set.
  if (error_) return std::unexpected(os_error(std::exchange(error_, 0)));
  if (!any) return std::nullopt;
  // A carriage return that ends the file without a line feed is kept as text.
  if (ended_by_feed && !line_.empty() && line_.back() == '\r') line_.pop_back();
  if (!text::is_valid_utf8(line_)) line_ = text::utf8_lossy(line_);
  return std::string_view(line_);
}

bool LineReader::skip() {
  bool any = false;
  while (fill()) {
    any = true;
    const auto* feed = static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
    if (feed) {
      start_ = static_cast<std::size_t>(feed - buffer_) + 1;
      return true;
    }
    start_ = end_;
  }
  error_ = 0;
  return any;
}

// Counts from the current file position and leaves it at the end, so the caller must seek before
// reading the lines.
std::expected<std::uint64_t, std::string> count_lines(int fd) {
  char buffer[kBufferSize];
  std::uint64_t lines = 0;
  // Starting as a line feed makes an empty file count 0. "a\nb" has one feed and ends in b, giving
  // 2, the same as "a\nb\n".
  char last = '\n';
  for (;;) {
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return std::unexpected(os_error(errno));
    if (got == 0) break;
    for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', buffer + got - p))); ++p) ++lines;
    last = buffer[got - 1];
  }
  return lines + (last != '\n' ? 1 : 0);
}

std::expected<std::string, std::string> read_indexed_message_line(int fd, std::uint64_t offset) {
  // An offset that no file position can hold is refused as the system
  // refuses a negative one.
  const bool representable = offset <= static_cast<std::uint64_t>(INT64_MAX);
  // The range test comes first because a larger offset would not survive the cast to off_t; no
  // lseek has run in that case, so errno is not consulted. Seeking past the end succeeds, and the
  // read then yields an empty line.
  if (!representable || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected("Failed seeking message store: " + os_error(representable ? errno : EINVAL));
  std::string line;
  char buffer[kBufferSize];
  for (;;) {
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return std::unexpected("Failed reading indexed message line: " + os_error(errno));
    if (got == 0) break;
    const auto* feed = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(got)));
    // Takes the line feed along with the text; the trimming below removes it with every carriage
    // return before it, where LineReader::next drops just one.
    line.append(buffer, static_cast<std::size_t>((feed ? feed + 1 : buffer + got) - buffer));
    if (feed) break;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!text::is_valid_utf8(line)) return text::utf8_lossy(line);
  return line;
}

std::optional<MessageStoreIndexRow> parse_message_store_index_row(std::string_view line) {
  IndexRowReader reader;
  // A bare number or null is valid JSON and passes the parser, but it never sets has_offset and is
  // refused here.
  if (!json::sax_parse(line.begin(), line.end(), &reader) || !reader.has_offset) return std::nullopt;
  return std::move(reader.row);
}

bool index_row_matches_filter(const MessageStoreIndexRow& row, const NormalisedMessageFilter& f) {
  if (!f.thread_id.empty() && row.thread_id != f.thread_id) return false;
  // Only the record's side is folded, so the filter's author must already be in lower case.
  if (!f.author.empty() && text::ascii_lower(row.author) != f.author) return false;
  if (!f.from_date.empty()) {
    // A day such as 2024-03-02 has 10 characters, so 11 or more means a time is given and sent is
    // compared instead of sent_date. The comparison is of plain text: a sent of
    // 2024-03-02T10:00:00Z is not before 2024-03-02T10:00, but it is after it, so it passes as a
    // start and fails as an end.
    const std::string& value = char_count(f.from_date) >= 11 && !row.sent.empty() ? row.sent : row.sent_date;
    if (value < f.from_date) return false;  // an empty value is before every date
  }
  if (!f.to_date.empty()) {
    const bool with_time = char_count(f.to_date) >= 11;
    const std::string& value = with_time && !row.sent.empty() ? row.sent : row.sent_date;
    // An empty text sorts before every date and would pass the upper bound, so undated records are
    // turned away explicitly.
    if (value.empty() || value > f.to_date) return false;
  }
  return author_matches_direction(row.author, f.direction, f.target_tokens);
}

// A new filter that index records cannot serve must be added here, or the indexed read would list
// messages without applying it.
bool index_can_answer(const NormalisedMessageFilter& f) {
  return f.search.empty() && f.app.empty() && f.excluded_sections.empty() && f.included_categories.empty() &&
         !f.hide_content_missing;
}

bool path_names_entry(const std::string& path) {
  struct stat info{};
  // Accepting a folder makes the page read fail on opening the index rather than quietly scan the
  // store.
  return ::stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

}  // namespace zarvo::messages
