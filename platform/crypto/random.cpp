#include "platform/crypto/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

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

std::string random_hex(std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::uint8_t byte : random_bytes(count)) out += fmt::format("{:02x}", byte);
  return out;
}

}  // namespace zarvo::crypto
