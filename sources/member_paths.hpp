#pragma once
// The texts that name files of a case: local paths that may have moved,
// archive chains ("outer.zip!inner/b.zip") whose first part is a file on
// disk, PDF byte ranges, and member paths matched against the names stored
// in a zip. Pure functions over texts, plus existence checks and a bounded
// folder search; none of them fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::sources {

// The parts of an archive chain: the text split at every "!", empty parts kept.
std::vector<std::string> split_archive_chain(std::string_view source);

// Where a missing local path lies now through the source relocations;
// nothing when the trimmed path exists, is blank, or its mapping is missing too.
std::optional<std::string> resolve_relocated_path(std::string_view path);
// The relocated path, else the trimmed input.
std::string resolve_relocated_or_trimmed_path(std::string_view path);

// The chain with its first part replaced by where that file is now: found
// through the relocations, through repairing mis-decoded "·" and "•" in its
// folder names, or by its file name below the nearest existing ancestor (six
// levels down). The input unchanged when nothing better is found; "" for a
// blank input. The parts after the first "!" are never changed.
std::string resolve_archive_chain_path(std::string_view source);

// (offset, length) of a member "pdf-bytes/OFFSET-LENGTH/name" of a PDF file
// (a source ending in ".pdf" with no "!"); nothing for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_pdf_byte_range_member(std::string_view source,
                                                                                   std::string_view member);

// The exact stored names to try for a member as the back end recorded it,
// in byte order without repeats: as given, with "/" (no leading "/"), with
// "\", and with "./" in front.
std::vector<std::string> member_name_candidates(std::string_view member);

// The member key: no leading "./" or "/", "/" as the only separator and never
// doubled, A-Z folded. Two member paths name one entry when their keys match.
std::string normalize_member_relative_path(std::string_view member);

}  // namespace zarvo::sources
