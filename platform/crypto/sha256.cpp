#include "platform/crypto/sha256.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace zarvo::crypto {

std::expected<Sha256Digest, std::string> sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // OpenSSL reads nothing for an empty input, but still wants a pointer.
  static const std::uint8_t kEmpty = 0;
  if (EVP_Digest(bytes.empty() ? &kEmpty : bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) !=
          1 ||
      size != digest.size()) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::unexpected(std::string(text));
  }
  return digest;
}

}  // namespace zarvo::crypto
