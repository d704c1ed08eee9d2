#pragma once
// Taking members out of return zips: the choice of the stored entry a
// recorded member path means, the recovery of a missing file of an unpacked
// copy into the media cache, and the path resolution the other subsystems
// use before they open a file.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/staged_file.hpp"
#include "platform/zip/reader.hpp"
#include "sources/archive_cache.hpp"
#include "sources/unpacked_copies.hpp"

namespace zarvo::sources {

// The entry a member path recorded by the back end means, opened: first an
// exact stored name among member_name_candidates, then the first entry with
// the same member key, then the only entry with the same file name (one under
// "linked_media/" wins at once). Errors: "Archive member {} not found",
// "Archive contains multiple files named {}; a more specific source path is
// required" and "Failed reading archive member {}: {}".
std::expected<zip::EntryReader, std::string> open_archive_member(const SharedArchive& archive, std::string_view member);

// Copies the entry into `out` through an 8 KiB buffer. A read or write
// failure (a checksum mismatch at the end among them) is "Failed reading {}
// from its zip: {}" with `member`.
std::expected<void, std::string> write_recovered_media_file(desktop::StagedFile& out, std::string_view member,
                                                            zip::EntryReader& reader);

// Where a missing file under a return's "Working Files" can be recovered from,
// by its path as recorded and then by its relocated path. Nothing for a path
// that exists.
std::optional<UnpackedFileLocation> locate_unpacked_file_zip(std::string_view path);

// The media cache copy of a missing unpacked file, taken from its zip on first
// use and reused afterwards. Nothing when it cannot be had; a failed copy
// leaves no file behind.
std::optional<std::string> recover_from_archive(std::string_view path);

// A local file to open for `path`: the trimmed path or its relocation when
// that exists, else the recovered copy, else the (missing) local path for the
// caller to report. Never fails.
std::string resolve_or_extract_path(std::string_view path);

}  // namespace zarvo::sources
