#pragma once
// SHA-256 through OpenSSL.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zarvo::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Fails only when OpenSSL cannot run the digest (out of memory, no provider).
std::expected<Sha256Digest, std::string> sha256(std::span<const std::uint8_t> bytes);

}  // namespace zarvo::crypto
