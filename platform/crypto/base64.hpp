#pragma once
// Strict base64 (RFC 4648 section 4): padding required, no white space, and
// the unused bits of the last symbol must be zero.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::crypto {

// The error text describes the first fault: an invalid symbol and its offset,
// an invalid length, an invalid last symbol, or a wrongly padded end.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

std::string base64_encode(const std::uint8_t* data, std::size_t size);
// The same written at the end of `out`, so a large text is built in one piece.
void base64_append(std::string& out, const std::uint8_t* data, std::size_t size);

}  // namespace zarvo::crypto
