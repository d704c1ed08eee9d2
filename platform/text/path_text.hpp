#pragma once
// Path texts as case files, back-end records and archive chains hold them:
// written on Windows ("D:\Cases\Ret1", "\\srv\share") or on Linux
// ("/home/me/Cases"). Both "\" and "/" separate; a leading "/" is a root, so
// a Linux path stays absolute when its pieces are joined again, and a path
// that begins with two separators is a network path. Joins made here use "/",
// the separator the disk understands. Nothing here looks at the disk.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }

struct PathComponents {
  // "//" for a network path (two backslashes or two slashes at the start),
  // "/" for a path that begins with one "/", else empty (relative, or a
  // drive such as "C:", which is then the first part).
  std::string_view root;
  // The pieces between separators, empty pieces dropped.
  std::vector<std::string_view> parts;
};

// The text is split as it is; callers trim it first where white space around
// a path is not part of it.
PathComponents split_path_text(std::string_view text);

// The root followed by the parts joined with "/".
std::string join_path_text(std::string_view root, std::span<const std::string_view> parts);

// The comparison form of a path: root and parts joined with "/", inner "."
// parts dropped. Two texts naming one place the same way get equal keys.
std::string path_text_key(std::string_view text);

// The last part, or "" when the text has none or ends in "..". Trailing "."
// parts do not count.
std::string_view final_path_component(std::string_view text);

// What follows the last "." of a file name that does not begin with its only
// ".": nothing for "a", ".profile" and "..", "" for "a.", "gz" for "a.tar.gz".
std::optional<std::string_view> file_name_extension(std::string_view name);

// Every "\" as "/".
std::string with_forward_slashes(std::string_view text);

}  // namespace zarvo::text
