#pragma once
// The ZIP writer: stored and deflated entries, ZIP64 records wherever a size,
// an offset or the entry count needs them. The archive is written under a
// temporary name beside the destination and renamed into place by finish(),
// so a half-written archive never carries the destination's name.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::zip {

enum class Compression { stored, deflate };

// How entries' modification times are written in the MS-DOS fields, which
// carry no zone: in local time, as archivers usually do, or in UTC.
enum class TimeStamps { local_time, utc };

class Writer {
 public:
  // Creates the temporary file; fails with "i/o error: {}" and the system's text.
  static std::expected<Writer, std::string> create(const std::filesystem::path& destination,
                                                   TimeStamps stamps = TimeStamps::local_time);

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  // Without a successful finish() the temporary file is removed.
  ~Writer();

  // An entry whose content is all at hand.
  std::expected<void, std::string> add(
      std::string_view name, std::span<const std::uint8_t> content, Compression compression,
      std::chrono::system_clock::time_point modified = std::chrono::system_clock::now());

  // An entry streamed in pieces: begin_entry, any number of write, end_entry.
  std::expected<void, std::string> begin_entry(
      std::string_view name, Compression compression,
      std::chrono::system_clock::time_point modified = std::chrono::system_clock::now());
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> end_entry();

  // Writes the central directory, flushes the file to disk and renames it to
  // the destination, replacing any file there. After a failure of any call the
  // writer only repeats that failure.
  std::expected<void, std::string> finish();

 private:
  struct State;
  explicit Writer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zarvo::zip
