/*
 * Streams entries into a ZIP archive through an append buffer and patches each local header once
 * its entry's CRC and sizes are known. Content goes from write() straight to State::emit, or
 * through deflate_some, which emits the encoder's output; emit fills the buffer and flush hands it
 * to the file. end_entry moves the open record into the list from which finish() builds the
 * central directory. Entries are sequential: one must be ended before the next is begun or the
 * archive finished. State keeps the first error for later calls to return, and its destructor
 * clears up after an unfinished archive.
 */
#include "platform/zip/writer.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <random>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/format.hpp"

namespace zarvo::zip {

using namespace format;

namespace {

// All ones is itself the marker that sends a reader to the ZIP64 field, so a size of exactly
// 0xFFFFFFFF already counts as too large; hence the >= in the comparisons.
constexpr std::uint64_t kZip64Limit = 0xFFFFFFFFu;
constexpr std::size_t kBufferSize = 1 << 20;
// Every local header reserves this much extra room, so that the header can be
// rewritten with a ZIP64 field once the entry's sizes are known. An entry
// that does not need it carries a padding field there instead.
constexpr std::size_t kReservedExtra = 20;
constexpr std::uint16_t kPaddingExtraId = 0xA220;
constexpr std::uint16_t kPaddingSignature = 0xA028;
constexpr std::uint16_t kMadeBy = (3u << 8) | 63u;  // Unix, format version 6.3

// Shifts give ZIP's little-endian order on any host: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t clamp32(std::uint64_t v) { return v >= kZip64Limit ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    // Where char is signed, byte 0xC3 would compare as -61 and pass for ASCII without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// MS-DOS date and time, limited to the years the format can hold.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::chrono::system_clock::time_point when, TimeStamps stamps) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  if (stamps == TimeStamps::utc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  const int year = tm.tm_year + 1900;
  // Times out of range become the nearest the fields can hold, 1980-01-01 00:00:00 or 2107-12-31
  // 23:59:58; the year has only seven bits.
  if (year < 1980) return {static_cast<std::uint16_t>((1 << 5) | 1), 0};
  if (year > 2107)
    return {static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
            static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)};
  // Seconds are kept in units of two, so odd ones round down. 2027-01-15 08:00:00 gives date (47
  // << 9) | (1 << 5) | 15 = 24111 and time 8 << 11 = 16384.
  const auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return {date, time};
}

struct Record {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// One entry can get two answers: a small deflated entry starting past 4 GiB needs 20 in its local
// header but 45 in the directory, which has to hold the offset.
std::uint16_t version_needed(const Record& r, bool zip64) { return zip64 ? 45 : r.method == 8 ? 20 : 10; }

// Called twice per entry: by begin_entry with zero sizes, which gives the padding form, and by
// end_entry with the final ones. Both forms must have the same length, 30 + name + kReservedExtra,
// or the second would run into the entry's content.
std::vector<std::uint8_t> local_header(const Record& r) {
  const bool zip64 = r.size >= kZip64Limit || r.compressed >= kZip64Limit;
  std::vector<std::uint8_t> b;
  put32(b, kLocalHeaderSignature);
  put16(b, version_needed(r, zip64));
  put16(b, r.flags);
  put16(b, r.method);
  put16(b, r.time);
  put16(b, r.date);
  put32(b, r.crc);
  put32(b, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.compressed));
  put32(b, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.size));
  put16(b, static_cast<std::uint16_t>(r.name.size()));
  put16(b, kReservedExtra);
  b.insert(b.end(), r.name.begin(), r.name.end());
  // The local ZIP64 field must hold both sizes even if only one is large. ID, length and two
  // 8-byte values make exactly the 20 reserved bytes.
  if (zip64) {
    put16(b, kZip64ExtraId);
    put16(b, 16);
    put64(b, r.size);
    put64(b, r.compressed);
  } else {
    put16(b, kPaddingExtraId);
    put16(b, 16);
    put16(b, kPaddingSignature);
    b.resize(b.size() + 14, 0);
  }
  return b;
}

// Appends one directory record to `b`. Here the ZIP64 field holds only the values that overflow,
// in the fixed order size, compressed size, offset; the 32-bit fields that are all ones tell a
// reader which are present. A 5 GiB file deflated to 5 MiB at offset 0 stores just its size: 8
// bytes, 12 with ID and length.
void central_header(std::vector<std::uint8_t>& b, const Record& r) {
  std::vector<std::uint8_t> extra;
  if (r.size >= kZip64Limit) put64(extra, r.size);
  if (r.compressed >= kZip64Limit) put64(extra, r.compressed);
  if (r.offset >= kZip64Limit) put64(extra, r.offset);
  put32(b, kCentralHeaderSignature);
  put16(b, kMadeBy);
  put16(b, version_needed(r, !extra.empty()));
  put16(b, r.flags);
  put16(b, r.method);
  put16(b, r.time);
  put16(b, r.date);
  put32(b, r.crc);
  put32(b, clamp32(r.compressed));
  put32(b, clamp32(r.size));
  put16(b, static_cast<std::uint16_t>(r.name.size()));
  put16(b, static_cast<std::uint16_t>(extra.empty() ? 0 : 4 + extra.size()));
  put16(b, 0);               // comment
  put16(b, 0);               // disk
  put16(b, 0);               // internal attributes
  put32(b, 0100644u << 16);  // a regular file, rw-r--r--
  put32(b, clamp32(r.offset));
  b.insert(b.end(), r.name.begin(), r.name.end());
  if (!extra.empty()) {
    put16(b, kZip64ExtraId);
    put16(b, static_cast<std::uint16_t>(extra.size()));
    b.insert(b.end(), extra.begin(), extra.end());
  }
}

}  // namespace

// Lives on the heap, so it keeps its address when the Writer is moved. `z` relies on that, because
// zlib's internal state points back to its z_stream.
struct Writer::State {
  std::filesystem::path destination;
  std::filesystem::path temporary;
  TimeStamps stamps = TimeStamps::local_time;
  int fd = -1;
  bool finished = false;
  std::string error;
  // Archive offset of the next byte emitted. It counts bytes still in `buffer`, so it can be ahead
  // of the file.
  std::uint64_t position = 0;
  std::vector<std::uint8_t> buffer;
  std::vector<Record> records;
  std::optional<Record> current;
  bool deflating = false;
  z_stream z{};
  std::vector<std::uint8_t> deflated;

  ~State() {
    if (deflating) deflateEnd(&z);
    if (fd >= 0) ::close(fd);
    if (!finished && !temporary.empty()) ::unlink(temporary.c_str());
  }

  std::expected<void, std::string> fail(std::string text) {
    error = std::move(text);
    return std::unexpected(error);
  }
  // Must directly follow the failed system call, before anything else can change errno.
  std::expected<void, std::string> fail_errno() { return fail(io_error(desktop::os_error_text(errno))); }

  std::expected<void, std::string> flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_errno();
      }
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
    return {};
  }

  std::expected<void, std::string> emit(std::span<const std::uint8_t> bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    position += bytes.size();
    if (buffer.size() >= kBufferSize) return flush();
    return {};
  }

  // pwrite leaves the file position alone, so the next flush still appends at the end after a
  // header was patched.
  std::expected<void, std::string> pwrite_all(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_errno();
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Runs the deflater over `in` (or finishes it) and emits what it gives.
  std::expected<void, std::string> deflate_some(std::span<const std::uint8_t> in, int flush_mode) {
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    deflated.resize(kBufferSize / 4);
    for (;;) {
      z.next_out = deflated.data();
      z.avail_out = static_cast<uInt>(deflated.size());
      const int rc = deflate(&z, flush_mode);
      // Z_BUF_ERROR is no failure: if a round fills the output exactly as the input runs out, the
      // next one can get it, produces 0 bytes and ends the loop.
      if (rc == Z_STREAM_ERROR) return fail(io_error("the deflate encoder failed"));
      const std::size_t produced = deflated.size() - z.avail_out;
      current->compressed += produced;
      if (auto r = emit(std::span(deflated).first(produced)); !r) return r;
      // Spare output space shows that the encoder has nothing more ready for now; when finishing,
      // only Z_STREAM_END shows that the final block is out.
      if (flush_mode == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
    }
  }
};

Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

std::expected<Writer, std::string> Writer::create(const std::filesystem::path& destination, TimeStamps stamps) {
  auto state = std::make_unique<State>();
  state->destination = destination;
  state->stamps = stamps;
  std::random_device random;
  // O_EXCL makes open fail rather than take over an existing file, so a name clash just draws
  // another random suffix. After 16 tries the result is reported as EEXIST. Appending to the
  // destination's name keeps both in one directory, where rename can replace it in one step.
  for (int attempt = 0; attempt < 16 && state->fd < 0; ++attempt) {
    auto candidate = destination;
    candidate += fmt::format(".{:08x}.part", random());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      state->fd = fd;
      // Recorded only after a successful open, so the destructor cannot unlink a file this writer
      // did not create.
      state->temporary = candidate;
    } else if (errno != EEXIST && errno != EINTR) {
      return std::unexpected(io_error(desktop::os_error_text(errno)));
    }
  }
  if (state->fd < 0) return std::unexpected(io_error(desktop::os_error_text(EEXIST)));
  return Writer(std::move(state));
}

std::expected<void, std::string> Writer::add(std::string_view name, std::span<const std::uint8_t> content,
                                             Compression compression, std::chrono::system_clock::time_point modified) {
  if (auto r = begin_entry(name, compression, modified); !r) return r;
  if (auto r = write(content); !r) return r;
  return end_entry();
}

std::expected<void, std::string> Writer::begin_entry(std::string_view name, Compression compression,
                                                     std::chrono::system_clock::time_point modified) {
  State& s = *state_;
  if (!s.error.empty()) return std::unexpected(s.error);
  if (s.finished || s.current) return s.fail("a zip entry was begun while another was open or after the end");
  if (name.size() > 0xFFFF) return s.fail("a zip entry name is longer than 65535 bytes");
  Record r;
  r.name = std::string(name);
  // The bytes are not checked here, so the caller must pass names that are valid UTF-8.
  r.flags = is_ascii(name) ? 0 : kFlagUtf8;
  r.method = compression == Compression::deflate ? 8 : 0;
  std::tie(r.date, r.time) = dos_date_time(modified, s.stamps);
  r.offset = s.position;
  s.current = r;
  if (compression == Compression::deflate) {
    s.z = z_stream{};
    if (deflateInit2(&s.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return s.fail(io_error("the deflate encoder could not start"));
    }
    s.deflating = true;
  }
  return s.emit(local_header(r));
}

std::expected<void, std::string> Writer::write(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  if (!s.error.empty()) return std::unexpected(s.error);
  if (!s.current) return s.fail("zip content was written with no entry open");
  s.current->crc = static_cast<std::uint32_t>(crc32_z(s.current->crc, bytes.data(), bytes.size()));
  s.current->size += bytes.size();
  if (!s.deflating) {
    s.current->compressed += bytes.size();
    return s.emit(bytes);
  }
  // zlib takes at most 4 GiB per call.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    if (auto r = s.deflate_some(bytes.first(n), Z_NO_FLUSH); !r) return r;
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, std::string> Writer::end_entry() {
  State& s = *state_;
  if (!s.error.empty()) return std::unexpected(s.error);
  if (!s.current) return s.fail("a zip entry was ended with none open");
  if (s.deflating) {
    if (auto r = s.deflate_some({}, Z_FINISH); !r) return r;
    deflateEnd(&s.z);
    s.deflating = false;
  }
  // The header still holds zero sizes; now that they are known it is written
  // again in place, the same length as before.
  if (auto r = s.flush(); !r) return r;
  if (auto r = s.pwrite_all(local_header(*s.current), s.current->offset); !r) return r;
  s.records.push_back(std::move(*s.current));
  s.current.reset();
  return {};
}

std::expected<void, std::string> Writer::finish() {
  State& s = *state_;
  if (!s.error.empty()) return std::unexpected(s.error);
  if (s.finished) return {};
  if (s.current) return s.fail("the zip was finished with an entry still open");

  const std::uint64_t directory_offset = s.position;
  std::vector<std::uint8_t> b;
  for (const Record& r : s.records) {
    central_header(b, r);
    if (b.size() >= kBufferSize) {
      if (auto e = s.emit(b); !e) return e;
      b.clear();
    }
  }
  if (auto e = s.emit(b); !e) return e;
  b.clear();
  const std::uint64_t directory_size = s.position - directory_offset;
  const std::uint64_t count = s.records.size();
  // A count of 65535 is also a marker, so ZIP64 starts at that number, not one above it.
  const bool zip64 = count >= 0xFFFF || directory_offset >= kZip64Limit || directory_size >= kZip64Limit;
  if (zip64) {
    const std::uint64_t record_offset = s.position;
    put32(b, kZip64EndSignature);
    // The record's size field leaves out the signature and itself, 4 + 8 bytes.
    put64(b, kZip64EndSize - 12);
    put16(b, kMadeBy);
    put16(b, 45);
    put32(b, 0);
    put32(b, 0);
    put64(b, count);
    put64(b, count);
    put64(b, directory_size);
    put64(b, directory_offset);
    put32(b, kZip64LocatorSignature);
    put32(b, 0);
    put64(b, record_offset);
    put32(b, 1);
  }
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
  put32(b, kEndSignature);
  put16(b, 0);
  put16(b, 0);
  put16(b, count16);
  put16(b, count16);
  put32(b, clamp32(directory_size));
  put32(b, clamp32(directory_offset));
  put16(b, 0);
  if (auto e = s.emit(b); !e) return e;
  if (auto e = s.flush(); !e) return e;
  // Syncing before the rename keeps the destination's name from pointing to content that has not
  // reached the disk.
  if (::fsync(s.fd) != 0) return s.fail_errno();
  const int fd = s.fd;
  // Cleared before close so that the destructor does not close the descriptor a second time if
  // close reports an error.
  s.fd = -1;
  if (::close(fd) != 0) return s.fail_errno();
  if (::rename(s.temporary.c_str(), s.destination.c_str()) != 0) return s.fail_errno();
  s.finished = true;
  return {};
}

}  // namespace zarvo::zip
