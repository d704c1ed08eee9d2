#pragma once
// Opening the files a user names, and whole-file reads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::desktop {

namespace fs = std::filesystem;

// A descriptor open for reading on the regular file at `path`, links
// followed; the caller closes it. A folder fails with the system's text for
// a folder, any other kind of file (a device, a FIFO, a socket) as if nothing
// were there: such a file is never opened, so it cannot block the call or
// feed it without end.
std::expected<int, std::string> open_regular_file(const fs::path& path);

// The file's bytes, read to its end; the system's text on failure. Only a
// regular file is read, as `open_regular_file` says.
std::expected<std::string, std::string> read_whole_file(const fs::path& path);
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file_bytes(const fs::path& path);
// The same for a text file: bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const fs::path& path);

// Creates the file at `path`, which must not exist yet (a link there counts
// as existing and is never followed), with `mode` less the umask, and writes
// `bytes` into it. The errno of the failure; a file made but not filled
// whole is removed again.
std::expected<void, int> write_new_file(const fs::path& path, std::string_view bytes, unsigned mode);

}  // namespace zarvo::desktop
