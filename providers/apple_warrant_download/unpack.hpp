#pragma once
// Unpacks a zip of an Apple return into a folder of its own: no member path
// leaves the folder, clashing names get distinct ones, a file named as
// another member's folder is left out with its reason, overlong names are
// shortened, members read here are checked against the zip's CRC-32 and
// sizes, and the folder appears only once every member was written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

namespace fs = std::filesystem;

// One record of the zip's central directory.
struct ZipDirectoryEntry {
  std::string name;  // the stored bytes read as UTF-8, invalid sequences as U+FFFD
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
};

// What is done with one record that is not a folder.
struct MemberPlan {
  ZipDirectoryEntry entry;
  std::string note;
  std::optional<fs::path> target;  // absent when the member is not unpacked
  bool name_shortened = false;
};

// Plans for files under `folder`, in directory order; folders get none.
std::vector<MemberPlan> plan_zip_members(std::span<const ZipDirectoryEntry> entries, const fs::path& folder);

// The records of the zip's central directory, or the reason it cannot be
// read ("This zip could not be opened: {}." and the like).
std::expected<std::vector<ZipDirectoryEntry>, std::string> read_zip_directory(const fs::path& zip_path);

using UnpackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Unpacks `zip_path` into `destination` (made through "{destination}.part")
// and gives a line per planned member, locations relative to `root`. A
// destination already holding every member at its size is left as it is.
std::expected<std::vector<UnpackedEntry>, std::string> unpack_return_zip(const fs::path& root, const fs::path& zip_path,
                                                                         const fs::path& destination,
                                                                         std::optional<std::string_view> password,
                                                                         const UnpackProgress& progress);

struct UnpackStatus {
  std::string status;  // "Successful" or "Partial"
  std::optional<std::string> note;
};
UnpackStatus unpack_status(std::span<const UnpackedEntry> lines);

}  // namespace zarvo::providers
