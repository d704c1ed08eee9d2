#pragma once
// Whole-file reads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zarvo::desktop {

namespace fs = std::filesystem;

// The file's bytes, read to its end; the system's text on failure.
std::expected<std::string, std::string> read_whole_file(const fs::path& path);
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file_bytes(const fs::path& path);
// The same for a text file: bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const fs::path& path);

}  // namespace zarvo::desktop
