#pragma once
// Where the lines of a JSON-lines file begin: every 256th line's offset and
// the file's count of lines, kept for the whole process per file and found
// again only while the file's device, inode, size, modification and change
// times are all unchanged, so that a page deep in a large file is read from
// the nearest kept line start instead of from the top, and its count needs no
// new reading. A file that changed is read again.
#include <cstdint>
#include <expected>
#include <string>

namespace zarvo::messages {

// The file's count of lines, as `LineReader` counts them. The errors are the
// system's text.
std::expected<std::uint64_t, std::string> count_file_lines(int fd);

// Moves `fd` to the start of line `line` (counted from 0), or to the end of
// the file when it has no such line.
std::expected<void, std::string> go_to_line(int fd, std::uint64_t line);

}  // namespace zarvo::messages
