// Stored, deflate (zlib), bzip2 (libbz2) and Zstandard (libzstd) decoders; the
// Deflate64 inflater is our own (inflate64.cpp).
#include <bzlib.h>
#include <cstring>
#include <limits>
#include <zlib.h>
#include <zstd.h>

#include "platform/zip/errors.hpp"
#include "platform/zip/inflate64.hpp"
#include "platform/zip/stream.hpp"

namespace zarvo::zip {
namespace {

// Upper limit for one chunk, well within what the libraries take per call.
constexpr std::size_t kInputBuffer = 64 * 1024;

// The libraries take at most 4 GiB per call.
unsigned int clamp_uint(std::size_t n) {
  return static_cast<unsigned int>(std::min<std::size_t>(n, std::numeric_limits<unsigned int>::max()));
}

std::string truncated() { return io_error("unexpected end of compressed data"); }

}  // namespace

RangeInput::RangeInput(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t length)
    : source_(std::move(source)), position_(offset), end_(offset + length) {}

// Hands out the range in order; 150000 bytes come as 65536, 65536 and 18928, then as empty spans.
// The span points into `buffer_` and is overwritten by the next call. A failed read leaves the
// position where it was.
std::expected<std::span<const std::uint8_t>, std::string> RangeInput::next() {
  if (position_ >= end_) return std::span<const std::uint8_t>{};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - position_, kInputBuffer));
  buffer_.resize(n);
  if (auto r = source_->read_exact_at(position_, buffer_); !r) return std::unexpected(r.error());
  position_ += n;
  return std::span<const std::uint8_t>(buffer_);
}

namespace {

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(Input& input) : input_(input) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // A new chunk is fetched only when the last one is used up, because next() may reuse the
    // memory `pending_` points into. An empty chunk ends the member.
    if (pending_.empty()) {
      auto chunk = input_.next();
      if (!chunk) return std::unexpected(chunk.error());
      pending_ = *chunk;
      if (pending_.empty()) return 0;
    }
    const std::size_t n = std::min(out.size(), pending_.size());
    std::memcpy(out.data(), pending_.data(), n);
    pending_ = pending_.subspan(n);
    return n;
  }

 private:
  Input& input_;
  std::span<const std::uint8_t> pending_;
};

class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(Input& input) : input_(input) {
    // Zeroed allocator fields make zlib use its own allocation functions.
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits select raw deflate, as Zip members have no zlib header or trailer.
    ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~DeflateDecoder() override {
    if (ok_) inflateEnd(&z_);
  }
  // A copy would release the same zlib state twice.
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  // Returns as soon as some output exists, so a read may give less than was asked for. Input left
  // in `z_` stays there for the next call, and 0 is returned once the stream has ended.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!ok_) return std::unexpected(io_error("could not start the deflate decoder"));
    if (ended_) return 0;
    z_.next_out = out.data();
    z_.avail_out = clamp_uint(out.size());
    // An unchanged avail_out means that nothing was produced yet, for example while zlib is still
    // reading a block's code tables.
    while (z_.avail_out == clamp_uint(out.size())) {
      if (z_.avail_in == 0 && !input_done_) {
        auto chunk = input_.next();
        if (!chunk) return std::unexpected(chunk.error());
        input_done_ = chunk->empty();
        z_.next_in = const_cast<Bytef*>(chunk->data());
        z_.avail_in = clamp_uint(chunk->size());
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // The last call may deliver bytes as well as the end. They are returned now, and the next
        // read gives 0.
        ended_ = true;
        break;
      }
      // Z_BUF_ERROR only says that no progress was possible. It means a cut stream once the input
      // is finished; before that, the loop goes round to fetch more.
      if (rc == Z_BUF_ERROR && z_.avail_in == 0 && input_done_) return std::unexpected(truncated());
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return std::unexpected(io_error(z_.msg != nullptr ? z_.msg : "invalid deflate data"));
      }
    }
    return out.size() - z_.avail_out;
  }

 private:
  Input& input_;
  z_stream z_;
  bool ok_ = false;
  bool input_done_ = false;
  bool ended_ = false;
};

class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(Input& input) : input_(input) {
    std::memset(&bz_, 0, sizeof bz_);
    // The zeros select no diagnostic output and the faster of libbz2's two algorithms.
    ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
  }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&bz_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!ok_) return std::unexpected(io_error("could not start the bzip2 decoder"));
    if (ended_) return 0;
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = clamp_uint(out.size());
    // Works like the loop in DeflateDecoder, but libbz2 returns BZ_OK even when it could do
    // nothing, so a cut stream has to be recognised from the counts.
    while (bz_.avail_out == clamp_uint(out.size())) {
      if (bz_.avail_in == 0 && !input_done_) {
        auto chunk = input_.next();
        if (!chunk) return std::unexpected(chunk.error());
        input_done_ = chunk->empty();
        bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(chunk->data()));
        bz_.avail_in = clamp_uint(chunk->size());
      }
      const int rc = BZ2_bzDecompress(&bz_);
      if (rc == BZ_STREAM_END) {
        // Decoding stops at the first end of stream; input behind it is not looked at.
        ended_ = true;
        break;
      }
      if (rc != BZ_OK) return std::unexpected(io_error("invalid bzip2 data"));
      // With no input left, a call that gives nothing means the stream was cut.
      if (input_done_ && bz_.avail_in == 0 && bz_.avail_out == clamp_uint(out.size())) {
        return std::unexpected(truncated());
      }
    }
    return out.size() - bz_.avail_out;
  }

 private:
  Input& input_;
  bz_stream bz_;
  bool ok_ = false;
  bool input_done_ = false;
  bool ended_ = false;
};

class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(Input& input) : input_(input), stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (stream_ == nullptr) return std::unexpected(io_error("could not start the zstd decoder"));
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos == 0) {
      if (in_.pos == in_.size && !input_done_) {
        auto chunk = input_.next();
        if (!chunk) return std::unexpected(chunk.error());
        input_done_ = chunk->empty();
        in_ = ZSTD_inBuffer{chunk->data(), chunk->size(), 0};
      }
      // Noted before the call, which moves `in_.pos`. A call that uses up the last input without
      // output is thus not yet taken for a cut stream, and the loop asks for more first.
      const bool input_left = in_.pos < in_.size;
      // A member may hold several frames; it ends cleanly only between them.
      if (!input_left && input_done_ && frame_done_) return 0;
      // Also called without input while a frame is unfinished, because the library may still hold
      // decoded bytes to hand out.
      const std::size_t rc = ZSTD_decompressStream(stream_, &o, &in_);
      if (ZSTD_isError(rc)) return std::unexpected(io_error(ZSTD_getErrorName(rc)));
      // 0 means that the frame is fully decoded and handed out; other values are only a hint that
      // more is to come.
      frame_done_ = rc == 0;
      if (o.pos == 0 && !input_left && input_done_ && !frame_done_) return std::unexpected(truncated());
    }
    return o.pos;
  }

 private:
  Input& input_;
  ZSTD_DStream* stream_;
  // The unused rest of the current chunk, kept between reads. It points into the input's memory,
  // so next() is called only once it is used up.
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool input_done_ = false;
  // Starts as true so that a member with no data at all ends cleanly instead of counting as cut.
  bool frame_done_ = true;
};

class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(Input& input) : inflater_(input) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override { return inflater_.read(out); }

 private:
  Inflate64 inflater_;
};

}  // namespace

// Must list the same methods as make_decoder(), which returns null for the others.
bool method_supported(std::uint16_t method) {
  return method == 0 || method == 8 || method == 9 || method == 12 || method == 93;
}

// The decoder goes on pulling from `input` during later reads, so `input` has to outlive it.
std::unique_ptr<Decoder> make_decoder(std::uint16_t method, Input& input) {
  switch (method) {
    case 0: return std::make_unique<StoredDecoder>(input);
    case 8: return std::make_unique<DeflateDecoder>(input);
    case 9: return std::make_unique<Deflate64Decoder>(input);
    case 12: return std::make_unique<Bzip2Decoder>(input);
    case 93: return std::make_unique<ZstdDecoder>(input);
    default: return nullptr;
  }
}

}  // namespace zarvo::zip
