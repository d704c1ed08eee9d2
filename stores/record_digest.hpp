#pragma once
// The digest that tells two records apart regardless of how the back end
// happened to write them: key order, white space, number spelling and the
// members that only say where a record was read from do not count.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/crypto/sha256.hpp"

namespace zarvo::stores {

// The SHA-256 of the record's normal JSON text when the bytes hold exactly
// one JSON object, else of the bytes as they are.
std::expected<crypto::Sha256Digest, std::string> record_digest(std::span<const std::uint8_t> bytes);

}  // namespace zarvo::stores
