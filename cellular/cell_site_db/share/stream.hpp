#pragma once
// The gzip layers of the list export file: a writer that compresses lines
// into a staged file through a 1 MiB buffer, and a reader that hands back the
// decompressed text one line at a time, counting the compressed bytes it has
// read.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/staged_file.hpp"

namespace zarvo::cell_site_db {

inline constexpr std::size_t kShareBufferBytes = std::size_t{1} << 20;

// One gzip member at level 5 with a fixed header (no name, time 0, system
// 255), so the same lines always give the same bytes.
class ShareGzipWriter {
 public:
  // The system's text when zlib cannot be set up.
  static std::expected<std::unique_ptr<ShareGzipWriter>, std::string> open(desktop::StagedFile& file);
  ~ShareGzipWriter();
  ShareGzipWriter(const ShareGzipWriter&) = delete;
  ShareGzipWriter& operator=(const ShareGzipWriter&) = delete;

  // The write error's text on failure.
  std::expected<void, std::string> write(std::string_view bytes);
  // Ends the member and writes out the buffer.
  std::expected<void, std::string> finish();

 private:
  explicit ShareGzipWriter(desktop::StagedFile& file) : file_(file) {}
  std::expected<void, std::string> deflate_all(int flush);

  desktop::StagedFile& file_;
  z_stream zs_{};
  gz_header header_{};
  bool initialised_ = false;
  std::vector<std::uint8_t> buffer_;
};

// Lines of a gzip file: one member or several in a row, as gzip tools
// concatenate them. Anything that stops the stream decoding (not gzip, a
// corrupt or cut member, a failing read) is a failure, and so is every read
// after one.
class ShareLineReader {
 public:
  enum class Read : std::uint8_t {
    line,      // a line, without its line feed
    end,       // the stream ended before any byte of another line
    too_long,  // the line holds more than the cap allows
    failed,
  };

  // "The file could not be opened: {}" with the system's text. `counter` is
  // raised by every compressed byte read and must outlive the reader.
  static std::expected<std::unique_ptr<ShareLineReader>, std::string> open(const std::string& path,
                                                                           std::uint64_t& counter);
  ~ShareLineReader();
  ShareLineReader(const ShareLineReader&) = delete;
  ShareLineReader& operator=(const ShareLineReader&) = delete;

  // The next line into `line`, reused from call to call; at most `cap` bytes
  // before its line feed.
  Read next(std::string& line, std::size_t cap);

 private:
  ShareLineReader(std::FILE* file, std::uint64_t& counter) : file_(file), counter_(counter) {}
  // Refills the decompressed buffer; false at the end of the stream or on a
  // failure (then `failed_` is set).
  bool fill();

  std::FILE* file_;
  std::uint64_t& counter_;
  z_stream zs_{};
  bool initialised_ = false;
  bool member_ended_ = false;
  bool failed_ = false;
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
  std::size_t begin_ = 0;  // the unread part of output_
  std::size_t end_ = 0;
};

}  // namespace zarvo::cell_site_db
