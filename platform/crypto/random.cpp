#include "platform/crypto/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/crypto/hex.hpp"

namespace zarvo::crypto {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No kernel without getrandom runs this program; a token made of
      // anything weaker must never be handed out.
      throw std::runtime_error("the kernel's random generator is not available");
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string random_hex(std::size_t count) { return hex_text(random_bytes(count)); }

std::string random_uuid_hex() {
  std::vector<std::uint8_t> bytes = random_bytes(16);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return hex_text(bytes);
}

}  // namespace zarvo::crypto
