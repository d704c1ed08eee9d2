#pragma once
// Fixture helpers for the ZIP tests: a private temporary folder, outside tools
// run by argv, content generators, and a byte-level archive builder for the
// archives no tool writes (zstd members, AE-1, code page 437 names, damage).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/zip/reader.hpp"

namespace zarvo::zip::testing {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};
// Runs argv[0] found on PATH with the arguments, in `cwd` when given.
ToolResult run_tool(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd = {});
// The repository's tests/fixtures/zip/zip_tool.py.
std::filesystem::path zip_tool_script();

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes to_bytes(std::string_view text);

// Word-like text that compresses about as well as real documents.
Bytes text_content(std::size_t size, std::uint32_t seed);
Bytes random_content(std::size_t size, std::uint32_t seed);

// Reads a member to its end through reads of varying sizes, so the partial
// output paths of every decoder are used.
std::expected<Bytes, std::string> read_all(EntryReader& reader);
// The content read before the reader failed, and the failure.
struct PartialRead {
  Bytes content;
  std::string error;
};
PartialRead read_until_error(EntryReader& reader);

std::uint32_t crc_of(const Bytes& bytes);
Bytes raw_deflate(const Bytes& content);
Bytes zstd_frames(const Bytes& content, std::size_t frames);

// One member as it is written into an archive by build_zip: `stored` are the
// bytes that follow the local header (compressed, maybe encrypted).
struct RawMember {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0x6000;
  std::uint16_t dos_date = 0x5A21;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  Bytes stored;
  Bytes central_extra;
  // Put size, compressed size and offset into a ZIP64 extra field.
  bool zip64 = false;
};
RawMember stored_member(std::string name, const Bytes& content);
RawMember deflated_member(std::string name, const Bytes& content);
// A WinZip AES member (AE-1 keeps the CRC, AE-2 stores 0) whose content is
// stored (method 0) or deflated (8) before encryption. The salt is fixed.
RawMember aes_member(std::string name, const Bytes& content, std::string_view password, int strength,
                     std::uint16_t version, std::uint16_t method);

struct RawZipOptions {
  Bytes prefix;            // bytes before the archive, not counted in its offsets
  bool zip64_end = false;  // write the ZIP64 end record and locator
  std::optional<std::uint64_t> listed_entries;
  std::string comment;
};
struct BuiltZip {
  Bytes bytes;
  std::vector<std::uint64_t> local_offsets;  // within bytes, prefix included
  std::uint64_t directory_offset = 0;        // within bytes, prefix included
  std::uint64_t end_offset = 0;              // of the classic end record
};
BuiltZip build_zip(const std::vector<RawMember>& members, const RawZipOptions& options = {});

void put16(Bytes& b, std::uint16_t v);
void put32(Bytes& b, std::uint32_t v);
void put64(Bytes& b, std::uint64_t v);
void poke16(Bytes& b, std::size_t at, std::uint16_t v);
void poke32(Bytes& b, std::size_t at, std::uint32_t v);
void poke64(Bytes& b, std::size_t at, std::uint64_t v);

}  // namespace zarvo::zip::testing
