#pragma once
// Fixtures of the return-source tests: zips written at test time and return
// folders laid out as decrypted returns are.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/zip/test_fixtures.hpp"

namespace zarvo::sources::testing {

namespace fs = std::filesystem;
using zip::testing::Bytes;

// A deflated zip of the members (parent folders created), with a fixed time
// in every record.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& members);
// The zip's bytes, for nesting it in another.
Bytes zip_bytes(const std::vector<std::pair<std::string, Bytes>>& members);

// The names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> names_in(const fs::path& folder);

}  // namespace zarvo::sources::testing
