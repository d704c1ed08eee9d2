#pragma once
// The ZIP reader: parses an archive's central directory once and hands out
// independent readers of its members. An Archive is a cheap value: copies share
// the parsed index and the byte source, and every member read is a positional
// read, so copies may be used on any number of threads at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/byte_source.hpp"

namespace zarvo::zip {

struct AesInfo {
  int strength = 0;           // 1, 2, 3: AES-128, -192, -256
  std::uint16_t version = 0;  // 1 (AE-1, CRC kept) or 2 (AE-2, CRC left out)
};

// One record of the central directory.
struct Entry {
  std::string name;      // decoded: UTF-8 when flagged, else code page 437
  std::string raw_name;  // the stored bytes
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  // The compression method of the content; for an AES member, the method
  // named inside its AES extra field.
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  // Where the local header lies in the source, with any bytes found before the
  // archive already accounted for.
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;
  std::optional<AesInfo> aes;

  bool encrypted() const { return (flags & 1u) != 0; }
  // By convention a folder's name ends with a separator.
  bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// The decompressed bytes of one member. Not shared between threads; make one
// per thread from the same Archive instead.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Up to out.size() next bytes; 0 at the end (and for an empty `out`). Never
  // more than the declared size in all. A checksum that does not match, or data
  // that ends before or goes on past the declared size, fails the call after
  // the last byte was delivered; a failure repeats on every later call.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);

  std::uint64_t size() const;

 private:
  struct State;
  explicit EntryReader(std::unique_ptr<State> state);
  friend class Archive;
  std::unique_ptr<State> state_;
};

class Archive {
 public:
  static std::expected<Archive, std::string> open(std::shared_ptr<const ByteSource> source);
  // The error of a file that cannot be opened is "i/o error: {}" with the system's text.
  static std::expected<Archive, std::string> open_file(const std::filesystem::path& path);
  static std::expected<Archive, std::string> open_bytes(std::vector<std::uint8_t> bytes);

  // Every record in central-directory order.
  std::span<const Entry> entries() const;
  // The first record whose decoded name equals `name` exactly.
  std::optional<std::size_t> find(std::string_view name) const;

  // `password` is used only when the member is encrypted.
  std::expected<EntryReader, std::string> open_entry(std::size_t index,
                                                     std::optional<std::string_view> password = {}) const;
  // As open_entry, found with find(); "specified file not found in archive" when absent.
  std::expected<EntryReader, std::string> open_by_name(std::string_view name,
                                                       std::optional<std::string_view> password = {}) const;

  struct Index;

 private:
  Archive(std::shared_ptr<const ByteSource> source, std::shared_ptr<const Index> index);
  std::shared_ptr<const ByteSource> source_;
  std::shared_ptr<const Index> index_;
};

}  // namespace zarvo::zip
