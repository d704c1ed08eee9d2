#include "cellular/cell_site_db/intake/delimited_list.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <optional>

#include "cellular/cell_site_db/intake/list_header.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {
namespace {

constexpr std::size_t kSourceBuffer = std::size_t{1} << 20;

std::string read_failure(std::string_view detail) { return fmt::format("The file could not be read: {}", detail); }

constexpr std::string_view kUnknownEncoding =
    "its text is in an encoding Zarvo does not read (it holds NUL bytes); save it as CSV in UTF-8, or as "
    "Unicode text";

// Latin-1: every byte is the code point of its value.
void latin1_to_utf8(std::string_view bytes, std::string& out) {
  out.clear();
  for (const unsigned char byte : bytes) text::append_utf8(out, byte);
}

// The source's text as UTF-8 bytes: text that opens with a UTF-16 byte-order
// mark (what a spreadsheet saves as "Unicode text") is converted as it is read,
// any other text passes unchanged.
class Utf8Source final : public ListByteStream {
 public:
  explicit Utf8Source(ListByteStream& source) : source_(source), raw_(kSourceBuffer) {}

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!started_) {
      started_ = true;
      if (auto filled = fill_head(); !filled) return std::unexpected(filled.error());
    }
    if (!utf16_) {
      if (raw_at_ < raw_filled_) return take_raw(out);
      return source_.read(out);
    }
    // What was handed out goes, so the text held stays within two reads.
    decoded_.erase(0, decoded_at_);
    decoded_at_ = 0;
    while (decoded_.size() < out.size() && !ended_)
      if (auto more = decode_more(); !more) return std::unexpected(more.error());
    const std::size_t n = std::min(out.size(), decoded_.size());
    std::memcpy(out.data(), decoded_.data(), n);
    decoded_at_ = n;
    return n;
  }

 private:
  // Reads until the head holds two bytes (or the source ends) and looks for the mark.
  std::expected<void, std::string> fill_head() {
    while (raw_filled_ < 2) {
      const auto got = source_.read(std::span(raw_).subspan(raw_filled_));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return {};
      raw_filled_ += *got;
    }
    if ((raw_[0] == 0xFF && raw_[1] == 0xFE) || (raw_[0] == 0xFE && raw_[1] == 0xFF)) {
      utf16_ = true;
      big_endian_ = raw_[0] == 0xFE;
      raw_at_ = 2;
    }
    return {};
  }

  std::size_t take_raw(std::span<std::uint8_t> out) {
    const std::size_t n = std::min(out.size(), raw_filled_ - raw_at_);
    std::memcpy(out.data(), raw_.data() + raw_at_, n);
    raw_at_ += n;
    return n;
  }

  char16_t unit_at(std::size_t at) const {
    return big_endian_ ? static_cast<char16_t>(raw_[at] << 8 | raw_[at + 1])
                       : static_cast<char16_t>(raw_[at + 1] << 8 | raw_[at]);
  }

  // Converts what the buffer holds, keeping a unit or pair cut by the read
  // for the next, then reads on; a unit without its pair is U+FFFD.
  std::expected<void, std::string> decode_more() {
    while (raw_filled_ - raw_at_ >= 2) {
      const char16_t unit = unit_at(raw_at_);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (raw_filled_ - raw_at_ < 4) break;
        const char16_t low = unit_at(raw_at_ + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          text::append_utf8(decoded_, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
          raw_at_ += 4;
          continue;
        }
      }
      text::append_utf8(decoded_, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : char32_t{unit});
      raw_at_ += 2;
    }
    const std::size_t left = raw_filled_ - raw_at_;
    std::memmove(raw_.data(), raw_.data() + raw_at_, left);
    raw_at_ = 0;
    raw_filled_ = left;
    const auto got = source_.read(std::span(raw_).subspan(raw_filled_));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      ended_ = true;
      if (raw_filled_ > 0) text::append_utf8(decoded_, 0xFFFD);  // a cut last unit
      raw_filled_ = 0;
    }
    raw_filled_ += *got;
    return {};
  }

  ListByteStream& source_;
  std::vector<std::uint8_t> raw_;
  std::size_t raw_at_ = 0, raw_filled_ = 0;
  bool started_ = false, utf16_ = false, big_endian_ = false, ended_ = false;
  std::string decoded_;
  std::size_t decoded_at_ = 0;
};

// Pulls lines out of the source through one buffer. A line ends at LF, CR LF
// or a CR alone (text saved with classic Mac line ends).
class LineReader {
 public:
  explicit LineReader(ListByteStream& source) : source_(source), buffer_(kSourceBuffer) { line_.reserve(4096); }

  // The next line with its line end, or nothing at the end of the source.
  std::expected<std::optional<std::string_view>, std::string> next() {
    line_.clear();
    for (;;) {
      if (position_ == filled_) {
        const auto got = source_.read(buffer_);
        if (!got) return std::unexpected(read_failure(got.error()));
        if (*got == 0) {
          if (line_.empty()) return std::nullopt;
          return std::optional<std::string_view>(line_);
        }
        position_ = 0;
        filled_ = *got;
        next_feed_ = next_return_ = kNotSought;
      }
      if (after_return_) {
        // The LF of a CR LF whose CR ended the line before.
        after_return_ = false;
        if (buffer_[position_] == '\n') {
          ++position_;
          continue;
        }
      }
      const std::size_t end = std::min(next_of('\n', next_feed_), next_of('\r', next_return_));
      const std::size_t take = end < filled_ ? end - position_ + 1 : filled_ - position_;
      if (line_.size() + take > kMaxListLine) return std::unexpected(read_failure("a line is longer than 64 MiB"));
      line_.append(reinterpret_cast<const char*>(buffer_.data() + position_), take);
      position_ += take;
      if (end < filled_) {
        after_return_ = buffer_[end] == '\r';
        return std::optional<std::string_view>(line_);
      }
    }
  }

 private:
  // Where the next `byte` at or after the position lies (the fill when the
  // buffer holds none), found again only once the position has passed it.
  std::size_t next_of(char byte, std::size_t& cached) {
    if (cached == kNotSought || cached < position_) {
      const auto* start = buffer_.data() + position_;
      const auto* found = static_cast<const std::uint8_t*>(std::memchr(start, byte, filled_ - position_));
      cached = found ? static_cast<std::size_t>(found - buffer_.data()) : filled_;
    }
    return cached;
  }

  ListByteStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0, filled_ = 0;
  static constexpr std::size_t kNotSought = static_cast<std::size_t>(-1);
  std::size_t next_feed_ = kNotSought, next_return_ = kNotSought;
  bool after_return_ = false;
  std::string line_;
};

}  // namespace

char detect_delimiter(std::string_view line) {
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

void split_delimited_line(std::string_view line, char delimiter, std::vector<std::string>& fields) {
  // The texts of the vector are reused from line to line, keeping their room.
  std::size_t count = 0;
  const auto next_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  std::string* field = &next_field();
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    if (quoted) {
      const std::size_t quote = line.find('"', i);
      if (quote == std::string_view::npos) {
        field->append(line.substr(i));
        break;
      }
      field->append(line.substr(i, quote - i));
      if (quote + 1 == line.size()) break;
      if (line[quote + 1] == '"') {
        *field += '"';
        i = quote + 2;
      } else {
        quoted = false;
        i = quote + 1;
      }
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != delimiter && line[end] != '"') ++end;
    field->append(line.substr(i, end - i));
    if (end == line.size()) break;
    if (line[end] == delimiter) {
      field = &next_field();
    } else if (field->empty()) {
      quoted = true;
    } else {
      *field += '"';
    }
    i = end + 1;
  }
  fields.resize(count);
}

std::expected<void, std::string> read_delimited_list(ListByteStream& source, ListRowSink& sink) {
  Utf8Source text(source);
  LineReader lines(text);
  std::optional<char> delimiter;
  bool header_accepted = false;
  // Text in an encoding no line decodes (UTF-16 without its mark, UTF-32)
  // holds NUL bytes: a list without a header said why.
  bool nul_bytes = false;
  const auto no_header = [&]() -> std::expected<void, std::string> {
    if (nul_bytes) return std::unexpected(read_failure(kUnknownEncoding));
    return {};
  };
  std::string decoded;
  ListCells fields;
  for (std::uint64_t index = 0;; ++index) {
    const auto next = lines.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) return header_accepted ? std::expected<void, std::string>{} : no_header();
    std::string_view line = **next;
    if (index == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (!text::is_valid_utf8(line)) {
      latin1_to_utf8(line, decoded);
      line = decoded;
    }
    if (!delimiter) delimiter = detect_delimiter(line);
    split_delimited_line(line, *delimiter, fields);
    const std::uint64_t number = index + 1;
    if (header_accepted) {
      sink.note_position("", number);
      if (auto accepted = sink.accept_row(fields); !accepted) return std::unexpected(accepted.error());
      continue;
    }
    if (number > kListHeaderSearchRows) return no_header();
    if (line.find('\0') != std::string_view::npos) nul_bytes = true;
    if (is_list_header_candidate(fields)) {
      if (!sink.accept_header(fields)) return {};
      header_accepted = true;
    } else if (index == 0) {
      // A title line says nothing about the delimiter of the list below it.
      delimiter.reset();
    }
  }
}

}  // namespace zarvo::cell_site_db
