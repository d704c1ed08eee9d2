#pragma once
// Apple's password-encrypted OpenPGP files: the password a link's key part
// carries, and the decryption of one downloaded file. Symmetric messages
// only; no keyring is ever read. Neither the key, the passphrase nor the
// password appears in any text these routines give.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "providers/apple_warrant_download/helpers.hpp"

namespace zarvo::providers {

// The password of one file from the key part of its link (base64 of a
// message encrypted with the passphrase, possibly percent-encoded and broken
// by white space).
std::expected<std::string, std::string> decode_link_key(std::string_view key, std::string_view passphrase);

// Decrypts `encrypted` to `decrypted` through "{decrypted}.part", which is
// removed on every failure, so the decrypted file exists only once the whole
// message was read and its integrity checked. `progress` gets the bytes
// written so far; `apple_download_cancel` is read once per 1 MiB piece.
std::expected<FileDigest, std::string> decrypt_apple_file(const fs::path& encrypted, const fs::path& decrypted,
                                                          std::string_view password,
                                                          const std::function<void(std::uint64_t)>& progress);

}  // namespace zarvo::providers
