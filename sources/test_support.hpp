#pragma once
// Fixtures of the return-source tests: zips written at test time and return
// folders laid out as decrypted returns are.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/zip/test_fixtures.hpp"
#include "sources/archive_sources.hpp"
#include "shell/test_support.hpp"

namespace zarvo::sources::testing {

namespace fs = std::filesystem;
using zip::testing::Bytes;

// A deflated zip of the members (parent folders created), with a fixed time
// in every record.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& members);
// The zip's bytes, for nesting it in another.
Bytes zip_bytes(const std::vector<std::pair<std::string, Bytes>>& members);

using shell::testing::names_in;

// Bytes read from a source as text, or "error: " and the error.
// The bytes read, marked when their checksum did not match, or the error.
std::string as_text(const std::expected<MediaMember, std::string>& read);

}  // namespace zarvo::sources::testing
