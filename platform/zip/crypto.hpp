#pragma once
// The two ways a member can be encrypted with a password: the traditional
// PKWARE stream cipher and WinZip AES (AE-1 and AE-2). Each gives an Input of
// the member's decrypted stored bytes.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/zip/stream.hpp"

namespace zarvo::zip {

// `length` covers the 12-byte encryption header and the data. `check_byte` is
// what the header's last byte must decrypt to (the high byte of the CRC, or of
// the modification time for a member written with a data descriptor).
std::expected<std::unique_ptr<Input>, std::string> traditional_decryption(std::shared_ptr<const ByteSource> source,
                                                                          std::uint64_t offset, std::uint64_t length,
                                                                          std::string_view password,
                                                                          std::uint8_t check_byte);

// `length` covers salt, password verifier, data and the 10-byte authentication
// code; `strength` is 1, 2 or 3 (AES-128, -192, -256). The code is checked by
// finish(), so a tampered member fails only after its content was read.
std::expected<std::unique_ptr<Input>, std::string> aes_decryption(std::shared_ptr<const ByteSource> source,
                                                                  std::uint64_t offset, std::uint64_t length,
                                                                  int strength, std::string_view password);

// Size of the salt, verifier and authentication code around AES data.
std::uint64_t aes_overhead(int strength);

}  // namespace zarvo::zip
