#pragma once
// Hiding the names of cases, accounts, folders and files in the support log.
// Pure text functions: a text held under a name-like JSON key becomes a
// placeholder, and every path in any other text is rewritten segment by
// segment, keeping the usual system folders, the program's own folders and
// files, and names that look like generated ids readable.
//
// Two kinds of path are found: Windows drive and UNC paths (with the pattern
// below, as the records of a case name them), and absolute POSIX paths of two
// or more segments (the paths this program writes on Linux).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.hpp"

namespace zarvo::support {

inline constexpr std::string_view kPathPattern =
    R"((?P<pre>^|[^A-Za-z0-9])(?P<path>(?:[A-Za-z]:[\\/]|\\\\[^\\/\s"]+[\\/])[^"\r\n<>|*?\t:]*))";
// A "/" not after a letter, a digit, ":" or "/" (so the path of an address
// such as https://host/x is left alone), a first segment, and at least the
// start of a second one.
inline constexpr std::string_view kPosixPathPattern =
    R"((?P<pre>^|[^A-Za-z0-9:/])(?P<path>/[^"\r\n<>|*?\t:/]+/[^"\r\n<>|*?\t:/][^"\r\n<>|*?\t:]*))";

// Rewrites every text in `value` in place; member names never change. A text
// under one of the hidden keys becomes hide_name_value of it, any other text
// hide_paths_in_text of it. An array's items are held under the array's key.
void hide_names_in_json(json& value, std::optional<std::string_view> key = std::nullopt);

std::string hide_name_value(std::string_view text);
std::string hide_paths_in_text(std::string_view text);
// A log text line by line; a line feed ends every line of a text that is not empty.
std::string hide_names_in_log(std::string_view text);
// A "[stamp] {json}" record has its JSON rewritten and written compactly;
// any other line is plain text.
std::string hide_log_line(std::string_view line);

bool is_ordinary_name(std::string_view name);
bool is_known_name(std::string_view name);
// Stem and extension at the last dot; nothing unless the extension is 1 to 8
// ASCII letters and digits with at least one letter, and the dot is not first.
std::optional<std::pair<std::string_view, std::string_view>> split_file_extension(std::string_view name);
std::string file_placeholder(std::string_view stem, std::string_view extension);
std::string folder_placeholder(std::string_view segment, std::optional<std::string_view> previous);

}  // namespace zarvo::support
