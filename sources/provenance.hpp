#pragma once
// Opening the source file a value of a case was read from. The back end
// records a source by name: a bare file name, a relative or absolute path, or
// a "!" chain into zips ending in the member. The file is found among the
// case's inputs (files, zips and folders) and opened with the system; a
// member of a zip is first copied to its provenance cache file.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sources/archive_sources.hpp"

namespace zarvo::sources {

// Opens an existing local file with the desktop's default application.
using SystemOpener = std::function<std::expected<void, std::string>(std::string_view path)>;

struct CachedMember {
  std::string path;
  // Also for a kept copy, from the mark its first copy left.
  MemberIntegrity integrity = MemberIntegrity::sound;
};

// The cache file holding `member` of `archive` (made once, then reused as it
// is): written under a temporary name and renamed when complete, once the
// room for its declared size was found. A member whose checksum does not match
// is kept, and its cache file marked as damaged. Errors: those of reading the
// member and of the room check, and "Failed writing provenance cache {}: {}".
std::expected<CachedMember, std::string> write_provenance_cache(std::string_view archive, std::string_view member);

struct OpenedSource {
  std::string path;  // absolute
  // kDamagedMemberWarning for a member whose checksum does not match.
  std::optional<std::string> warning;
};

// Finds `file_name` among `source_paths` in their order and opens it; the
// path opened, or "Source filename is empty", "Unable to locate source file
// '{}' in the current case inputs", "Multiple files named '{}' were found; a
// more specific source path is required", a member's read error, or the
// opener's error.
std::expected<OpenedSource, std::string> open_provenance_source(std::string_view file_name,
                                                                std::span<const std::string> source_paths,
                                                                const SystemOpener& open);

}  // namespace zarvo::sources
