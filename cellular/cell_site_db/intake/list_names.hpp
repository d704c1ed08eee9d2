#pragma once
// The name rules that tell a carrier list's original files from the rest of
// what people keep beside them: the preferred file kinds, the folders and
// names passed over, the date a folder name begins with, and which files
// are other copies of one another or market cuts of a list that is there
// whole. Pure functions of texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::cell_site_db {

// The preference of a list file kind by its lower-case extension (lower is
// preferred): zip 0, txt 1, csv 2, xlsx 3, xlsm 4, xls 5, anything else 9.
std::uint64_t list_file_kind_rank(std::string_view extension);

// Whether a path or archive member name is passed over: a folder part names
// a working or regional folder, or the last part marks a copy, a cut, a
// declaration or a note. Backslashes separate parts as "/" does. A folder is
// tested with "/x" appended, so that its own name counts as a folder part.
bool is_skipped_list_path(std::string_view path);

// The list date a folder name begins with ("2026-03", or "2026-03-15" when
// a real day follows after "-", "." or "_"), and the rest of the name with
// separators trimmed off; nothing when the name does not begin with a year
// of 1990 to 2099 and a month.
struct DatedFolderName {
  std::string as_of;
  std::string rest;
  bool operator==(const DatedFolderName&) const = default;
};
std::optional<DatedFolderName> split_dated_folder_name(std::string_view name);

// The text under which two files count as copies of one another: the file
// name without folders and extension, trimmed and lower-cased, without
// trailing "(2)" or "[1]" marks that copying adds.
std::string list_copy_key(std::string_view name);

struct CopyCandidate {
  std::string id;    // handed back unchanged
  std::string name;  // only the part after the last "/" or "\" counts
  std::uint64_t rank = 0;
  std::uint64_t depth = 0;
};

struct DroppedListFile {
  std::string id;
  std::string reason;
  bool operator==(const DroppedListFile&) const = default;
};

struct ListCopies {
  std::vector<std::string> kept;  // one per copy key, in the order first met
  // The other copies in the order they were found, then the market cuts.
  std::vector<DroppedListFile> dropped;
};

// Among files of one copy key the lower rank stays, then the shallower
// file, then the one met first; a file whose key begins with another key of
// the call and " - " is a market cut of that list and goes too.
ListCopies describe_list_copy(std::vector<CopyCandidate> candidates);

// The path below `folder`: the folder's text cut off the front when it is
// there, then any leading separators.
std::string_view path_below_folder(std::string_view path, std::string_view folder);
// A file of a list file kind found in a walk, as a candidate: `rel` is its
// path below the walked folder, whose separators give its depth; nothing for
// a file of another kind.
std::optional<CopyCandidate> list_copy_candidate(std::string id, std::string name, std::string_view rel);

}  // namespace zarvo::cell_site_db
