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

// Latin-1: every byte is the code point of its value.
void latin1_to_utf8(std::string_view bytes, std::string& out) {
  out.clear();
  for (const unsigned char byte : bytes) text::append_utf8(out, byte);
}

// Pulls lines out of the source through one buffer.
class LineReader {
 public:
  explicit LineReader(ListByteStream& source) : source_(source), buffer_(kSourceBuffer) { line_.reserve(4096); }

  // The next line with its line feed, or nothing at the end of the source.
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
      }
      const auto* start = buffer_.data() + position_;
      const auto* feed = static_cast<const std::uint8_t*>(std::memchr(start, '\n', filled_ - position_));
      const std::size_t take = feed ? static_cast<std::size_t>(feed - start) + 1 : filled_ - position_;
      if (line_.size() + take > kMaxListLine) return std::unexpected(read_failure("a line is longer than 64 MiB"));
      line_.append(reinterpret_cast<const char*>(start), take);
      position_ += take;
      if (feed) return std::optional<std::string_view>(line_);
    }
  }

 private:
  ListByteStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0, filled_ = 0;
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
  LineReader lines(source);
  std::optional<char> delimiter;
  bool header_accepted = false;
  std::string decoded;
  ListCells fields;
  for (std::uint64_t index = 0;; ++index) {
    const auto next = lines.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) return {};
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
    if (number > kListHeaderSearchRows) return {};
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
