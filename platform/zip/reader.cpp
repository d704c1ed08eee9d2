/*
 * Finds the central directory from the end of the source, parses it once into an index, and opens
 * single members from that index. Opening an archive runs find_directory, then read_index, which
 * pulls the records through DirectoryStream and widens them with read_extra_fields. Opening a
 * member reads its local header only to locate the data, then chains an input (plain or
 * decrypting) to a decoder inside an EntryReader. Sizes, CRC and method come from the central
 * record, not the local one. Range checks subtract from the known size rather than add to a
 * recorded offset, so large values cannot wrap past them.
 */
#include "platform/zip/reader.hpp"

#include <algorithm>
#include <unordered_map>
#include <zlib.h>

#include "platform/zip/crypto.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/format.hpp"
#include "platform/zip/names.hpp"
#include "platform/zip/stream.hpp"

namespace zarvo::zip {

using namespace format;

// Filled in by read_index and held as const by Archive afterwards, which is what lets copies share
// it without a lock. by_name maps a decoded name to its position in entries.
struct Archive::Index {
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> by_name;
};

namespace {

// In a 32-bit size or offset field this value says that the real one is in the ZIP64 extra field.
constexpr std::uint32_t kAllOnes32 = 0xFFFFFFFFu;

// Sticks at the maximum instead of wrapping to a small offset that could look valid; open_entry
// then turns the entry down as lying past the end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The end-of-central-directory facts, from the classic record or its ZIP64 twin.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  // Where the directory should end: the start of the (ZIP64) end record.
  std::uint64_t end = 0;
};

// Too few bytes for a signature is a plain false; an error means that the read itself failed.
// Callers can therefore probe an offset taken straight from the archive.
std::expected<bool, std::string> signature_at(const ByteSource& source, std::uint64_t at, std::uint32_t signature) {
  if (at > source.size() || source.size() - at < 4) return false;
  std::uint8_t b[4];
  if (auto r = source.read_exact_at(at, b); !r) return std::unexpected(r.error());
  return u32(b, 0) == signature;
}

// Works backwards: the classic end record is looked for in the tail, then the ZIP64 locator right
// before it, then the ZIP64 record that the locator points to. When that record exists, its values
// replace the classic ones as a whole.
std::expected<Directory, std::string> find_directory(const ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < kEndSize) return std::unexpected(invalid_archive("could not find the end of the central directory"));
  // The end record is followed by a comment of limited length, so it cannot start earlier than
  // this. A smaller source is read whole.
  const auto tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::vector<std::uint8_t> tail(tail_length);
  const std::uint64_t tail_start = size - tail_length;
  if (auto r = source.read_exact_at(tail_start, tail); !r) return std::unexpected(r.error());

  // The last record wins: a repaired archive appends a new directory and end
  // record after the old ones.
  std::optional<std::size_t> found;
  // The first position tried is the last one where a whole end record fits. The test with i-- ends
  // the loop after position 0 without the unsigned counter wrapping.
  for (std::size_t i = tail_length - kEndSize + 1; i-- > 0;) {
    if (u32(tail, i) == kEndSignature) {
      found = i;
      break;
    }
  }
  if (!found) return std::unexpected(invalid_archive("could not find the end of the central directory"));
  const auto end = std::span<const std::uint8_t>(tail).subspan(*found, kEndSize);
  const std::uint64_t end_position = tail_start + *found;

  Directory dir;
  std::uint32_t disk = u16(end, 4);
  std::uint32_t directory_disk = u16(end, 6);
  dir.entries = u16(end, 10);
  dir.size = u32(end, 12);
  dir.offset = u32(end, 16);
  dir.end = end_position;

  // With no room for a locator the archive can only be a classic one, and the subtraction below
  // would wrap.
  if (end_position >= kZip64LocatorSize) {
    std::uint8_t locator[kZip64LocatorSize];
    const std::uint64_t locator_position = end_position - kZip64LocatorSize;
    if (auto r = source.read_exact_at(locator_position, locator); !r) return std::unexpected(r.error());
    if (u32(locator, 0) == kZip64LocatorSignature) {
      std::uint64_t record_position = u64(locator, 8);
      auto at_recorded = signature_at(source, record_position, kZip64EndSignature);
      if (!at_recorded) return std::unexpected(at_recorded.error());
      if (!*at_recorded) {
        // Bytes in front of the archive move the record by as much as they
        // move everything else; it normally sits right before the locator.
        if (locator_position < kZip64EndSize) {
          return std::unexpected(invalid_archive("could not find the ZIP64 end of central directory record"));
        }
        record_position = locator_position - kZip64EndSize;
        auto at_expected = signature_at(source, record_position, kZip64EndSignature);
        if (!at_expected) return std::unexpected(at_expected.error());
        if (!*at_expected) {
          return std::unexpected(invalid_archive("could not find the ZIP64 end of central directory record"));
        }
      }
      // The signature check proved just four bytes, so the rest of the fixed part needs its own
      // check before it is read.
      if (source.size() - record_position < kZip64EndSize) {
        return std::unexpected(invalid_archive("the ZIP64 end of central directory record is cut short"));
      }
      std::uint8_t record[kZip64EndSize];
      if (auto r = source.read_exact_at(record_position, record); !r) return std::unexpected(r.error());
      disk = u32(record, 16);
      directory_disk = u32(record, 20);
      dir.entries = u64(record, 32);
      dir.size = u64(record, 40);
      dir.offset = u64(record, 48);
      // The directory ends where the ZIP64 record starts, not at the classic end record;
      // read_index counts back from here to find a shifted directory.
      dir.end = record_position;
    }
  }
  if (disk != 0 || directory_disk != 0) {
    return std::unexpected(unsupported_archive("archives split over several disks are not supported"));
  }
  // read_index relies on this when it computes end minus size without a further check.
  if (dir.size > dir.end) {
    return std::unexpected(invalid_archive("the central directory is larger than the space before its end record"));
  }
  return dir;
}

// Reads the central directory front to back through one buffer, so a hostile
// size never becomes one allocation.
class DirectoryStream {
 public:
  // The caller must have checked that start + length lies within the source; read_index does so
  // just before.
  DirectoryStream(const ByteSource& source, std::uint64_t start, std::uint64_t length)
      : source_(source), next_(start), end_(start + length) {}

  // Bytes buffered but not yet taken, plus those not yet read from the source.
  std::uint64_t left() const { return (buffer_.size() - position_) + (end_ - next_); }

  // The next n bytes (n must not exceed left()).
  std::expected<std::span<const std::uint8_t>, std::string> take(std::size_t n) {
    // Refilling moves and may reallocate the buffer, so a span from an earlier take is invalid
    // after the next one. read_index copies the fixed fields out of one before it asks for the
    // variable part.
    if (buffer_.size() - position_ < n) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
      position_ = 0;
      // Reads a megabyte ahead, or n if that is more, but not past the directory's end. Since n is
      // at most left(), this is enough to serve the request.
      const auto more =
          static_cast<std::size_t>(std::min<std::uint64_t>(end_ - next_, std::max<std::size_t>(n, kChunk)));
      const std::size_t old = buffer_.size();
      buffer_.resize(old + more);
      if (auto r = source_.read_exact_at(next_, std::span(buffer_).subspan(old)); !r) {
        return std::unexpected(r.error());
      }
      next_ += more;
    }
    auto out = std::span<const std::uint8_t>(buffer_).subspan(position_, n);
    position_ += n;
    return out;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  const ByteSource& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
};

// Needs the classic sizes and offset already in the entry, because their all-ones values decide
// what the ZIP64 field is expected to hold. They are looked at before the loop, as the loop
// overwrites them.
std::expected<void, std::string> read_extra_fields(std::span<const std::uint8_t> extra, Entry& entry) {
  const bool need_size = entry.uncompressed_size == kAllOnes32;
  const bool need_compressed = entry.compressed_size == kAllOnes32;
  const bool need_offset = entry.local_header_offset == kAllOnes32;
  bool zip64_seen = false;
  std::size_t at = 0;
  // at does not pass extra.size(), so the subtraction cannot wrap. A remainder too short for an id
  // and a length is ignored as padding.
  while (extra.size() - at >= 4) {
    const std::uint16_t id = u16(extra, at);
    const std::size_t declared = u16(extra, at + 2);
    // A declared length that runs past the end is cut to what is there; the ZIP64 and AES branches
    // then judge whether the data suffices.
    const auto data = extra.subspan(at + 4, std::min(declared, extra.size() - at - 4));
    at += 4 + data.size();
    if (id == kZip64ExtraId && !zip64_seen) {
      zip64_seen = true;
      // Only the fields whose classic value is all ones are present, in this
      // order. Without the field an all-ones value is taken as it stands.
      std::size_t pos = 0;
      const auto next = [&](std::uint64_t& field) -> bool {
        if (data.size() - pos < 8) return false;
        field = u64(data, pos);
        pos += 8;
        return true;
      };
      // The short-circuit order is the order on disk. If just the offset is all ones, the first
      // eight bytes are the offset, since the two sizes are then absent.
      if ((need_size && !next(entry.uncompressed_size)) || (need_compressed && !next(entry.compressed_size)) ||
          (need_offset && !next(entry.local_header_offset))) {
        return std::unexpected(invalid_archive("a ZIP64 extra field is too short"));
      }
    } else if (id == kAesExtraId && entry.method == kAesMethod && data.size() >= 7) {
      const std::uint16_t version = u16(data, 0);
      const int strength = data[4];
      entry.aes = AesInfo{strength, version};
      // Puts the real method in place of the AES marker, so the rest of the reader picks a decoder
      // as for a plain member.
      entry.method = u16(data, 5);
    }
  }
  return {};
}

// Settles where the directory really starts, then turns each record into an Entry. A failure at
// any record fails the whole open; no partial index is returned.
std::expected<std::shared_ptr<Archive::Index>, std::string> read_index(const ByteSource& source) {
  auto dir = find_directory(source);
  if (!dir) return std::unexpected(dir.error());

  // An archive with bytes in front of it (a self-extractor stub, or one that
  // was shifted) records offsets from its own start; the directory then lies
  // right before the end record rather than at its recorded offset.
  std::uint64_t shift = 0;
  std::uint64_t start = dir->offset;
  // An empty directory has no header to probe, so its recorded offset is taken as it is.
  if (dir->size > 0) {
    auto at_recorded = signature_at(source, dir->offset, kCentralHeaderSignature);
    if (!at_recorded) return std::unexpected(at_recorded.error());
    const std::uint64_t expected = dir->end - dir->size;
    // The recorded offset wins when a header is found there. Otherwise, with 1000 bytes in front,
    // a directory recorded at 5000 is found at 6000, and the shift of 1000 is later added to each
    // local header offset.
    if (!*at_recorded && expected > dir->offset) {
      auto at_expected = signature_at(source, expected, kCentralHeaderSignature);
      if (!at_expected) return std::unexpected(at_expected.error());
      if (*at_expected) {
        shift = expected - dir->offset;
        start = expected;
      }
    }
  }
  if (start > source.size() || dir->size > source.size() - start) {
    return std::unexpected(invalid_archive("the central directory runs past the end of the file"));
  }

  auto index = std::make_shared<Archive::Index>();
  // Every record takes at least 46 bytes, which bounds what a lying count can reserve.
  index->entries.reserve(static_cast<std::size_t>(std::min(dir->entries, dir->size / kCentralHeaderSize)));
  DirectoryStream stream(source, start, dir->size);
  while (stream.left() >= kCentralHeaderSize) {
    auto fixed = stream.take(kCentralHeaderSize);
    if (!fixed) return std::unexpected(fixed.error());
    const auto h = *fixed;
    // Something other than a file header ends the list. Whether that came too early is decided by
    // the count check after the loop.
    if (u32(h, 0) != kCentralHeaderSignature) break;
    Entry e;
    e.version_made_by = u16(h, 4);
    e.flags = u16(h, 8);
    e.method = u16(h, 10);
    e.dos_time = u16(h, 12);
    e.dos_date = u16(h, 14);
    e.crc32 = u32(h, 16);
    e.compressed_size = u32(h, 20);
    e.uncompressed_size = u32(h, 24);
    const std::size_t name_length = u16(h, 28);
    const std::size_t extra_length = u16(h, 30);
    const std::size_t comment_length = u16(h, 32);
    e.external_attributes = u32(h, 38);
    e.local_header_offset = u32(h, 42);
    // Keeps the precondition of take. Three 16-bit lengths cannot overflow the sum.
    if (stream.left() < name_length + extra_length + comment_length) {
      return std::unexpected(invalid_archive("a central directory entry runs past the end of the directory"));
    }
    auto variable = stream.take(name_length + extra_length + comment_length);
    if (!variable) return std::unexpected(variable.error());
    const auto name = variable->first(name_length);
    e.raw_name.assign(name.begin(), name.end());
    // The decoded name serves for listing and lookup; the stored bytes stay beside it, because
    // decoding may lose ill-formed ones.
    e.name = decode_entry_name(e.raw_name, (e.flags & kFlagUtf8) != 0);
    if (auto r = read_extra_fields(variable->subspan(name_length, extra_length), e); !r) {
      return std::unexpected(r.error());
    }
    // Must follow read_extra_fields: a shift added earlier would be lost when the ZIP64 offset
    // replaces the field.
    e.local_header_offset = saturating_add(e.local_header_offset, shift);
    // Done before the push, so size() is the position the entry is about to get. try_emplace
    // leaves an existing name alone, so the first of duplicates is the one found; later ones can
    // still be opened by index.
    index->by_name.try_emplace(e.name, index->entries.size());
    index->entries.push_back(std::move(e));
  }
  // More entries than listed are accepted; fewer mean that the list broke off.
  if (index->entries.size() < dir->entries) {
    return std::unexpected(invalid_archive("the central directory holds fewer entries than its end record lists"));
  }
  return index;
}

}  // namespace

// Held through a pointer, so moving an EntryReader leaves input and decoder at their addresses.
// The decoder is made from *input; members are destroyed in reverse order, so it goes first.
struct EntryReader::State {
  std::unique_ptr<Input> input;
  std::unique_ptr<Decoder> decoder;
  std::uint64_t declared = 0;
  std::uint64_t produced = 0;
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool check_crc = true;
  bool done = false;
  // Empty as long as nothing has failed. Once set, read returns it again without touching the
  // decoder.
  std::string error;
};

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header, because destroying or moving the state needs the full
// type of State.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::uint64_t EntryReader::size() const { return state_->declared; }

// Has two phases. While bytes are owed it hands out decoder output; once the declared size is
// reached, the next call with a non-empty buffer runs the end checks. A caller that stops at the
// declared size without reading on to 0 has therefore not had the content verified.
std::expected<std::size_t, std::string> EntryReader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (!s.error.empty()) return std::unexpected(s.error);
  if (s.done || out.empty()) return 0;
  const auto fail = [&](std::string error) -> std::expected<std::size_t, std::string> {
    s.error = std::move(error);
    return std::unexpected(s.error);
  };
  if (s.produced < s.declared) {
    // Caps the request at what is still owed, so the caller gets at most the declared size even if
    // the stream holds more.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), s.declared - s.produced));
    auto n = s.decoder->read(out.first(want));
    if (!n) return fail(n.error());
    if (*n > 0) {
      s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, out.data(), *n));
      s.produced += *n;
      return *n;
    }
    // The decoder gave nothing although bytes are still owed. Returning 0 here would look like a
    // normal end.
    return fail(io_error("the member's data ends before its declared size"));
  }
  // Content beyond the declared size means the size or the data is damaged;
  // one byte more is enough to tell, and is never handed out.
  std::uint8_t beyond = 0;
  auto more = s.decoder->read(std::span(&beyond, 1));
  if (!more) return fail(more.error());
  if (*more > 0) return fail(io_error(kDataPastDeclaredSize));
  // Lets the input do its own closing check before the CRC is compared. For AE-2 members, whose
  // CRC check is off, a wrong authentication code shows up here.
  if (auto r = s.input->finish(); !r) return fail(r.error());
  if (s.check_crc && s.crc != s.expected_crc) return fail(io_error(kInvalidChecksum));
  s.done = true;
  return 0;
}

Archive::Archive(std::shared_ptr<const ByteSource> source, std::shared_ptr<const Index> index)
    : source_(std::move(source)), index_(std::move(index)) {}

std::expected<Archive, std::string> Archive::open(std::shared_ptr<const ByteSource> source) {
  // The source is only borrowed for parsing and moved into the Archive afterwards, so these two
  // steps cannot be swapped.
  auto index = read_index(*source);
  if (!index) return std::unexpected(index.error());
  return Archive(std::move(source), std::move(*index));
}

std::expected<Archive, std::string> Archive::open_file(const std::filesystem::path& path) {
  auto source = open_file_source(path);
  if (!source) return std::unexpected(io_error(source.error()));
  return open(std::move(*source));
}

std::expected<Archive, std::string> Archive::open_bytes(std::vector<std::uint8_t> bytes) {
  return open(memory_source(std::move(bytes)));
}

std::span<const Entry> Archive::entries() const { return index_->entries; }

std::optional<std::size_t> Archive::find(std::string_view name) const {
  const auto it = index_->by_name.find(std::string(name));
  if (it == index_->by_name.end()) return std::nullopt;
  return it->second;
}

std::expected<EntryReader, std::string> Archive::open_by_name(std::string_view name,
                                                              std::optional<std::string_view> password) const {
  const auto index = find(name);
  if (!index) return std::unexpected(std::string(kFileNotFound));
  return open_entry(*index, password);
}

// Checks what can be known from the headers first, then sets up decryption, then the decoder. A
// missing password, or one the decryption setup rejects, is thus reported here and not by the
// first read.
std::expected<EntryReader, std::string> Archive::open_entry(std::size_t index,
                                                            std::optional<std::string_view> password) const {
  if (index >= index_->entries.size()) return std::unexpected(std::string(kFileNotFound));
  const Entry& e = index_->entries[index];
  const std::uint64_t size = source_->size();

  if (e.local_header_offset > size || size - e.local_header_offset < kLocalHeaderSize) {
    return std::unexpected(invalid_archive("a local file header lies past the end of the file"));
  }
  std::uint8_t local[kLocalHeaderSize];
  if (auto r = source_->read_exact_at(e.local_header_offset, local); !r) return std::unexpected(r.error());
  if (u32(local, 0) != kLocalHeaderSignature) return std::unexpected(invalid_archive(kInvalidLocalHeader));
  // The local name and extra lengths are used because the extra field may differ from the central
  // one. A local header with a 9-byte name and no extra puts the data 39 bytes in, even if the
  // central record has an extra field.
  const std::uint64_t data_offset = e.local_header_offset + kLocalHeaderSize + u16(local, 26) + u16(local, 28);
  if (data_offset > size || e.compressed_size > size - data_offset) {
    return std::unexpected(invalid_archive("a member's data runs past the end of the file"));
  }

  const bool aes = e.aes.has_value();
  if (e.encrypted()) {
    // Tested before the password, as no password would help here.
    if ((e.flags & kFlagStrongEncryption) != 0) {
      return std::unexpected(unsupported_archive("strong encryption is not supported"));
    }
    if (!password) return std::unexpected(unsupported_archive(kPasswordRequired));
  }
  // An AES member's real method was taken from its AES extra field; 99 left in
  // place (no such field) is no method we read, and neither is AES data that
  // is not flagged as encrypted.
  if (!method_supported(e.method) || (aes && !e.encrypted())) {
    return std::unexpected(unsupported_archive(kMethodNotSupported));
  }

  auto state = std::make_unique<EntryReader::State>();
  state->declared = e.uncompressed_size;
  state->expected_crc = e.crc32;
  if (!e.encrypted()) {
    state->input = std::make_unique<RangeInput>(source_, data_offset, e.compressed_size);
  } else if (aes) {
    auto input = aes_decryption(source_, data_offset, e.compressed_size, e.aes->strength, *password);
    if (!input) return std::unexpected(input.error());
    state->input = std::move(*input);
    // AE-2 leaves the CRC out; the authentication code stands in for it.
    state->check_crc = e.aes->version != 2;
  } else {
    // The traditional cipher's header ends in a byte to compare with this one. With a data
    // descriptor the CRC was not known when that header was written, so the high byte of the time
    // is used: a time of 0x6C32 gives 0x6C.
    const auto check =
        static_cast<std::uint8_t>((e.flags & kFlagDataDescriptor) != 0 ? e.dos_time >> 8 : e.crc32 >> 24);
    auto input = traditional_decryption(source_, data_offset, e.compressed_size, *password, check);
    if (!input) return std::unexpected(input.error());
    state->input = std::move(*input);
  }
  // Comes last, since the decoder reads from the input chosen above and from nothing else.
  state->decoder = make_decoder(e.method, *state->input);
  return EntryReader(std::move(state));
}

}  // namespace zarvo::zip
