#pragma once
// Taking members out of return zips: the choice of the stored entry a
// recorded member path means, the recovery of a missing file of an unpacked
// copy into the media cache, and the path resolution the other subsystems
// use before they open a file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/staged_file.hpp"
#include "platform/zip/reader.hpp"
#include "sources/archive_cache.hpp"
#include "sources/unpacked_copies.hpp"

namespace zarvo::sources {

// The room check of every copy of an archive member (or of a whole archive)
// onto the disk. An archive may declare a member far larger than the volume
// holds, so the declared size is checked against the free space before the
// first byte is written, and the copy is stopped if more bytes than declared
// arrive.
class ExtractionRoom {
 public:
  // Fails with "There is not enough free disk space to extract {}: {} bytes
  // are needed and {} are free." (`what`, the declared size, the free bytes)
  // when the volume of `destination` has less room than `declared`; a volume
  // that cannot tell its free space is not held up.
  static std::expected<ExtractionRoom, std::string> reserve(std::string_view what, std::uint64_t declared,
                                                            const std::filesystem::path& destination);

  // Counts `bytes` more bytes about to be written; the reader's text for data
  // past the declared size once they pass it.
  std::expected<void, std::string> take(std::size_t bytes);

 private:
  explicit ExtractionRoom(std::uint64_t declared) : left_(declared) {}
  std::uint64_t left_;
};

// A media cache file copied from a member whose checksum does not match
// carries a marker file beside it, so that later opens of the kept copy still
// warn about it.
std::expected<void, std::string> mark_cache_file_damaged(const std::filesystem::path& cache);
bool cache_file_marked_damaged(const std::filesystem::path& cache);
void clear_cache_file_damage_mark(const std::filesystem::path& cache);

// The entry a member path recorded by the back end means, opened: first an
// exact stored name among member_name_candidates, then the first entry with
// the same member key, then the only entry with the same file name (one under
// "linked_media/" wins at once). Errors: "Archive member {} not found",
// "Archive contains multiple files named {}; a more specific source path is
// required" and "Failed reading archive member {}: {}".
std::expected<zip::EntryReader, std::string> open_archive_member(const SharedArchive& archive, std::string_view member);

// Copies the entry into `out` through an 8 KiB buffer, within the room
// reserved for it. A read or write failure (a checksum mismatch at the end and
// data past the declared size among them) is "Failed reading {} from its zip:
// {}" with `member`.
std::expected<void, std::string> write_recovered_media_file(desktop::StagedFile& out, std::string_view member,
                                                            zip::EntryReader& reader, ExtractionRoom& room);

// Where a missing file under a return's "Working Files" can be recovered from,
// by its path as recorded and then by its relocated path. Nothing for a path
// that exists.
std::optional<UnpackedFileLocation> locate_unpacked_file_zip(std::string_view path);

// The media cache copy of a missing unpacked file, taken from its zip on first
// use and reused afterwards (not when it is marked damaged: this copy refuses
// a checksum mismatch). Nothing when it cannot be had; a failed copy leaves no
// file behind.
std::optional<std::string> recover_from_archive(std::string_view path);

// A local file to open for `path`: the trimmed path or its relocation when
// that exists, else the recovered copy, else the (missing) local path for the
// caller to report. Never fails.
std::string resolve_or_extract_path(std::string_view path);

}  // namespace zarvo::sources
