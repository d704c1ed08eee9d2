#pragma once
// Unpacked copies of a decrypted return. The return root holds its zips in
// "Results - Decrypted" or "Decrypted Files" and, in "Working Files", one
// folder per zip (named by the zip's stem) with the zip's files unpacked.
// Media recorded inside those folders can be read from the zips when the
// unpacked copies are gone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::sources {

struct UnpackedCopiesMissing {
  std::string folder;  // the return root
  std::uint64_t missing = 0;
  std::uint64_t zips = 0;
};
void to_json(json& out, const UnpackedCopiesMissing& item);

// One item per return root (found at a path, its folder or the one above)
// whose zips lack at least one unpacked copy, in the order the roots were
// first met. Unreadable folders are passed over; it never fails.
std::vector<UnpackedCopiesMissing> find_missing_unpacked_copies(std::span<const std::string> paths);

struct UnpackedFileLocation {
  std::string zip;     // an existing zip file
  std::string member;  // "/"-separated, as it lies in the zip
};
// The zip and member holding a file of an unpacked copy: the part after the
// last "Working Files" component is the zip's stem and the member path.
std::optional<UnpackedFileLocation> unpacked_file_zip_location(std::string_view path);

}  // namespace zarvo::sources
