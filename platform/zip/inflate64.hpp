#pragma once
// Inflater for Deflate64 (method 9): deflate with a 64 KiB window, length code
// 285 carrying 16 extra bits, and distance codes 30 and 31. zlib does not read
// it, so this one is ours. It pulls compressed bytes from an Input and never
// holds more than its window and one chunk of input.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "platform/zip/stream.hpp"

namespace zarvo::zip {

class Inflate64 {
 public:
  explicit Inflate64(Input& input);
  ~Inflate64();
  Inflate64(const Inflate64&) = delete;
  Inflate64& operator=(const Inflate64&) = delete;
  // Fills as much of `out` as the stream allows; 0 once the last block ended.
  // Malformed or cut data fails with an "i/o error: ..." text, and so does
  // every later call.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);

 private:
  struct Huffman;
  struct Tables;
  enum class State { header, stored, codes, done };

  bool fill(unsigned n);
  bool take(unsigned n, std::uint32_t& value);
  bool decode(const Huffman& table, unsigned& symbol);
  bool block_header();
  bool dynamic_tables();
  bool fail(std::string_view detail);
  void put(std::uint8_t byte, std::span<std::uint8_t> out, std::size_t& produced);

  Input& input_;
  std::span<const std::uint8_t> chunk_;
  bool input_done_ = false;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;

  State state_ = State::header;
  bool final_block_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t copy_length_ = 0;
  std::uint32_t copy_distance_ = 0;
  const Huffman* lengths_ = nullptr;
  const Huffman* distances_ = nullptr;

  std::array<std::uint8_t, 65536> window_{};
  std::uint32_t window_position_ = 0;
  std::uint64_t total_out_ = 0;
  std::string error_;
  std::unique_ptr<Tables> tables_;
};

}  // namespace zarvo::zip
