#pragma once
// Zips inside zips, and zips whose central directory points a little off.
// A nested zip is copied once out of its parent into the nested-archives
// folder and kept there, named after the parent's path, length and time and
// the member; a damaged zip is copied there and its directory repaired on
// the copy, never on the original. The folder is held to a size budget by
// removing what was used longest ago.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop/staged_file.hpp"
#include "platform/zip/reader.hpp"
#include "sources/archive_cache.hpp"
#include "sources/member_extraction.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kNestedArchiveBudget = 40ull << 30;

// "nested-archives" in the media-open folder, created when missing.
fs::path nested_archives_dir();

// The kept copy of `member` of the zip at `parent` (32 hexadecimal digits of
// a SHA-256 and ".zip"). "Failed opening archive {}: {}" when the parent's
// details cannot be read.
std::expected<fs::path, std::string> nested_archive_path(const fs::path& parent, std::string_view member);

// One lock per kept path for the life of the process, so one copy is made
// however many threads need it.
std::shared_ptr<std::mutex> kept_archive_lock(const fs::path& kept);

// A reader's error for a member whose bytes were all delivered but whose
// stored checksum does not match them.
bool is_invalid_checksum_error(std::string_view error);

// Copies a nested zip out of its parent through a 1 MiB buffer, within the
// room reserved for it. A checksum mismatch at the end keeps what was read;
// other failures (data past the declared size among them) are "Failed reading
// a nested archive: {}" and "Failed writing a nested archive: {}".
std::expected<void, std::string> write_nested_archive(desktop::StagedFile& out, zip::EntryReader& reader,
                                                      ExtractionRoom& room);

// Appends a corrected copy of the central directory and a new end record to
// the zip at `path`, each entry pointing at the local header found within 64
// bytes of where it said; false when the file cannot be repaired that way.
bool repair_central_directory(const fs::path& path);

// Removes the least recently used files of the folder until they take no more
// than the budget, never `keep`.
void prune_nested_archives(const fs::path& keep);

// The zip at `path`, or its repaired copy when it does not open as it is;
// the first open's error when the repair does not help.
std::expected<SharedArchive, std::string> open_archive_or_repaired_copy(const fs::path& path);

// The innermost zip of a chain: the outer zip's path, then the member names
// of the nested zips in order. Errors: "Invalid archive source" (no parts),
// "Nested archive {} not found: {}", "Failed keeping a nested archive: {}"
// and those of the opens.
std::expected<SharedArchive, std::string> extract_nested_archive(std::span<const std::string> parts);

// A member of the innermost zip of a chain, chosen as open_archive_member
// chooses it. A member whose local header is not where the directory says is
// read from the zip's repaired copy instead; when the copy cannot serve it
// either, the member's first error.
std::expected<zip::EntryReader, std::string> extract_nested_member(std::span<const std::string> parts,
                                                                   std::string_view member);

}  // namespace zarvo::sources
