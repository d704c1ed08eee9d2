#pragma once
// Random values from OpenSSL's generator.
#include <expected>
#include <string>

namespace zarvo::crypto {

// A fresh random (version 4) UUID as 32 lowercase hexadecimal digits, without
// hyphens. Fails only when the generator cannot be seeded.
std::expected<std::string, std::string> random_uuid_hex();

}  // namespace zarvo::crypto
