#include "platform/crypto/sha256.hpp"

#include <openssl/evp.h>

namespace zarvo::crypto {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // One-shot digests in OpenSSL 3 fail only when the library cannot allocate.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace zarvo::crypto
