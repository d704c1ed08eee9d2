#pragma once
// Release version texts and their ranking: Semantic Versioning's precedence,
// read leniently (leading "v" letters, one or two numeric parts, leading
// zeros, build metadata dropped, text identifiers compared without regard to
// letter case). A text that cannot be read ranks against nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo::updates {

// A numeric identifier, or a text one with its ASCII capitals made small.
using VersionIdentifier = std::variant<std::uint64_t, std::string>;

struct VersionId {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<VersionIdentifier> pre;  // empty for a release
};

std::optional<VersionId> parse_version(std::string_view text);

// Negative, zero or positive as `a` ranks below, equal to or above `b`.
int compare_versions(const VersionId& a, const VersionId& b);

// Both texts read and the candidate ranks strictly above the reference.
bool is_newer_version(std::string_view candidate, std::string_view reference);

}  // namespace zarvo::updates
