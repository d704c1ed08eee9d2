#pragma once
// SHA-256 of bytes held in memory.
#include <array>
#include <cstdint>
#include <string_view>

namespace zarvo::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace zarvo::crypto
