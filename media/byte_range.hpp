#pragma once
// The one byte range of an HTTP Range header that the media streaming
// server answers; every other form is refused, and answered 416.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvo::media {

// Inclusive offsets.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// "bytes=A-B", "bytes=A-" or "bytes=-N" (the last N bytes) within a file of
// `total` bytes, the value trimmed of white space first; B is cut to the last
// byte. Nothing for another unit or spelling, a list, a start at or past the
// end, a start past B, "-0", or a file of no bytes. Numbers are decimal with
// at most one leading "+".
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total);

// "bytes=A-" with nothing after the "-": a range whose end the client left to
// the server.
bool is_open_byte_range(std::string_view value);

}  // namespace zarvo::media
