#include "cellular/cell_site_db/intake/delimited_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cellular/cell_site_db/intake/recording_sink.hpp"

namespace zarvo::cell_site_db {
namespace {

using testing::RecordingSink;
using testing::SinkCall;

// Bytes handed out `piece` at a time, then an error when one is given.
class PieceStream final : public ListByteStream {
 public:
  PieceStream(std::string bytes, std::size_t piece, std::string error = {})
      : bytes_(std::move(bytes)), piece_(piece), error_(std::move(error)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (at_ == bytes_.size()) {
      if (!error_.empty()) return std::unexpected(error_);
      return 0;
    }
    const std::size_t n = std::min({out.size(), piece_, bytes_.size() - at_});
    std::memcpy(out.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::string error_;
  std::size_t at_ = 0;
};

std::vector<SinkCall> read_text(const std::string& text, RecordingSink sink = {},
                                std::expected<void, std::string> expected = {}) {
  // Read whole, and a few bytes at a time so lines cross the reads.
  std::vector<SinkCall> calls;
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{3}}) {
    RecordingSink fresh = sink;
    PieceStream stream(text, piece);
    EXPECT_EQ(read_delimited_list(stream, fresh), expected) << text;
    if (piece != (std::size_t{1} << 20)) {
      EXPECT_EQ(fresh.calls, calls) << "read in pieces";
    }
    calls = fresh.calls;
  }
  return calls;
}

TEST(DelimitedList, MarkLineEndsAndLineNumbers) {
  // The mark goes on line 1 only; CR LF and LF both end lines; empty lines count.
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(read_text(mark + "Latitude,Longitude\r\n1,2\r\n\r\n" + mark + "3,4\n"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Longitude"}), SinkCall::position("", 2),
                                   SinkCall::data({"1", "2"}), SinkCall::position("", 4),
                                   SinkCall::data({mark + "3", "4"})}));
  EXPECT_EQ(read_text("title\n\nLatitude;x\n5;6"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "x"}), SinkCall::position("", 4),
                                   SinkCall::data({"5", "6"})}));
}

TEST(DelimitedList, ACarriageReturnAloneEndsALine) {
  // Classic Mac line ends, alone and mixed with the others; a CR LF is one end.
  const std::vector<SinkCall> want{SinkCall::header({"Latitude", "Longitude"}), SinkCall::position("", 2),
                                   SinkCall::data({"1", "2"}), SinkCall::position("", 4), SinkCall::data({"3", "4"})};
  EXPECT_EQ(read_text("Latitude,Longitude\r1,2\r\r3,4\r"), want);
  EXPECT_EQ(read_text("Latitude,Longitude\r\n1,2\r\n\r3,4"), want);
  EXPECT_EQ(read_text("Latitude,Longitude\n1,2\r\n\n3,4\r"), want);
}

// The text as UTF-16 with its mark, little- or big-endian.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  }
  return out;
}

TEST(DelimitedList, UnicodeTextWithItsMarkIsRead) {
  // As a spreadsheet saves "Unicode text": tab-separated, CR LF, a name
  // outside the Basic Multilingual Plane (a surrogate pair) and one accented.
  const std::u16string text = u"Latitude\tLongitude\tSite Name\r\n33.1\t-84.3\tCaf\u00E9 \U0001F4E1\r\n";
  const std::vector<SinkCall> want{SinkCall::header({"Latitude", "Longitude", "Site Name"}), SinkCall::position("", 2),
                                   SinkCall::data({"33.1", "-84.3", "Caf\xC3\xA9 \xF0\x9F\x93\xA1"})};
  EXPECT_EQ(read_text(utf16(text, false)), want);
  EXPECT_EQ(read_text(utf16(text, true)), want);
  // A unit without its pair, and a last byte without its unit, are U+FFFD.
  EXPECT_EQ(read_text(utf16(u"Latitude\n\xD800x\n", false) + "\x31"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 2),
                                   SinkCall::data({"\xEF\xBF\xBDx"}), SinkCall::position("", 3),
                                   SinkCall::data({"\xEF\xBF\xBD"})}));
}

TEST(DelimitedList, UnicodeTextLongerThanManyReadsKeepsEveryRowInOrder) {
  std::u16string text = u"Latitude,Cell\r\n";
  constexpr int kRows = 150'000;  // some 5 MiB, several reads of the buffer
  for (int row = 0; row < kRows; ++row) {
    const std::string digits = std::to_string(row);
    text += u"1.5,\u00E9" + std::u16string(digits.begin(), digits.end()) + u"\r\n";
  }
  RecordingSink sink;
  PieceStream stream(utf16(text, false), std::size_t{1} << 20);
  ASSERT_TRUE(read_delimited_list(stream, sink));
  ASSERT_EQ(sink.calls.size(), 1u + 2u * kRows);
  EXPECT_EQ(sink.calls.back(), SinkCall::data({"1.5", "\xC3\xA9" + std::to_string(kRows - 1)}));
  EXPECT_EQ(sink.calls[2 * 77'777 + 2], SinkCall::data({"1.5",
                                                        "\xC3\xA9"
                                                        "77777"}));
}

TEST(DelimitedList, TextInAnEncodingNoLineDecodesSaysSo) {
  // UTF-16 without its mark: every other byte NUL, no header found.
  std::string unmarked = utf16(u"Latitude,Longitude\n1,2\n", false).substr(2);
  EXPECT_EQ(read_text(unmarked, {},
                      std::unexpected("The file could not be read: its text is in an encoding Zarvo does not read (it "
                                      "holds NUL bytes); save it as CSV in UTF-8, or as Unicode text")),
            std::vector<SinkCall>{});
}

TEST(DelimitedList, TheDelimiterOfATitleLineIsForgottenOnce) {
  // Line 1 a title: chosen there, forgotten, chosen again on line 2.
  EXPECT_EQ(read_text("Carrier list, June\nlat|lon|cell\n1|2|3\n"),
            (std::vector<SinkCall>{SinkCall::header({"lat", "lon", "cell"}), SinkCall::position("", 3),
                                   SinkCall::data({"1", "2", "3"})}));
  // Line 1 empty: the comma chosen on the title of line 2 stays, so the
  // tab-separated header is one field and no header.
  EXPECT_EQ(read_text("\nCarrier list, June\nlat\tlon\tcell\n1\t2\t3\n"), std::vector<SinkCall>{});
}

TEST(DelimitedList, RecordsThatAreNotUtf8AreWindows1252) {
  // A spreadsheet's "CSV" on a Western system: curly quotes and accents in
  // one byte each; a record of UTF-8 beside it stays as it is.
  EXPECT_EQ(read_text("Latitude,Site Name,Address\n1,O\x92Hara \x93North\x94,Caf\xE9 Rd\n2,caf\xC3\xA9,x\n"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Site Name", "Address"}), SinkCall::position("", 2),
                                   SinkCall::data({"1", "O\u2019Hara \u201CNorth\u201D", "Caf\u00E9 Rd"}),
                                   SinkCall::position("", 3), SinkCall::data({"2", "caf\xC3\xA9", "x"})}));
}

TEST(DelimitedList, TheHeaderIsSoughtInTheFirstFortyLines) {
  const std::string forty_empty(40, '\n');
  EXPECT_EQ(read_text(forty_empty + "Latitude\n1\n"), std::vector<SinkCall>{});
  EXPECT_EQ(read_text(std::string(39, '\n') + "Latitude\n1\n"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 41), SinkCall::data({"1"})}));
}

TEST(DelimitedList, AQuotedLineBreakStaysInItsField) {
  // The row is numbered by the line it begins on; the lines after it count on.
  EXPECT_EQ(read_text("Latitude,Address,Tech\r\n1,\"2 Main St\r\nSuite 5\",LTE\r\n"
                      "2,\"a \"\"b\"\"\nc\rd\",NR\r\n3,x,5G"),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Address", "Tech"}), SinkCall::position("", 2),
                                   SinkCall::data({"1", "2 Main St\r\nSuite 5", "LTE"}), SinkCall::position("", 4),
                                   SinkCall::data({"2", "a \"b\"\nc\rd", "NR"}), SinkCall::position("", 7),
                                   SinkCall::data({"3", "x", "5G"})}));
  // A quote that never closes is reported, after the rows before it.
  EXPECT_EQ(read_text("Latitude,Address\n1,a\n2,\"b\n3,c\n", {},
                      std::unexpected("The file could not be read: the quoted field that opens on line 3 is never "
                                      "closed")),
            (std::vector<SinkCall>{SinkCall::header({"Latitude", "Address"}), SinkCall::position("", 2),
                                   SinkCall::data({"1", "a"})}));
}

TEST(DelimitedList, RefusalsStopsAndFailures) {
  RecordingSink refusing;
  refusing.refuse_headers = 1;
  EXPECT_EQ(read_text("Latitude\n1\nLatitude\n", refusing), (std::vector<SinkCall>{SinkCall::header({"Latitude"})}));

  RecordingSink stopping;
  stopping.stop_at_row = 1;
  EXPECT_EQ(read_text("Latitude\n1\n2\n", stopping, std::unexpected("enough")),
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 2), SinkCall::data({"1"})}));

  // Rows read before the failure stay given.
  RecordingSink sink;
  PieceStream failing("Latitude\n1\n2", 4, "i/o error: Invalid checksum");
  EXPECT_EQ(read_delimited_list(failing, sink).error(), "The file could not be read: i/o error: Invalid checksum");
  EXPECT_EQ(sink.calls,
            (std::vector<SinkCall>{SinkCall::header({"Latitude"}), SinkCall::position("", 2), SinkCall::data({"1"})}));
}

// A source of one line without end: it must fail, not be held whole.
class EndlessLine final : public ListByteStream {
 public:
  std::uint64_t given = 0;
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::fill(out.begin(), out.end(), 'a');
    given += out.size();
    return out.size();
  }
};

TEST(DelimitedList, ALineLongerThanTheCapFails) {
  EndlessLine source;
  RecordingSink sink;
  EXPECT_EQ(read_delimited_list(source, sink).error(), "The file could not be read: a line is longer than 64 MiB");
  EXPECT_LE(source.given, kMaxListRecord + (std::uint64_t{1} << 20));
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace zarvo::cell_site_db
