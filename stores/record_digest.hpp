#pragma once
// The digest that tells two records apart regardless of how the back end
// happened to write them: key order, white space, number spelling and the
// members that only say where a record was read from do not count.
#include <string_view>

#include "platform/crypto/sha256.hpp"

namespace zarvo::stores {

// The SHA-256 of the record's normal JSON text when the bytes hold exactly
// one JSON object, else of the bytes as they are.
crypto::Sha256Digest record_digest(std::string_view bytes);

}  // namespace zarvo::stores
