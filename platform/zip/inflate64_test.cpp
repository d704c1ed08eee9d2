// Deflate64 streams built bit by bit, for the parts of the format that only
// Deflate64 has and for malformed streams no encoder writes.
#include "platform/zip/inflate64.hpp"

#include <functional>
#include <gtest/gtest.h>

#include "platform/zip/test_fixtures.hpp"

namespace zarvo::zip {
namespace {

using testing::Bytes;

// Packs bits into bytes from the lowest bit up, the order in which the inflater takes them. used_
// counts the bits taken in the last byte; at 0 the next push starts a new one.
class BitWriter {
 public:
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) push((value >> i) & 1u);
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, unsigned length) {
    for (unsigned i = length; i-- > 0;) push((value >> i) & 1u);
  }
  void align() {
    while (used_ != 0) push(0);
  }
  void byte(std::uint8_t b) { bits(b, 8); }
  Bytes done() {
    align();
    return out_;
  }

 private:
  void push(unsigned bit) {
    if (used_ == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(bit << used_);
    used_ = (used_ + 1) % 8;
  }
  Bytes out_;
  unsigned used_ = 0;
};

// Fixed-code symbols.
void literal(BitWriter& w, unsigned symbol) {
  // Takes end-of-block and length symbols as well as literals. 'A' is 65 and becomes 0x30 + 65 =
  // 0x71 in 8 bits, 200 becomes 0x190 + 56 = 0x1C8 in 9, and 285 becomes 0xC0 + 5 = 0xC5 in 8.
  if (symbol < 144) {
    w.code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    w.code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    w.code(symbol - 256, 7);
  } else {
    w.code(0xC0 + symbol - 280, 8);
  }
}

// The size is written in 16 bits, so content must not exceed 65535 bytes.
void stored_block(BitWriter& w, const Bytes& content, bool final_block) {
  w.bits(final_block ? 1 : 0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(static_cast<std::uint32_t>(content.size()), 16);
  w.bits(static_cast<std::uint32_t>(content.size()) ^ 0xFFFFu, 16);
  for (auto b : content) w.byte(b);
}

// Hands the stream out a few bytes at a time, so that every bit-reader
// refill happens at a chunk boundary somewhere.
class ChunkedInput final : public Input {
 public:
  // Keeps a reference, so the bytes must outlive the input. chunk must not be 0, since an empty
  // span means the end.
  ChunkedInput(const Bytes& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::expected<std::span<const std::uint8_t>, std::string> next() override {
    // At the end of the bytes n becomes 0, and the empty span tells the inflater that the input is
    // over.
    const std::size_t n = std::min(chunk_, bytes_.size() - position_);
    auto out = std::span<const std::uint8_t>(bytes_).subspan(position_, n);
    position_ += n;
    return out;
  }

 private:
  const Bytes& bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// Collects output until read returns 0. output_piece must not be 0, or the first read would look
// like the end. On failure the output gathered so far is dropped.
std::expected<Bytes, std::string> inflate(const Bytes& stream, std::size_t input_chunk = 1 << 16,
                                          std::size_t output_piece = 1 << 16) {
  ChunkedInput input(stream, input_chunk);
  Inflate64 inflater(input);
  Bytes out;
  std::vector<std::uint8_t> buffer(output_piece);
  for (;;) {
    auto n = inflater.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// A stored block of 40000 bytes, then a fixed-code block with the matches
// only Deflate64 can express: length code 285 with 16 extra bits, distance
// codes 30 and 31 with 14.
struct LongMatchStream {
  Bytes stream;
  Bytes expected;
};

// Builds the compressed bits and the expected bytes side by side. The stored blocks lay down 70000
// bytes, enough history for a distance of 65536 and more than one 16-bit stored length can
// declare.
LongMatchStream long_match_stream() {
  LongMatchStream s;
  const Bytes first = testing::random_content(40000, 31);
  const Bytes second = testing::random_content(30000, 32);
  BitWriter w;
  stored_block(w, first, false);
  stored_block(w, second, false);
  s.expected = first;
  s.expected.insert(s.expected.end(), second.begin(), second.end());
  w.bits(1, 1);
  w.bits(1, 2);
  literal(w, 'A');
  s.expected.push_back('A');
  // Applies the match to expected one byte at a time, so a copy longer than its distance repeats
  // bytes it has just added. The caller must pass a distance equal to the code's base plus
  // distance_extra.
  const auto match = [&](std::uint32_t length, unsigned distance_code, std::uint32_t distance_extra,
                         std::uint32_t distance) {
    literal(w, 285);
    w.bits(length - 3, 16);
    w.code(distance_code, 5);
    w.bits(distance_extra, 14);
    for (std::uint32_t i = 0; i < length; ++i) s.expected.push_back(s.expected[s.expected.size() - distance]);
  };
  match(1000, 30, 1000, 32769 + 1000);
  // The upper limits of both fields: length 3 + 65535 with all 16 extra bits set, and distance
  // 49153 + 16383.
  match(65538, 31, 16383, 65536);
  // The lower limits: code 285 with extra 0 means length 3, and code 30 with extra 0 means
  // distance 32769.
  match(3, 30, 0, 32769);
  literal(w, 256);
  s.stream = w.done();
  return s;
}

TEST(Inflate64, LongLengthsAndFarDistances) {
  const auto s = long_match_stream();
  auto out = inflate(s.stream);
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(*out == s.expected);
}

TEST(Inflate64, SameOutputWhateverTheInputAndOutputPieces) {
  const auto s = long_match_stream();
  // Chunks of 1 and 3 bytes keep fill on its bytewise path, while 4096 also uses the 8-byte load.
  // An output piece of 1 suspends a match after each byte; 200000 holds the whole output of 136542
  // bytes.
  for (std::size_t input_chunk : {1, 3, 4096}) {
    for (std::size_t output_piece : {1, 7, 65535, 200000}) {
      auto out = inflate(s.stream, input_chunk, output_piece);
      ASSERT_TRUE(out) << out.error();
      EXPECT_TRUE(*out == s.expected) << input_chunk << " " << output_piece;
    }
  }
}

TEST(Inflate64, DataAfterTheFinalBlockIsLeftUnread) {
  BitWriter w;
  stored_block(w, testing::to_bytes("hello"), true);
  Bytes stream = w.done();
  // These arrive in the same chunk as the stream, so only the stored length and the final bit keep
  // them out of the output.
  stream.insert(stream.end(), {1, 2, 3});
  auto out = inflate(stream);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, testing::to_bytes("hello"));
}

// label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. stream is a function, so the bytes are built when the test runs.
struct Malformed {
  std::string label;
  std::function<Bytes()> stream;
  std::string error;
};

class MalformedDeflate64 : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDeflate64, FailsWithAnIoError) {
  auto out = inflate(GetParam().stream());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), GetParam().error);
}

// The start of a final dynamic block with 257 length codes and one distance
// code, whose code-length code gives `code_length_lengths` (symbol, length).
void dynamic_header(const std::vector<std::pair<unsigned, unsigned>>& code_length_lengths, unsigned hclen,
                    BitWriter& w) {
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(0, 5);  // 257 length codes
  w.bits(0, 5);  // 1 distance code
  // hclen is the number of entries sent, 4 to 19, and a listed symbol beyond them is silently left
  // out. Symbol 1 stands at index 17 of kOrder, so it needs an hclen of at least 18; 16, 17, 18
  // and 0 need only 4.
  w.bits(hclen - 4, 4);
  static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (unsigned i = 0; i < hclen; ++i) {
    unsigned length = 0;
    for (const auto& [symbol, len] : code_length_lengths) {
      if (symbol == kOrder[i]) length = len;
    }
    w.bits(length, 3);
  }
}

std::vector<Malformed> malformed() {
  return {
      {"reserved_block_type",
       [] {
         BitWriter w;
         w.bits(1, 1);
         w.bits(3, 2);
         return w.done();
       },
       "i/o error: invalid block type in Deflate64 data"},
      {"stored_lengths_disagree",
       [] {
         BitWriter w;
         w.bits(1, 1);
         w.bits(0, 2);
         w.align();
         w.bits(5, 16);
         // The complement of 5 would be 0xFFFA.
         w.bits(5, 16);
         return w.done();
       },
       "i/o error: invalid stored block lengths in Deflate64 data"},
      {"distance_before_the_start",
       [] {
         BitWriter w;
         w.bits(1, 1);
         w.bits(1, 2);
         literal(w, 'x');
         literal(w, 257);
         w.code(1, 5);  // distance 2, one byte written so far
         literal(w, 256);
         return w.done();
       },
       "i/o error: invalid distance too far back in Deflate64 data"},
      {"length_code_286",
       [] {
         BitWriter w;
         w.bits(1, 1);
         w.bits(1, 2);
         // The fixed code has a pattern for 286 although no length belongs to it, so decoding
         // succeeds and the symbol check must catch it.
         literal(w, 286);
         return w.done();
       },
       "i/o error: invalid length code in Deflate64 data"},
      {"no_final_block",
       [] {
         BitWriter w;
         // After "abc" the inflater looks for another block header and finds no bits left.
         stored_block(w, testing::to_bytes("abc"), false);
         return w.done();
       },
       "i/o error: unexpected end of compressed data"},
      {"cut_inside_a_stored_block",
       [] {
         BitWriter w;
         stored_block(w, testing::to_bytes("abcdef"), true);
         Bytes b = w.done();
         b.erase(b.end() - 2, b.end());
         return b;
       },
       "i/o error: unexpected end of compressed data"},
      {"cut_inside_a_code",
       [] {
         BitWriter w;
         w.bits(0, 1);
         w.bits(1, 2);
         // The 3 header bits and eight 9-bit codes make 75 bits, and the 9 bytes kept hold 72. The
         // last code, 111001000, loses three zeros that read back as zeros, so it still matches
         // and only its length against the bits left reveals the cut.
         for (int i = 0; i < 8; ++i) literal(w, 200);
         Bytes b = w.done();
         b.pop_back();
         return b;
       },
       "i/o error: unexpected end of compressed data"},
      {"empty_stream", [] { return Bytes{}; }, "i/o error: unexpected end of compressed data"},
      {"oversubscribed_code_lengths",
       [] {
         BitWriter w;
         // Three codes of length 1 where only two fit, so build refuses them.
         dynamic_header({{0, 1}, {8, 1}, {7, 1}}, 19, w);
         return w.done();
       },
       "i/o error: invalid code lengths in Deflate64 data"},
      {"repeat_with_nothing_to_repeat",
       [] {
         BitWriter w;
         // Codes of equal length go out in symbol order, so 0 gets the pattern 0 and 16 gets 1.
         dynamic_header({{16, 1}, {0, 1}}, 4, w);
         w.code(1, 1);  // symbol 16 comes first
         return w.done();
       },
       "i/o error: invalid code lengths in Deflate64 data"},
      {"repeat_past_the_last_length",
       [] {
         BitWriter w;
         dynamic_header({{18, 1}, {0, 1}}, 4, w);
         // The header announces 257 + 1 = 258 lengths. Two runs make 276, so the second one
         // already fails.
         for (int i = 0; i < 3; ++i) {
           w.code(1, 1);  // 18: 138 zero lengths
           w.bits(127, 7);
         }
         return w.done();
       },
       "i/o error: invalid code lengths in Deflate64 data"},
      {"no_end_of_block_code",
       [] {
         // Code-length code: 1 is "0", 18 is "1". 257 zero lengths (every
         // literal and end-of-block), then length 1 for the distance code.
         BitWriter w;
         dynamic_header({{18, 1}, {1, 1}}, 18, w);
         w.code(1, 1);
         w.bits(138 - 11, 7);
         w.code(1, 1);
         // 138 + 119 = 257 zeros, which puts index 256, end-of-block, among them.
         w.bits(119 - 11, 7);
         w.code(0, 1);
         return w.done();
       },
       "i/o error: Deflate64 block without an end-of-block code"},
      {"unused_pattern_of_an_incomplete_code",
       [] {
         // Code-length code: 18 is "0", 0 is "10", 1 is "11". Only
         // end-of-block gets a code ("0"), so the pattern "1" means nothing.
         BitWriter w;
         dynamic_header({{18, 1}, {0, 2}, {1, 2}}, 18, w);
         w.code(0, 1);
         w.bits(138 - 11, 7);
         w.code(0, 1);
         // 138 + 118 = 256 zeros stop just before end-of-block, which then gets length 1. The
         // distance symbol gets length 0, leaving a code with no patterns at all, which build
         // accepts.
         w.bits(118 - 11, 7);
         w.code(3, 2);
         w.code(2, 2);
         w.code(1, 1);
         return w.done();
       },
       "i/o error: invalid Huffman code in Deflate64 data"},
  };
}

INSTANTIATE_TEST_SUITE_P(Inflate64Streams, MalformedDeflate64, ::testing::ValuesIn(malformed()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace zarvo::zip
