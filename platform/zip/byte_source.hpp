#pragma once
// Where an archive's bytes come from: a file read with positional reads, so
// that any number of readers on any threads share one descriptor without a
// shared position, or bytes held in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zarvo::zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The length taken when the source was opened; no read goes past it.
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`, or fails with an "i/o error: ..." text (also when
  // the range runs past size()). Safe to call from several threads at once.
  virtual std::expected<void, std::string> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Opens a regular file for reading, as `desktop::open_regular_file` does. The
// error is the system's text.
std::expected<std::shared_ptr<const ByteSource>, std::string> open_file_source(const std::filesystem::path& path);

std::shared_ptr<const ByteSource> memory_source(std::vector<std::uint8_t> bytes);

}  // namespace zarvo::zip
