#pragma once
// Source relocations: the case's record of folders and files that were moved
// or renamed since it was parsed. The front end sends the list; the program
// keeps the last one sent for the whole process and maps a recorded path
// through it only when that path no longer exists.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::sources {

struct SourceRelocation {
  std::string from;  // as the case recorded it: any case, "\" or "/"
  std::string to;    // where that folder or file lies now
};

// An object {"from", "to"} (other keys ignored) or a pair [from, to]; both
// texts. Anything else throws with the reason.
void from_json(const json& value, SourceRelocation& relocation);

// `path` under the relocation whose `from` matches the most leading
// components of it (A-Z folded, whole components; the earlier one on a tie),
// with that prefix replaced by `to`. Nothing when none applies. Pure text: the
// result is not checked on disk.
std::optional<std::string> relocate_source_path(std::string_view path, std::span<const SourceRelocation> relocations);

// The process-wide list.
void set_source_relocations(std::vector<SourceRelocation> relocations);
// A copy to map paths on, so no lock is held while the disk is looked at.
std::vector<SourceRelocation> source_relocations_snapshot();

}  // namespace zarvo::sources
