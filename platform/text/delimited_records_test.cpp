#include "platform/text/delimited_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zarvo::text {
namespace {

using Records = std::vector<std::vector<std::string>>;

// The text handed out `piece` bytes at a time, so that lines and line ends
// cross the reads.
class PieceStream final : public ByteStream {
 public:
  PieceStream(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), piece_, bytes_.size()});
    std::memcpy(out.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

struct Read {
  Read() = default;
  Read(Records records, std::vector<std::uint64_t> lines, std::string error = {})
      : records(std::move(records)), lines(std::move(lines)), error(std::move(error)) {}
  Records records;
  std::vector<std::uint64_t> lines;  // where each record began
  std::string error;                 // after the records, when reading failed
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    *out << "\n  line " << read.lines[i] << ":";
    for (const auto& field : read.records[i]) *out << " [" << ::testing::PrintToString(field) << "]";
  }
  if (!read.error.empty()) *out << "\n  error: " << read.error;
}

Read read_all(std::string_view text, std::size_t piece, std::optional<char> delimiter = ',',
              std::size_t max_record = std::size_t{1} << 20) {
  PieceStream stream(text, piece);
  DelimitedRecords records(stream, delimiter, max_record);
  Read read;
  std::vector<std::string> fields;
  for (;;) {
    const auto more = records.next(fields);
    if (!more) {
      read.error = more.error();
      return read;
    }
    if (!*more) return read;
    read.records.push_back(fields);
    read.lines.push_back(records.line());
  }
}

TEST(DelimitedRecords, ReadsRecordsAsRfc4180) {
  const struct {
    std::string text;
    Read want;
  } cases[] = {
      {"a,b\n1,2\n", {{{"a", "b"}, {"1", "2"}}, {1, 2}}},
      // Every line end, and a last line without one.
      {"a\r\nb\rc\nd", {{{"a"}, {"b"}, {"c"}, {"d"}}, {1, 2, 3, 4}}},
      {"a,b\r1,2\r3,4\r", {{{"a", "b"}, {"1", "2"}, {"3", "4"}}, {1, 2, 3}}},
      // Quoted line breaks are kept as the file has them; the line count goes on.
      {"1,\"2 Main St\nSuite 5\",x\n2,y\n", {{{"1", "2 Main St\nSuite 5", "x"}, {"2", "y"}}, {1, 3}}},
      {"\"a\r\nb\",c\r\nd\r\n", {{{"a\r\nb", "c"}, {"d"}}, {1, 3}}},
      {"\"a\rb\rc\"\rd\r", {{{"a\rb\rc"}, {"d"}}, {1, 4}}},
      {"\"\n\n\"\n", {{{"\n\n"}}, {1}}},
      // Delimiters and doubled quotes inside quotes; an empty quoted field.
      {"\"a,b\",\"say \"\"hi\"\"\",\"\",\n", {{{"a,b", "say \"hi\"", "", ""}}, {1}}},
      // Leniency: a quote inside a field, text after a closing quote.
      {"5\" pole,\"a\"b,x\"y\", \"c\" \n", {{{"5\" pole", "ab", "x\"y\"", " \"c\" "}}, {1}}},
      // An empty line is a record of one empty field.
      {"a\n\nb\n", {{{"a"}, {""}, {"b"}}, {1, 2, 3}}},
      // The byte-order mark at the start only.
      {"\xEF\xBB\xBF\"a\",b\n\xEF\xBB\xBF", {{{"a", "b"}, {"\xEF\xBB\xBF"}}, {1, 2}}},
      // A quote never closed is an error, after the records before it.
      {"a\n\"b\nc,d\n", {{{"a"}}, {1}, "the quoted field that opens on line 2 is never closed"}},
      {"x,\"", {{}, {}, "the quoted field that opens on line 1 is never closed"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases)
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20})
      EXPECT_EQ(read_all(text, piece), want) << ::testing::PrintToString(text) << " read " << piece << " at a time";
}

TEST(DelimitedRecords, GuessesTheDelimiterFromTheFirstLineThatHoldsText) {
  EXPECT_EQ(guess_delimiter("lat;lon;cell"), ';');
  EXPECT_EQ(guess_delimiter("a,b;c;d"), ';');
  EXPECT_EQ(guess_delimiter("a,b|c"), ',');
  EXPECT_EQ(guess_delimiter("a|b\tc"), '|');
  EXPECT_EQ(guess_delimiter("\"a;b;c\",d"), ';');
  EXPECT_EQ(guess_delimiter("none here"), ',');
  EXPECT_EQ(read_all("\na\tb\n\"c\td\"\te\n", 1, std::nullopt), (Read{{{""}, {"a", "b"}, {"c\td", "e"}}, {1, 2, 3}}));

  PieceStream stream("Title, June\nlat|lon\n1|2\n", 4);
  DelimitedRecords records(stream, std::nullopt, 1 << 20);
  std::vector<std::string> fields;
  ASSERT_TRUE(records.next(fields).value());
  EXPECT_EQ(fields, (std::vector<std::string>{"Title", " June"}));
  records.guess_again();
  ASSERT_TRUE(records.next(fields).value());
  EXPECT_EQ(fields, (std::vector<std::string>{"lat", "lon"}));
  ASSERT_TRUE(records.next(fields).value());
  EXPECT_EQ(fields, (std::vector<std::string>{"1", "2"}));
}

// A source that never ends: what is held must stay within the bound.
class Endless final : public ByteStream {
 public:
  explicit Endless(std::string head) : head_(std::move(head)) {}
  std::uint64_t given = 0;
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t n = 0;
    for (; n < out.size() && given < head_.size(); ++n) out[n] = static_cast<std::uint8_t>(head_[given++]);
    for (; n < out.size(); ++n, ++given) out[n] = given % 100 == 99 ? '\n' : 'a';
    return n;
  }

 private:
  std::string head_;
};

TEST(DelimitedRecords, ARecordPastTheBoundIsAnError) {
  constexpr std::size_t kBound = std::size_t{4} << 20;
  {
    // A quote that opens and runs on over short lines.
    Endless source("a,b\n\"open");
    DelimitedRecords records(source, ',', kBound);
    std::vector<std::string> fields;
    ASSERT_TRUE(records.next(fields).value());
    const auto failed = records.next(fields);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the quoted field that opens on line 2 does not close within 4 MiB");
    EXPECT_LE(source.given, kBound + (std::size_t{2} << 20));
  }
  // One line past the bound, with no line end in sight.
  class NoLineEnd final : public ByteStream {
   public:
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
      std::fill(out.begin(), out.end(), 'a');
      return out.size();
    }
  } no_end;
  DelimitedRecords records(no_end, ',', kBound);
  std::vector<std::string> fields;
  EXPECT_EQ(records.next(fields).error(), "a line is longer than 4 MiB");
}

}  // namespace
}  // namespace zarvo::text
