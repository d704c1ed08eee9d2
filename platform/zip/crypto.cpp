/*
 * Decrypts password-protected members as they are read, giving plain bytes chunk by chunk. Both
 * factory functions first read the encryption header, refuse a password that does not match it,
 * and return an Input placed on the data behind it. The inputs pull ciphertext through a
 * RangeInput and decrypt into a buffer of their own, which the next call to next() overwrites. The
 * traditional cipher's keys depend on every earlier plain byte, so the header has to pass through
 * the same object before the data. The AES input instead authenticates the ciphertext on its way
 * and compares the code in finish().
 */
#include "platform/zip/crypto.hpp"

#include <array>
#include <cstring>
#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <vector>
#include <zlib.h>

#include "platform/zip/errors.hpp"

namespace zarvo::zip {
namespace {

constexpr std::uint64_t kTraditionalHeader = 12;
constexpr std::uint64_t kAesVerifier = 2;
constexpr std::uint64_t kAesCode = 10;

// Half the key length: 8, 12 or 16 bytes for strengths 1, 2 and 3.
std::uint64_t salt_size(int strength) { return 4 + 4 * static_cast<std::uint64_t>(strength); }
// 16, 24 or 32 bytes for strengths 1, 2 and 3; strength 3 gives 8 + 24 = 32.
std::size_t key_size(int strength) { return 8 + 8 * static_cast<std::size_t>(strength); }

std::string too_short() { return invalid_archive("encrypted member is shorter than its encryption header"); }

class TraditionalInput final : public Input {
 public:
  // The password is mixed into the keys here, before any byte is decrypted. `offset` points behind
  // the 12-byte header, which the factory function feeds through decrypt() itself.
  TraditionalInput(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t length,
                   std::string_view password)
      : inner_(std::move(source), offset, length), crc_table_(get_crc_table()) {
    for (char c : password) update(static_cast<std::uint8_t>(c));
  }

  // The key stream byte comes from the low 16 bits of the third key, and the keys then move on by
  // the plain byte, not the encrypted one. Bytes must therefore be passed exactly once and in file
  // order. The product stays within 32 bits, since both factors are below 65536.
  std::uint8_t decrypt(std::uint8_t c) {
    const std::uint32_t t = (keys_[2] | 2u) & 0xFFFFu;
    const auto plain = static_cast<std::uint8_t>(c ^ ((t * (t ^ 1u)) >> 8));
    update(plain);
    return plain;
  }

  std::expected<std::span<const std::uint8_t>, std::string> next() override {
    auto chunk = inner_.next();
    if (!chunk) return std::unexpected(chunk.error());
    buffer_.resize(chunk->size());
    for (std::size_t i = 0; i < chunk->size(); ++i) buffer_[i] = decrypt((*chunk)[i]);
    return std::span<const std::uint8_t>(buffer_);
  }

 private:
  std::uint32_t crc_byte(std::uint32_t crc, std::uint8_t b) const {
    return static_cast<std::uint32_t>(crc_table_[(crc ^ b) & 0xFFu]) ^ (crc >> 8);
  }
  // Each key feeds the next: the new low byte of the first goes into the second, and the new high
  // byte of the second into the third. The three lines cannot be reordered. The arithmetic wraps
  // modulo 2^32, as the cipher expects.
  void update(std::uint8_t plain) {
    keys_[0] = crc_byte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 134775813u + 1u;
    keys_[2] = crc_byte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }

  RangeInput inner_;
  const z_crc_t* crc_table_;
  std::array<std::uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
  std::vector<std::uint8_t> buffer_;
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};

// WinZip's AES counter mode: the counter is a 128-bit little-endian number
// starting at 1, which is not the big-endian counter of OpenSSL's CTR mode, so
// the key stream is made by encrypting counter blocks in ECB mode.
class AesInput final : public Input {
 public:
  // `source_` is declared before `inner_`, so its copy is taken before the pointer is moved;
  // finish() needs it to read the stored code.
  AesInput(std::shared_ptr<const ByteSource> source, std::uint64_t data_offset, std::uint64_t data_length,
           std::uint64_t code_offset)
      : source_(source), inner_(std::move(source), data_offset, data_length), code_offset_(code_offset) {}

  // Must return true before next() or finish() is called, as both use the contexts made here.
  bool start(int strength, std::span<const std::uint8_t> key, std::span<const std::uint8_t> mac_key) {
    cipher_.reset(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* kind = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    if (!cipher_ || EVP_EncryptInit_ex(cipher_.get(), kind, nullptr, key.data(), nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(cipher_.get(), 0);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) return false;
    mac_.reset(EVP_MAC_CTX_new(mac));
    // The context holds its own reference to the algorithm, so the fetched one can be released
    // now.
    EVP_MAC_free(mac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    return mac_ && EVP_MAC_init(mac_.get(), mac_key.data(), mac_key.size(), params) == 1;
  }

  // The authentication code covers the encrypted bytes, so each chunk goes into the MAC before it
  // is decrypted. An empty chunk marks the end of the data; the code is not compared until
  // finish().
  std::expected<std::span<const std::uint8_t>, std::string> next() override {
    auto chunk = inner_.next();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return *chunk;
    if (EVP_MAC_update(mac_.get(), chunk->data(), chunk->size()) != 1) return std::unexpected(crypto_failure());
    buffer_.assign(chunk->begin(), chunk->end());
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // Both sides are 0 at first, so the first data byte triggers a refill. Key stream left over
      // from one chunk is kept for the next, which keeps the two in step whatever the chunk sizes
      // are.
      if (stream_used_ == stream_.size()) {
        if (auto r = refill_stream(); !r) return std::unexpected(r.error());
      }
      const std::size_t n = std::min(buffer_.size() - done, stream_.size() - stream_used_);
      for (std::size_t i = 0; i < n; ++i) buffer_[done + i] ^= stream_[stream_used_ + i];
      done += n;
      stream_used_ += n;
    }
    return std::span<const std::uint8_t>(buffer_);
  }

  // A reader may stop before the data is used up, so the remaining ciphertext is run through the
  // MAC without decrypting it. Otherwise the code would cover only part of the member.
  std::expected<void, std::string> finish() override {
    for (;;) {
      auto chunk = inner_.next();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) break;
      if (EVP_MAC_update(mac_.get(), chunk->data(), chunk->size()) != 1) return std::unexpected(crypto_failure());
    }
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    std::size_t digest_size = 0;
    // HMAC-SHA1 gives 20 bytes, of which the archive stores the first 10.
    if (EVP_MAC_final(mac_.get(), digest.data(), &digest_size, digest.size()) != 1 || digest_size < kAesCode) {
      return std::unexpected(crypto_failure());
    }
    std::array<std::uint8_t, kAesCode> stored{};
    if (auto r = source_->read_exact_at(code_offset_, stored); !r) return std::unexpected(r.error());
    if (CRYPTO_memcmp(stored.data(), digest.data(), kAesCode) != 0) {
      return std::unexpected(io_error(fmt::format("{} (the authentication code does not match)", kInvalidChecksum)));
    }
    return {};
  }

 private:
  static std::string crypto_failure() { return io_error("the AES decryption failed"); }

  std::expected<void, std::string> refill_stream() {
    constexpr std::size_t kBlocks = 4096;
    counters_.resize(kBlocks * 16);
    for (std::size_t b = 0; b < kBlocks; ++b) {
      // Counting up before use makes the first block 1, stored as 01 00 00 and so on. After 4096
      // blocks the next refill starts at 4097, stored as 01 10 00.
      ++counter_;
      std::uint64_t value = counter_;
      std::uint8_t* block = counters_.data() + b * 16;
      std::memset(block, 0, 16);
      for (int i = 0; i < 8; ++i, value >>= 8) block[i] = static_cast<std::uint8_t>(value);
    }
    stream_.resize(counters_.size());
    int written = 0;
    if (EVP_EncryptUpdate(cipher_.get(), stream_.data(), &written, counters_.data(),
                          static_cast<int>(counters_.size())) != 1 ||
        static_cast<std::size_t>(written) != counters_.size()) {
      return std::unexpected(crypto_failure());
    }
    stream_used_ = 0;
    return {};
  }

  std::shared_ptr<const ByteSource> source_;
  RangeInput inner_;
  std::uint64_t code_offset_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher_;
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> mac_;
  // Data shorter than 2^68 bytes never carries into the counter's upper half.
  std::uint64_t counter_ = 0;
  std::vector<std::uint8_t> counters_;
  std::vector<std::uint8_t> stream_;
  std::size_t stream_used_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::expected<std::unique_ptr<Input>, std::string> traditional_decryption(std::shared_ptr<const ByteSource> source,
                                                                          std::uint64_t offset, std::uint64_t length,
                                                                          std::string_view password,
                                                                          std::uint8_t check_byte) {
  // Also keeps `length - kTraditionalHeader` below from wrapping around.
  if (length < kTraditionalHeader) return std::unexpected(too_short());
  std::array<std::uint8_t, kTraditionalHeader> header{};
  if (auto r = source->read_exact_at(offset, header); !r) return std::unexpected(r.error());
  auto input = std::make_unique<TraditionalInput>(std::move(source), offset + kTraditionalHeader,
                                                  length - kTraditionalHeader, password);
  std::uint8_t last = 0;
  // Only the last byte is compared, but all 12 must be decrypted to bring the keys to the state
  // the data needs. A match on one byte does not prove the password right.
  for (auto b : header) last = input->decrypt(b);
  if (last != check_byte) return std::unexpected(std::string(kInvalidPassword));
  return input;
}

std::uint64_t aes_overhead(int strength) { return salt_size(strength) + kAesVerifier + kAesCode; }

std::expected<std::unique_ptr<Input>, std::string> aes_decryption(std::shared_ptr<const ByteSource> source,
                                                                  std::uint64_t offset, std::uint64_t length,
                                                                  int strength, std::string_view password) {
  // Checked first, because the sizes below and the fixed arrays hold only for strengths 1 to 3.
  if (strength < 1 || strength > 3) return std::unexpected(unsupported_archive("unknown AES key strength"));
  if (length < aes_overhead(strength)) return std::unexpected(too_short());
  const std::uint64_t salt_length = salt_size(strength);
  std::array<std::uint8_t, 16 + kAesVerifier> head{};
  auto head_span = std::span(head).first(salt_length + kAesVerifier);
  if (auto r = source->read_exact_at(offset, head_span); !r) return std::unexpected(r.error());

  const std::size_t key_length = key_size(strength);
  // Holds the encryption key, the MAC key and the two verifier bytes, in that order: 66 bytes for
  // strength 3, 34 for strength 1.
  std::array<std::uint8_t, 2 * 32 + kAesVerifier> derived{};
  const std::size_t derived_length = 2 * key_length + kAesVerifier;
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), head.data(), static_cast<int>(salt_length),
                        1000, EVP_sha1(), static_cast<int>(derived_length), derived.data()) != 1) {
    return std::unexpected(io_error("the AES key derivation failed"));
  }
  if (std::memcmp(derived.data() + 2 * key_length, head.data() + salt_length, kAesVerifier) != 0) {
    return std::unexpected(std::string(kInvalidPassword));
  }
  // With offset 100, length 128 and strength 3, the data starts at 118, is 100 bytes long, and its
  // code starts at 218.
  const std::uint64_t data_offset = offset + salt_length + kAesVerifier;
  const std::uint64_t data_length = length - aes_overhead(strength);
  auto input = std::make_unique<AesInput>(source, data_offset, data_length, data_offset + data_length);
  if (!input->start(strength, std::span(derived).first(key_length),
                    std::span(derived).subspan(key_length, key_length))) {
    return std::unexpected(io_error("the AES decryption could not start"));
  }
  return input;
}

}  // namespace zarvo::zip
