/*
 * Splits a byte stream into records in two layers. Lines cuts the buffered bytes into lines with
 * their line ends, joining pieces that cross a refill. DelimitedRecords::next() then walks each
 * line as a small state machine, inside or outside quotes, and asks for another line only while a
 * quoted field is open. Both layers apply the size bound, one to a single line and the other to
 * the lines of a record together.
 */
#include "platform/text/delimited_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zarvo::text {
namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string mebibytes(std::size_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

}  // namespace

// Once the view is used up n is 0, which is the stream's sign for the end.
std::expected<std::size_t, std::string> MemoryByteStream::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), bytes_.size());
  std::memcpy(out.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

char guess_delimiter(std::string_view line) {
  constexpr std::array<char, 4> kCandidates = {',', '|', '\t', ';'};
  std::array<std::size_t, 4> counts{};
  for (const char c : line)
    for (std::size_t i = 0; i < kCandidates.size(); ++i)
      if (c == kCandidates[i]) ++counts[i];
  std::size_t best = 0;
  for (std::size_t i = 1; i < kCandidates.size(); ++i)
    if (counts[i] > counts[best]) best = i;
  return kCandidates[best];
}

// Pulls lines out of the source through one buffer, each with its line end
// (LF, CR LF or a CR alone) as the text has it.
class DelimitedRecords::Lines {
 public:
  Lines(ByteStream& source, std::size_t max_line) : source_(source), buffer_(kBuffer), max_line_(max_line) {
    line_.reserve(4096);
  }

  // The next line, or nothing at the end of the source.
  std::expected<std::optional<std::string_view>, std::string> next() {
    // The view handed out last time points into this string, so it is good only until the next
    // call.
    line_.clear();
    // The line ended in a CR that ended the buffer too: a LF may open the next fill.
    bool after_return = false;
    for (;;) {
      if (position_ == filled_) {
        const auto got = source_.read(buffer_);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) {
          // Bytes already gathered are a last line without a line end; the call after that finds
          // none and reports the end.
          if (line_.empty()) return std::nullopt;
          return std::optional<std::string_view>(line_);
        }
        position_ = 0;
        filled_ = *got;
        // The remembered positions refer to the old fill and mean nothing in the new one.
        next_feed_ = next_return_ = kNotSought;
      }
      if (after_return) {
        // With "a\r" in one fill and "\nb" in the next, the LF still joins the first line; taken
        // alone it would pass for an empty line.
        if (buffer_[position_] == '\n') {
          line_ += '\n';
          ++position_;
        }
        return std::optional<std::string_view>(line_);
      }
      const std::size_t end = std::min(next_of('\n', next_feed_), next_of('\r', next_return_));
      // The line end is taken along: in "ab\ncd" the LF is at 2, so 3 bytes go, and then the
      // remaining 2, as no end is found before the fill.
      const std::size_t take = end < filled_ ? end - position_ + 1 : filled_ - position_;
      // Tested before the append, so a source without line ends cannot make the string grow
      // without limit.
      if (line_.size() + take > max_line_)
        return std::unexpected(fmt::format("a line is longer than {}", mebibytes(max_line_)));
      line_.append(reinterpret_cast<const char*>(buffer_.data() + position_), take);
      position_ += take;
      if (end < filled_) {
        if (buffer_[end] == '\r') {
          if (position_ == filled_) {
            after_return = true;
            continue;
          }
          if (buffer_[position_] == '\n') {
            line_ += '\n';
            ++position_;
          }
        }
        return std::optional<std::string_view>(line_);
      }
    }
  }

 private:
  // Where the next `byte` at or after the position lies (the fill when the
  // buffer holds none), found again only once the position has passed it.
  std::size_t next_of(char byte, std::size_t& cached) {
    // Without this memory, a text that uses only LF would have the rest of the buffer searched for
    // a CR again on every line.
    if (cached == kNotSought || cached < position_) {
      const auto* start = buffer_.data() + position_;
      const auto* found = static_cast<const std::uint8_t*>(std::memchr(start, byte, filled_ - position_));
      cached = found ? static_cast<std::size_t>(found - buffer_.data()) : filled_;
    }
    return cached;
  }

  ByteStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t max_line_;
  std::size_t position_ = 0, filled_ = 0;
  static constexpr std::size_t kNotSought = static_cast<std::size_t>(-1);
  std::size_t next_feed_ = kNotSought, next_return_ = kNotSought;
  std::string line_;
};

DelimitedRecords::DelimitedRecords(ByteStream& source, std::optional<char> delimiter, std::size_t max_record)
    : lines_(std::make_unique<Lines>(source, max_record)),
      delimiter_(delimiter.value_or(',')),
      guessing_(!delimiter),
      max_record_(max_record) {}

DelimitedRecords::~DelimitedRecords() = default;

std::expected<bool, std::string> DelimitedRecords::next(std::vector<std::string>& fields) {
  // Strings in use for this record; those beyond it are left from an earlier record and go in the
  // final resize.
  std::size_t count = 0;
  const auto next_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  // Null until the record's first line arrives, which tells a proper end of text from one inside
  // quotes. Adding a field may move the strings, so the pointer is set anew each time.
  std::string* field = nullptr;
  bool quoted = false;
  std::uint64_t quote_line = 0;
  std::size_t held = 0;
  for (;;) {
    const auto got = lines_->next();
    if (!got) return std::unexpected(got.error());
    if (!*got) {
      if (field == nullptr) {
        fields.clear();
        return false;
      }
      return std::unexpected(fmt::format("the quoted field that opens on line {} is never closed", quote_line));
    }
    std::string_view line = **got;
    ++lines_read_;
    if (lines_read_ == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    // Lines bounds only a single line, so the lines a quoted field runs across are summed here,
    // line ends included.
    held += line.size();
    if (held > max_record_)
      return std::unexpected(fmt::format("the quoted field that opens on line {} does not close within {}", quote_line,
                                         mebibytes(max_record_)));
    std::string_view end = line;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // What was trimmed stays in `end`: "b\r\n" leaves "b" in `line` and "\r\n" here, for a quoted
    // field to keep.
    end.remove_prefix(line.size());
    if (field == nullptr) {
      record_line_ = lines_read_;
      field = &next_field();
      // An empty line holds nothing to count, so the guess waits for a later record.
      if (guessing_ && !line.empty()) {
        delimiter_ = guess_delimiter(line);
        guessing_ = false;
      }
    }
    for (std::size_t i = 0; i < line.size();) {
      if (quoted) {
        const std::size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) {
          field->append(line.substr(i));
          break;
        }
        field->append(line.substr(i, quote - i));
        // Two quotes in a row stand for one and the field stays open; a single one, or one at the
        // end of the line, closes it.
        if (quote + 1 < line.size() && line[quote + 1] == '"') {
          *field += '"';
          i = quote + 2;
        } else {
          quoted = false;
          i = quote + 1;
        }
        continue;
      }
      std::size_t stop = i;
      while (stop < line.size() && line[stop] != delimiter_ && line[stop] != '"') ++stop;
      field->append(line.substr(i, stop - i));
      if (stop == line.size()) break;
      if (line[stop] == delimiter_) {
        field = &next_field();
      } else if (field->empty()) {
        quoted = true;
        quote_line = lines_read_;
      } else {
        *field += '"';
      }
      // After a delimiter that ends the line the loop stops here, and the field just started
      // remains as the empty last one.
      i = stop + 1;
    }
    if (!quoted) {
      fields.resize(count);
      return true;
    }
    // The line break belongs to the quoted field.
    field->append(end);
  }
}

}  // namespace zarvo::text
