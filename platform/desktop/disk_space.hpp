#pragma once
// Free room on a volume.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace zarvo::desktop {

// The bytes that the calling user may still write on the volume holding
// `path`; nothing when the system cannot tell.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

// Answers free_disk_bytes in place of the system, so tests can stand for a
// full disk without filling one; an empty function gives the system back.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
void set_free_disk_bytes_probe(FreeSpaceProbe probe);

}  // namespace zarvo::desktop
