#pragma once
// Saving a case as a self-contained project and reading it back. The project
// text is kept in its stored form: compact JSON with the members of every
// object in ascending byte order, integers kept as 64-bit integers.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "projects/text_uploads.hpp"

namespace zarvo::projects {

// The largest reply of read_project_text: 384 MiB of slimmed text.
inline constexpr std::uint64_t kProjectReplyLimit = 402'653'184;

// Writes the project: checks its name against the other projects, slims the
// parse results, copies its stores into its data folder, writes "{id}.json"
// through "{id}.pending" and then the metadata sidecar. Answers the JSON text
// {"path": the project file, "stores": old store path to its copy}. A text
// that is not a JSON object is refused before anything is written. The text
// is read from its spool as it is written, never built whole.
std::expected<std::string, std::string> save_project_text(std::string_view project_id, const SpooledText& text);
// The same for a text handed over whole.
std::expected<std::string, std::string> save_project_text(std::string_view project_id, std::string_view text);

// The project's text in its stored form, slimmed. When its data folder is
// there, store paths that no longer resolve are pointed at the copies in it,
// and the project file (through "{id}.pending") and its sidecar are written
// again with them. A reply longer than `limit` bytes is refused.
std::expected<std::string, std::string> read_project_text(std::string_view project_id,
                                                          std::uint64_t limit = kProjectReplyLimit);

}  // namespace zarvo::projects
