#pragma once
// The reader's error texts. Callers quote them after their own prefix and some
// match on them (a checksum mismatch is told apart by "Invalid checksum"), so
// every failure of this library is built here and nowhere else.
#include <string>
#include <string_view>

namespace zarvo::zip {

// Reading the file failed, or a member's bytes did not check out.
std::string io_error(std::string_view detail);
// The bytes are not a well-formed archive.
std::string invalid_archive(std::string_view detail);
// A well-formed archive uses something this reader does not do.
std::string unsupported_archive(std::string_view detail);

inline constexpr std::string_view kFileNotFound = "specified file not found in archive";
inline constexpr std::string_view kInvalidPassword = "The password provided is incorrect";
// The detail of unsupported_archive for an encrypted member opened without a password.
inline constexpr std::string_view kPasswordRequired = "Password required to decrypt file";
// The detail of unsupported_archive for a member compressed by an unknown method.
inline constexpr std::string_view kMethodNotSupported = "Compression method not supported";
// Held by the io_error of a member whose stored checksum does not match its bytes.
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";
// Held by the io_error of a member whose content goes on past its declared size.
inline constexpr std::string_view kDataPastDeclaredSize = "the member's data runs past its declared size";
// The detail of invalid_archive for a member whose local header is not where
// the central directory says.
inline constexpr std::string_view kInvalidLocalHeader = "invalid local file header";

}  // namespace zarvo::zip
