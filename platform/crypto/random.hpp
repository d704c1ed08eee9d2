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

}  // namespace zarvo::crypto
