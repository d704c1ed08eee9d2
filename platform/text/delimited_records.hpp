#pragma once
// Delimited text (CSV and its kin) read record by record as RFC 4180 has
// it: a field that opens with a double quote runs to its closing quote and
// may hold delimiters, doubled quotes (one quote each) and line breaks, kept
// as the file writes them; outside quotes a record ends at CR LF, LF or a CR
// alone. Where the text strays from the rule it is read leniently: a quote
// inside a field that did not open with one is a character like any other,
// and so is what follows a closing quote before the next delimiter.
//
// The bytes come from a stream through one buffer, so that a file is never
// held whole, and one record is held up to a bound.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

// Where a reader's bytes come from: up to out.size() next bytes, 0 at the
// end, or the I/O error text.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// Bytes held in memory, handed out as a stream; they must outlive it.
class MemoryByteStream final : public ByteStream {
 public:
  explicit MemoryByteStream(std::string_view bytes) : bytes_(bytes) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override;

 private:
  std::string_view bytes_;
};

// The character among comma, "|", tab and ";" that the line holds most
// often, quotes not looked at; a tie goes to the earlier of that order, and
// a line with none of them gives the comma.
char guess_delimiter(std::string_view line);

class DelimitedRecords {
 public:
  // Records split at `delimiter`. With none, the delimiter is guessed from
  // the first line of the first record whose line is not empty, and kept.
  // A record (the lines it spans) longer than `max_record` bytes is an error.
  DelimitedRecords(ByteStream& source, std::optional<char> delimiter, std::size_t max_record);
  ~DelimitedRecords();
  DelimitedRecords(const DelimitedRecords&) = delete;
  DelimitedRecords& operator=(const DelimitedRecords&) = delete;

  // The next record's fields into `fields` (cleared first; its texts keep
  // their room from record to record), false after the last record, or the
  // error: the source's own text, or why the record cannot be read (too
  // long, or a quoted field still open at the end of the text). An empty
  // line is a record of one empty field. A UTF-8 byte-order mark at the
  // start of the text is left out.
  std::expected<bool, std::string> next(std::vector<std::string>& fields);

  // The 1-based number of the line the last record began on.
  std::uint64_t line() const { return record_line_; }
  // Guess the delimiter again from the next record's first line.
  void guess_again() { guessing_ = true; }

 private:
  class Lines;
  std::unique_ptr<Lines> lines_;
  char delimiter_ = ',';
  bool guessing_ = false;
  std::size_t max_record_;
  std::uint64_t lines_read_ = 0, record_line_ = 0;
};

}  // namespace zarvo::text
