#include "cellular/cell_site_db/intake/delimited_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "cellular/cell_site_db/intake/list_header.hpp"
#include "platform/text/delimited_records.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {
namespace {

constexpr std::size_t kSourceBuffer = std::size_t{1} << 20;

std::string read_failure(std::string_view detail) { return fmt::format("The file could not be read: {}", detail); }

constexpr std::string_view kUnknownEncoding =
    "its text is in an encoding Zarvo does not read (it holds NUL bytes); save it as CSV in UTF-8, or as "
    "Unicode text";

// A record whose bytes are not UTF-8 is single-byte text, read as
// Windows-1252: what a spreadsheet program on a Western Windows system saves
// as CSV, and the same as Latin-1 for every printable Latin-1 byte.
void decode_single_byte(ListCells& fields, std::string& decoded) {
  if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return text::is_valid_utf8(f); })) return;
  for (auto& field : fields) {
    decoded.clear();
    text::append_windows_1252(decoded, field);
    field.swap(decoded);
  }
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

}  // namespace

std::expected<void, std::string> read_delimited_list(ListByteStream& source, ListRowSink& sink) {
  Utf8Source text(source);
  text::DelimitedRecords records(text, std::nullopt, kMaxListRecord);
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
  for (;;) {
    const auto next = records.next(fields);
    if (!next) return std::unexpected(read_failure(next.error()));
    if (!*next) return header_accepted ? std::expected<void, std::string>{} : no_header();
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty line
    decode_single_byte(fields, decoded);
    const std::uint64_t number = records.line();
    if (header_accepted) {
      sink.note_position("", number);
      if (auto accepted = sink.accept_row(fields); !accepted) return std::unexpected(accepted.error());
      continue;
    }
    if (number > kListHeaderSearchRows) return no_header();
    if (std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return f.find('\0') != f.npos; }))
      nul_bytes = true;
    if (is_list_header_candidate(fields)) {
      if (!sink.accept_header(fields)) return {};
      header_accepted = true;
    } else if (number == 1) {
      // A title line says nothing about the delimiter of the list below it.
      records.guess_again();
    }
  }
}

}  // namespace zarvo::cell_site_db
