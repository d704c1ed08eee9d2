/*
 * Decodes a Deflate64 stream as a resumable state machine. read drives it: the header state picks
 * a block type, the stored and codes states produce bytes, and a finished block leads back to
 * header or, after the final one, to done. Compressed bits pass from the current chunk through
 * fill into a 64-bit buffer, from which take and decode remove them lowest first. Each output byte
 * goes through put into both the caller's buffer and the window that matches copy from. A match
 * cut short by a full output buffer resumes on the next read.
 */
#include "platform/zip/inflate64.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/zip/errors.hpp"

namespace zarvo::zip {

namespace {

constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 10;
constexpr std::uint32_t kWindowMask = 0xFFFF;
static_assert(std::endian::native == std::endian::little, "the bit reader loads input words as little-endian");

// Length symbol s uses entry s - 257: symbol 266 has base 13 and one extra bit, so it means 13 or
// 14. The last entry, base 3 with 16 extra bits, reaches 3 + 65535 = 65538.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Entry 31 reaches 49153 + 16383 = 65536, exactly the window size, so no distance can exceed the
// window.
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Entry i names the symbol whose length comes i-th in a dynamic header. A header with four entries
// covers 16, 17, 18 and 0 and leaves the others at zero.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

// A canonical Huffman code: a table indexed by the next kFastBits input bits
// for the short codes, and the per-length counts for walking the long ones.
struct Inflate64::Huffman {
  // (symbol << 4) | length for codes of up to kFastBits bits; 0 sends the
  // decoder to the slow walk (a longer code, or one the table leaves unused).
  std::array<std::uint16_t, 1u << kFastBits> fast{};
  // Number of codes of each length. With symbol, which lists the symbols by code length and then
  // by value, it is enough to decode without the fast table.
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 288> symbol{};

  // False when the lengths over-subscribe the code space. An incomplete code is
  // accepted; its unused patterns fail when they are met.
  bool build(std::span<const std::uint8_t> lengths) {
    count.fill(0);
    fast.fill(0);
    for (auto len : lengths) ++count[len];
    // Length 0 means that the symbol has no code; counting it would shift the first code values
    // computed below.
    count[0] = 0;
    // The number of codes still free at this length: it doubles with each bit and loses the codes
    // assigned. Three codes of length 1 give 2 - 3 = -1, which is refused.
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    std::array<std::uint32_t, kMaxBits + 1> next_code{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code = (code + count[len - 1]) << 1;
      next_code[len] = code;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      symbol[offset[len]++] = static_cast<std::uint16_t>(s);
      const std::uint32_t c = next_code[len]++;
      if (len > kFastBits) continue;
      // The stream carries codes from their first bit, so the table is indexed
      // by the bit-reversed code.
      std::uint32_t reversed = 0;
      for (unsigned i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
      // Every index whose low len bits equal the reversed code gets the entry. Code 110 of length
      // 3 reverses to 011 and fills slots 3, 11, 19 and so on, 128 of the 1024.
      for (std::uint32_t i = reversed; i < fast.size(); i += 1u << len) {
        fast[i] = static_cast<std::uint16_t>((s << 4) | len);
      }
    }
    return true;
  }
};

// Holds the codes that lengths_ and distances_ point at. The fixed pair is built on first use and
// kept apart, so dynamic blocks do not overwrite it.
struct Inflate64::Tables {
  Huffman fixed_lengths;
  Huffman fixed_distances;
  bool fixed_built = false;
  Huffman dynamic_lengths;
  Huffman dynamic_distances;
};

Inflate64::Inflate64(Input& input) : input_(input), tables_(std::make_unique<Tables>()) {}

// Defined here because unique_ptr needs the complete Tables type to destroy it.
Inflate64::~Inflate64() = default;

bool Inflate64::fail(std::string_view detail) {
  error_ = io_error(detail);
  return false;
}

// Buffers at least n bits when the input has them. False with no error set
// when the input ended first (the caller decides whether that is a cut), false
// with an error when reading the input failed.
bool Inflate64::fill(unsigned n) {
  // bits_ holds bit_count_ valid bits from the bottom and zeros above them. The ORs below and
  // decode's handling of a short tail depend on those zeros.
  while (bit_count_ < n) {
    if (chunk_.empty()) {
      if (input_done_) return false;
      auto next = input_.next();
      if (!next) {
        error_ = next.error();
        return false;
      }
      if (next->empty()) {
        input_done_ = true;
        return false;
      }
      chunk_ = *next;
    }
    if (chunk_.size() >= 8) {
      // Whole bytes up to 56 bits in one load.
      std::uint64_t word;
      std::memcpy(&word, chunk_.data(), 8);
      // With 8 bits buffered, (63 - 8) / 8 = 6 bytes fit, giving 56 bits. The count ends between
      // 56 and 63, so the mask's shift below stays under 64. Without that mask, bits of a byte not
      // yet taken would be ORed in a second time.
      const unsigned bytes = (63 - bit_count_) / 8;
      bits_ |= word << bit_count_;
      bit_count_ += bytes * 8;
      bits_ &= (std::uint64_t{1} << bit_count_) - 1;  // only the whole bytes taken
      chunk_ = chunk_.subspan(bytes);
      continue;
    }
    while (bit_count_ <= 56 && !chunk_.empty()) {
      bits_ |= static_cast<std::uint64_t>(chunk_.front()) << bit_count_;
      bit_count_ += 8;
      chunk_ = chunk_.subspan(1);
    }
  }
  return true;
}

bool Inflate64::take(unsigned n, std::uint32_t& value) {
  if (n == 0) {
    value = 0;
    return true;
  }
  if (!fill(n)) return error_.empty() ? fail("unexpected end of compressed data") : false;
  value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  bits_ >>= n;
  bit_count_ -= n;
  return true;
}

bool Inflate64::decode(const Huffman& table, unsigned& symbol) {
  // Near the end of the input fewer than kMaxBits bits may be left; the
  // missing ones read as zero and a code that needs them is a cut stream.
  if (!fill(kMaxBits) && !error_.empty()) return false;
  const std::uint16_t entry = table.fast[bits_ & ((1u << kFastBits) - 1)];
  if (entry != 0) {
    const unsigned len = entry & 15u;
    if (len > bit_count_) return fail("unexpected end of compressed data");
    bits_ >>= len;
    bit_count_ -= len;
    symbol = entry >> 4;
    return true;
  }
  // Walks the lengths upward; first is the lowest code of the current length and index the number
  // of shorter codes. With lengths 1, 2, 2 and input 11, one bit gives code 1, outside the single
  // code 0. Then first = 2, code = 3 and index = 1 select symbol[1 + 3 - 2], the third symbol.
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>((bits_ >> (len - 1)) & 1u);
    const int count = table.count[len];
    if (code - first < count) {
      if (len > bit_count_) return fail("unexpected end of compressed data");
      bits_ >>= len;
      bit_count_ -= len;
      symbol = table.symbol[static_cast<std::size_t>(index + code - first)];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return fail("invalid Huffman code in Deflate64 data");
}

bool Inflate64::dynamic_tables() {
  std::uint32_t hlit = 0, hdist = 0, hclen = 0;
  if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return false;
  const unsigned nlen = hlit + 257;
  const unsigned ndist = hdist + 1;
  const unsigned ncode = hclen + 4;

  std::array<std::uint8_t, 19> code_lengths{};
  for (unsigned i = 0; i < ncode; ++i) {
    std::uint32_t v = 0;
    if (!take(3, v)) return false;
    code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
  }
  Huffman code_table;
  if (!code_table.build(code_lengths)) return fail("invalid code lengths in Deflate64 data");

  // Both sets of lengths share one array because a repeat may run from the first into the second.
  // Their counts are at most 288 and 32.
  std::array<std::uint8_t, 288 + 32> lengths{};
  unsigned filled = 0;
  while (filled < nlen + ndist) {
    unsigned symbol = 0;
    if (!decode(code_table, symbol)) return false;
    if (symbol < 16) {
      lengths[filled++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (symbol == 16) {
      if (filled == 0) return fail("invalid code lengths in Deflate64 data");
      value = lengths[filled - 1];
      if (!take(2, repeat)) return false;
      repeat += 3;
    } else if (symbol == 17) {
      if (!take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take(7, repeat)) return false;
      repeat += 11;
    }
    if (filled + repeat > nlen + ndist) return fail("invalid code lengths in Deflate64 data");
    std::fill_n(lengths.begin() + filled, repeat, value);
    filled += repeat;
  }
  if (lengths[256] == 0) return fail("Deflate64 block without an end-of-block code");
  if (!tables_->dynamic_lengths.build(std::span(lengths).first(nlen)) ||
      !tables_->dynamic_distances.build(std::span(lengths).subspan(nlen, ndist))) {
    return fail("invalid code lengths in Deflate64 data");
  }
  lengths_ = &tables_->dynamic_lengths;
  distances_ = &tables_->dynamic_distances;
  return true;
}

bool Inflate64::block_header() {
  std::uint32_t final_bit = 0, type = 0;
  if (!take(1, final_bit) || !take(2, type)) return false;
  final_block_ = final_bit != 0;
  switch (type) {
    case 0: {
      // fill loads whole bytes, so the remainder modulo 8 is the unread part of the current byte.
      // With 53 bits left after a 3-bit header, 5 are dropped and 48 stay.
      const unsigned skip = bit_count_ % 8;
      bits_ >>= skip;
      bit_count_ -= skip;
      std::uint32_t len = 0, nlen = 0;
      if (!take(16, len) || !take(16, nlen)) return false;
      if ((len ^ 0xFFFFu) != nlen) return fail("invalid stored block lengths in Deflate64 data");
      stored_left_ = len;
      state_ = State::stored;
      return true;
    }
    case 1: {
      if (!tables_->fixed_built) {
        std::array<std::uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<std::uint8_t, 32> dist{};
        dist.fill(5);
        // The results need no check: 152 codes of 8 bits, 112 of 9 and 24 of 7 fill the code space
        // exactly, and so do 32 of 5.
        tables_->fixed_lengths.build(lit);
        tables_->fixed_distances.build(dist);
        tables_->fixed_built = true;
      }
      lengths_ = &tables_->fixed_lengths;
      distances_ = &tables_->fixed_distances;
      state_ = State::codes;
      return true;
    }
    case 2:
      if (!dynamic_tables()) return false;
      state_ = State::codes;
      return true;
    default: return fail("invalid block type in Deflate64 data");
  }
}

// The position may wrap at 2^32, a multiple of the window size, so masking stays correct. The
// caller must have room left in out.
void Inflate64::put(std::uint8_t byte, std::span<std::uint8_t> out, std::size_t& produced) {
  window_[window_position_ & kWindowMask] = byte;
  ++window_position_;
  out[produced++] = byte;
}

// An empty out also yields 0, so a caller needs a non-empty buffer to recognise the end. When an
// error strikes partway, the bytes already written to out go unreported.
std::expected<std::size_t, std::string> Inflate64::read(std::span<std::uint8_t> out) {
  if (!error_.empty()) return std::unexpected(error_);
  std::size_t produced = 0;
  const auto stop = [&]() -> std::expected<std::size_t, std::string> {
    total_out_ += produced;
    if (!error_.empty()) return std::unexpected(error_);
    return produced;
  };
  while (produced < out.size()) {
    if (copy_length_ > 0) {
      const std::uint32_t n = std::min<std::uint64_t>(copy_length_, out.size() - produced);
      // Byte by byte, because source and target may overlap: distance 1 repeats the last byte. At
      // distance 65536 the slot read is the one put overwrites, so the read must come first.
      for (std::uint32_t i = 0; i < n; ++i) {
        put(window_[(window_position_ - copy_distance_) & kWindowMask], out, produced);
      }
      copy_length_ -= n;
      continue;
    }
    switch (state_) {
      case State::done: return stop();
      case State::header:
        if (!block_header()) return stop();
        break;
      case State::stored: {
        if (stored_left_ == 0) {
          state_ = final_block_ ? State::done : State::header;
          break;
        }
        // fill may already have buffered bytes of this block; they precede chunk_ in the stream
        // and must go out first.
        if (bit_count_ >= 8) {
          put(static_cast<std::uint8_t>(bits_), out, produced);
          bits_ >>= 8;
          bit_count_ -= 8;
          --stored_left_;
          break;
        }
        if (chunk_.empty()) {
          if (!fill(8)) {
            if (error_.empty()) fail("unexpected end of compressed data");
            return stop();
          }
          break;
        }
        const std::size_t n = std::min<std::size_t>({stored_left_, chunk_.size(), out.size() - produced});
        for (std::size_t i = 0; i < n; ++i) put(chunk_[i], out, produced);
        chunk_ = chunk_.subspan(n);
        stored_left_ -= static_cast<std::uint32_t>(n);
        break;
      }
      case State::codes: {
        unsigned symbol = 0;
        if (!decode(*lengths_, symbol)) return stop();
        if (symbol < 256) {
          put(static_cast<std::uint8_t>(symbol), out, produced);
          break;
        }
        if (symbol == 256) {
          state_ = final_block_ ? State::done : State::header;
          break;
        }
        if (symbol > 285) {
          fail("invalid length code in Deflate64 data");
          return stop();
        }
        std::uint32_t extra = 0, distance_symbol_extra = 0;
        const unsigned li = symbol - 257;
        if (!take(kLengthExtra[li], extra)) return stop();
        const std::uint32_t length = kLengthBase[li] + extra;
        // The distance code has at most 32 symbols, all of them valid.
        unsigned dsym = 0;
        if (!decode(*distances_, dsym)) return stop();
        if (!take(kDistanceExtra[dsym], distance_symbol_extra)) return stop();
        const std::uint32_t distance = kDistanceBase[dsym] + distance_symbol_extra;
        // total_out_ grows only when read returns, so this call's bytes are added. Without the
        // check a match could copy window slots that were never written.
        if (distance > total_out_ + produced) {
          fail("invalid distance too far back in Deflate64 data");
          return stop();
        }
        copy_length_ = length;
        copy_distance_ = distance;
        break;
      }
    }
  }
  return stop();
}

}  // namespace zarvo::zip
