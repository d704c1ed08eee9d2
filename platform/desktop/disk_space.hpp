#pragma once
// Free room on a volume.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zarvo::desktop {

// The bytes that the calling user may still write on the volume holding
// `path`; nothing when the system cannot tell.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

}  // namespace zarvo::desktop
