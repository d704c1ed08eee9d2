#pragma once
// The two halves of reading a member: an Input hands out the member's stored
// bytes chunk by chunk (decrypting them when needed), a Decoder turns them into
// the member's content. Both are pulled by the reader, so no layer holds more
// than one buffer.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/zip/byte_source.hpp"

namespace zarvo::zip {

class Input {
 public:
  virtual ~Input() = default;
  // The next stored bytes; an empty span when there are no more. The span stays
  // valid until the next call.
  virtual std::expected<std::span<const std::uint8_t>, std::string> next() = 0;
  // Called once the content has been read: consumes what the decoder left and
  // checks whatever integrity data follows the stored bytes.
  virtual std::expected<void, std::string> finish() { return {}; }
};

// The bytes [offset, offset + length) of a source, read through one buffer.
class RangeInput final : public Input {
 public:
  RangeInput(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t length);
  std::expected<std::span<const std::uint8_t>, std::string> next() override;

 private:
  std::shared_ptr<const ByteSource> source_;
  std::uint64_t position_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
};

// Bytes held in memory, handed out in one piece.
class BufferInput final : public Input {
 public:
  explicit BufferInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::span<const std::uint8_t>, std::string> next() override {
    auto out = bytes_;
    bytes_ = {};
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fills as much of `out` as it can (out is not empty); 0 means the compressed
  // stream has ended.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// The decoders of the methods the reader knows: 0 stored, 8 deflate,
// 9 Deflate64, 12 bzip2, 93 Zstandard. Nothing for any other method.
bool method_supported(std::uint16_t method);
std::unique_ptr<Decoder> make_decoder(std::uint16_t method, Input& input);

}  // namespace zarvo::zip
