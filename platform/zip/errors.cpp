/*
 * Puts one of three fixed prefixes before the caller's detail, which passes through unchanged: "x"
 * becomes "i/o error: x".
 */
#include "platform/zip/errors.hpp"

#include <fmt/format.h>

namespace zarvo::zip {

std::string io_error(std::string_view detail) { return fmt::format("i/o error: {}", detail); }

std::string invalid_archive(std::string_view detail) { return fmt::format("invalid Zip archive: {}", detail); }

std::string unsupported_archive(std::string_view detail) { return fmt::format("unsupported Zip archive: {}", detail); }

}  // namespace zarvo::zip
