#pragma once
// Random bytes from the kernel's generator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::crypto {

// Blocks only until the kernel's generator is seeded, once after boot.
std::vector<std::uint8_t> random_bytes(std::size_t count);

// `count` random bytes as lower-case hexadecimal.
std::string random_hex(std::size_t count);

// A fresh random (version 4) UUID as 32 lower-case hexadecimal digits,
// without hyphens.
std::string random_uuid_hex();

}  // namespace zarvo::crypto
