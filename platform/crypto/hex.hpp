#pragma once
// Bytes as lower-case hexadecimal, the one spelling of digests, ids and
// tokens throughout the program.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::crypto {

// Two lower-case digits per byte, in order; the empty text for no bytes.
std::string hex_text(std::span<const std::uint8_t> bytes);
std::string hex_text(std::string_view bytes);

}  // namespace zarvo::crypto
