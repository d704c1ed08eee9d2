#include "providers/apple_warrant_download/decryption.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include "platform/crypto/base64.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {

namespace {

constexpr std::size_t kPiece = 1 << 20;
constexpr std::string_view kArmorHead = "-----BEGIN PGP";
// A key part is a password of a few dozen characters; anything far larger
// is not one, and the bound keeps a compressed bomb from filling memory.
constexpr std::size_t kLargestKeyPlaintext = 1 << 20;

constexpr std::string_view kWrongPassword =
    "Could not decrypt it: the passphrase does not match, or the file is damaged.";
constexpr std::string_view kIntegrityFailed =
    "The file failed its integrity check: the passphrase does not match, or the file is damaged.";

// The password offered to the library. It is given once: asking again only
// repeats the slow key derivation with the same wrong password.
struct PasswordSource {
  std::string_view password;
  int asked = 0;
};

bool give_password(rnp_ffi_t, void* context, rnp_key_handle_t, const char*, char buf[], size_t buf_len) {
  auto& source = *static_cast<PasswordSource*>(context);
  if (source.asked++ > 0 || source.password.size() + 1 > buf_len) return false;
  std::memcpy(buf, source.password.data(), source.password.size());
  buf[source.password.size()] = '\0';
  return true;
}

template <typename T, rnp_result_t (*Destroy)(T)>
struct Handle {
  T value = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value) Destroy(value);
  }
};
using Ffi = Handle<rnp_ffi_t, rnp_ffi_destroy>;
using Input = Handle<rnp_input_t, rnp_input_destroy>;
using Output = Handle<rnp_output_t, rnp_output_destroy>;
using Verify = Handle<rnp_op_verify_t, rnp_op_verify_destroy>;

// How one decryption by the library ended, in the terms the callers' texts
// are chosen by.
enum class Outcome {
  done,
  not_openpgp,     // no OpenPGP message
  not_encrypted,   // a message, but not one encrypted with a password
  wrong_password,  // the password does not open it
  integrity,       // the modification check failed, or the message has none
  other,
};

struct Decryption {
  Outcome outcome = Outcome::done;
  rnp_result_t code = RNP_SUCCESS;
};

// Our own words for the library's codes; its wording is not part of any text.
std::string code_text(rnp_result_t code) {
  switch (code) {
    case RNP_ERROR_BAD_FORMAT:
    case RNP_ERROR_UNKNOWN_TAG:
    case RNP_ERROR_PACKET_NOT_CONSUMED: return "its OpenPGP packets are not well formed";
    case RNP_ERROR_NOT_SUPPORTED:
    case RNP_ERROR_NOT_IMPLEMENTED: return "it uses an OpenPGP feature that cannot be read here";
    case RNP_ERROR_NOT_ENOUGH_DATA:
    case RNP_ERROR_EOF: return "it ends before its OpenPGP message does";
    case RNP_ERROR_READ:
    case RNP_ERROR_ACCESS: return "it could not be read";
    case RNP_ERROR_OUT_OF_MEMORY: return "there was not enough memory";
    default: return fmt::format("OpenPGP error {:#x}", code);
  }
}

Decryption run(rnp_input_t input, rnp_output_t output, std::string_view password) {
  Ffi ffi;
  if (const auto code = rnp_ffi_create(&ffi.value, "GPG", "GPG"); code != RNP_SUCCESS) return {Outcome::other, code};
  PasswordSource source{.password = password};
  rnp_ffi_set_pass_provider(ffi.value, give_password, &source);
  Verify op;
  auto code = rnp_op_verify_create(&op.value, ffi.value, input, output);
  if (code == RNP_SUCCESS) code = rnp_op_verify_execute(op.value);
  char* mode = nullptr;
  bool valid = false;
  if (op.value) rnp_op_verify_get_protection_info(op.value, &mode, nullptr, &valid);
  const std::string protection = mode ? mode : "none";
  rnp_buffer_destroy(mode);
  switch (code) {
    case RNP_SUCCESS:
      // A message that was never encrypted is not one of Apple's files; one
      // without modification detection could have been changed unnoticed.
      if (protection == "none") return {Outcome::not_encrypted, code};
      return {valid ? Outcome::done : Outcome::integrity, code};
    case RNP_ERROR_BAD_PASSWORD:
    case RNP_ERROR_DECRYPT_FAILED:
    case RNP_ERROR_NO_SUITABLE_KEY:
    case RNP_ERROR_KEY_NOT_FOUND: return {source.asked ? Outcome::wrong_password : Outcome::not_encrypted, code};
    default: break;
  }
  if (!source.asked) return {Outcome::not_openpgp, code};
  // The password opened the message and the data then broke off. The library
  // checks the modification code only at the end, so a change anywhere in
  // protected data (even one that upsets the decompression first) reads as
  // a protected message that did not check out.
  if (protection != "none" && protection != "cfb") return {Outcome::integrity, code};
  return {Outcome::other, code};
}

std::string without_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (!text::is_unicode_whitespace(text::next_code_point(text, pos))) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_key_base64(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::string padded = text;
  padded.append((4 - padded.size() % 4) % 4, '=');
  // The standard alphabet, padded canonically or not; the strict decoder
  // also refuses a last symbol with stray low bits.
  if (auto bytes = crypto::base64_decode(padded)) return std::move(*bytes);
  if (text.find_first_of("+/") != std::string::npos) return std::nullopt;
  for (char& c : padded) c = c == '-' ? '+' : c == '_' ? '/' : c;
  if (auto bytes = crypto::base64_decode(padded)) return std::move(*bytes);
  return std::nullopt;
}

// The output of a file's decryption: the working file behind a 1 MiB
// buffer, hashed and counted as it is written.
struct Sink {
  int fd = -1;
  std::vector<std::uint8_t> buffer;
  std::uint64_t count = 0;
  crypto::Digest digest{crypto::DigestAlgorithm::sha256};
  const std::function<void(std::uint64_t)>* progress = nullptr;
  int write_error = 0;
  bool canceled = false;

  bool flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        write_error = errno;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
    return true;
  }
};

bool write_piece(void* context, const void* data, size_t size) {
  auto& sink = *static_cast<Sink*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const std::size_t take = std::min(size, kPiece - sink.buffer.size());
    sink.buffer.insert(sink.buffer.end(), bytes, bytes + take);
    sink.digest.update(std::span(bytes, take));
    sink.count += take;
    bytes += take;
    size -= take;
    if (sink.buffer.size() == kPiece) {
      if (!sink.flush()) return false;
      if (*sink.progress) (*sink.progress)(sink.count);
      if (apple_download_cancel.load()) {
        sink.canceled = true;
        return false;
      }
    }
  }
  return true;
}

struct Source {
  int fd = -1;
  int read_error = 0;
};

bool read_piece(void* context, void* buf, size_t size, size_t* read) {
  auto& source = *static_cast<Source*>(context);
  for (;;) {
    const ssize_t n = ::read(source.fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      source.read_error = errno;
      return false;
    }
    *read = static_cast<std::size_t>(n);
    return true;
  }
}

// The armor test: an armor header line opens with these 14 bytes.
bool looks_armored(std::string_view head) { return head.starts_with(kArmorHead); }

}  // namespace

std::expected<std::string, std::string> decode_link_key(std::string_view key, std::string_view passphrase) {
  // White space goes before and after percent-decoding: links are handed
  // over in their standard form, where a space is "%20".
  const auto message = decode_key_base64(without_whitespace(percent_decode(without_whitespace(key))));
  if (!message) return std::unexpected("The key in this file's link could not be read.");
  Input input;
  Output output;
  if (rnp_input_from_memory(&input.value, message->data(), message->size(), false) != RNP_SUCCESS ||
      rnp_output_to_memory(&output.value, kLargestKeyPlaintext) != RNP_SUCCESS)
    return std::unexpected("The key in this file's link could not be decrypted with the passphrase.");
  const auto decryption = run(input.value, output.value, passphrase);
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  rnp_output_memory_get_buf(output.value, &data, &size, false);
  // The library's own copy of the plaintext is wiped before it is freed.
  struct Wipe {
    std::uint8_t* data;
    std::size_t size;
    ~Wipe() {
      if (data) OPENSSL_cleanse(data, size);
    }
  } wipe{data, size};
  switch (decryption.outcome) {
    case Outcome::done: break;
    case Outcome::integrity:
    case Outcome::other: return std::unexpected("The key in this file's link failed its integrity check.");
    default: return std::unexpected("The key in this file's link could not be decrypted with the passphrase.");
  }
  std::string password(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(password)) {
    OPENSSL_cleanse(password.data(), password.size());
    return std::unexpected("The key in this file's link is not text.");
  }
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  return password;
}

std::expected<FileDigest, std::string> decrypt_apple_file(const fs::path& encrypted, const fs::path& decrypted,
                                                          std::string_view password,
                                                          const std::function<void(std::uint64_t)>& progress) {
  Source source{.fd = ::open(encrypted.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0)
    return std::unexpected(fmt::format("Could not read {}: {}", encrypted.string(), desktop::os_error_text(errno)));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_source{source.fd};

  std::array<char, kArmorHead.size()> head{};
  const ssize_t head_size = ::pread(source.fd, head.data(), head.size(), 0);
  if (head_size < 0)
    return std::unexpected(fmt::format("This is not an encrypted Apple file ({}).", desktop::os_error_text(errno)));
  const std::string_view opening(head.data(), static_cast<std::size_t>(head_size));
  // Every binary OpenPGP packet opens with a tag byte whose top bit is set.
  if (!looks_armored(opening) && (opening.empty() || (static_cast<unsigned char>(opening[0]) & 0x80) == 0))
    return std::unexpected(opening.empty() ? std::string("This is not an encrypted Apple file (it is empty).")
                                           : std::string("This is not an encrypted Apple file (it holds neither "
                                                         "an OpenPGP armor header nor an OpenPGP packet)."));

  fs::path working = decrypted;
  working += ".part";
  Sink sink;
  sink.progress = &progress;
  sink.buffer.reserve(kPiece);
  sink.fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (sink.fd < 0)
    return std::unexpected(fmt::format("Could not write {}: {}", working.string(), desktop::os_error_text(errno)));
  const auto fail = [&](std::string text) -> std::expected<FileDigest, std::string> {
    if (sink.fd >= 0) ::close(sink.fd);
    std::error_code ignored;
    fs::remove(working, ignored);
    return std::unexpected(std::move(text));
  };
  const auto write_failed = [&] {
    return fail(fmt::format("Could not write {}: {}", working.string(), desktop::os_error_text(sink.write_error)));
  };

  if (apple_download_cancel.load()) return fail(std::string(kCanceledText));
  Input input;
  Output output;
  if (rnp_input_from_callback(&input.value, read_piece, nullptr, &source) != RNP_SUCCESS ||
      rnp_output_to_callback(&output.value, write_piece, nullptr, &sink) != RNP_SUCCESS)
    return fail("Could not decrypt it: the OpenPGP library could not be set up");
  const auto decryption = run(input.value, output.value, password);
  if (sink.canceled) return fail(std::string(kCanceledText));
  if (sink.write_error) return write_failed();
  if (source.read_error && decryption.outcome != Outcome::done)
    return fail(
        decryption.outcome == Outcome::not_openpgp
            ? fmt::format("This is not an encrypted Apple file ({}).", desktop::os_error_text(source.read_error))
            : fmt::format("Could not decrypt it: {}", desktop::os_error_text(source.read_error)));
  switch (decryption.outcome) {
    case Outcome::done: break;
    case Outcome::not_openpgp:
      return fail(fmt::format("This is not an encrypted Apple file ({}).", code_text(decryption.code)));
    case Outcome::not_encrypted:
      return fail("This is not an encrypted Apple file (its OpenPGP message is not encrypted with a password).");
    case Outcome::wrong_password: return fail(std::string(kWrongPassword));
    case Outcome::integrity: return fail(std::string(kIntegrityFailed));
    case Outcome::other: return fail(fmt::format("Could not decrypt it: {}", code_text(decryption.code)));
  }
  if (!sink.flush()) return write_failed();
  if (progress) progress(sink.count);
  if (::close(sink.fd) != 0) {
    sink.write_error = errno;
    sink.fd = -1;
    return write_failed();
  }
  sink.fd = -1;
  FileDigest result{.bytes = sink.count, .sha256 = crypto::hex_text(sink.digest.finish())};
  if (auto moved = move_into_place(working, decrypted); !moved) return std::unexpected(moved.error());
  return result;
}

}  // namespace zarvo::providers
