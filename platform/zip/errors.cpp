#include "platform/zip/errors.hpp"

#include <cstring>
#include <fmt/format.h>

namespace zarvo::zip {

std::string io_error(std::string_view detail) { return fmt::format("i/o error: {}", detail); }

std::string invalid_archive(std::string_view detail) { return fmt::format("invalid Zip archive: {}", detail); }

std::string unsupported_archive(std::string_view detail) {
  return fmt::format("unsupported Zip archive: {}", detail);
}

std::string system_error_text(int err) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, err);
}

}  // namespace zarvo::zip
