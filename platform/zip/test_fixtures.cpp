/*
 * Builds ZIP archives and their contents in memory, byte by byte, and gives tests the helpers to
 * run outside tools and drain an EntryReader. Content generators feed the member builders, which
 * produce RawMember values holding the stored bytes and the CRC and size to declare. build_zip
 * then lays those members out as local headers, directory and end records without checking that
 * the fields agree. It also reports where the records landed, so a caller can overwrite fields
 * with the poke functions afterwards. The put functions append and the poke functions overwrite,
 * both in little-endian order.
 */
#include "platform/zip/test_fixtures.hpp"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

extern char** environ;

namespace zarvo::zip::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing X characters in place, so it needs this writable string, and
  // path_ can be taken only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-zip-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; the
  // failure is ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Runs argv[0], looked up through PATH when it has no slash, and waits for it to end; argv must
// hold at least one element. Output goes to a file in a private directory, not a pipe, so the
// child can't block on a full pipe while the parent waits. If the start fails, exit_code keeps its
// default and output says what could not be started.
ToolResult run_tool(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd) {
  TempDir out_dir;
  const auto out_path = out_dir / "output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: descriptor 1 must already point at the output
  // file when 2 is made a copy of it, so both streams land in one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  ToolResult result;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = "could not start " + argv[0];
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto bytes = read_file(out_path);
  result.output.assign(bytes.begin(), bytes.end());
  return result;
}

std::filesystem::path zip_tool_script() {
  const char* root = std::getenv("ZARVO_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" / "zip" / "zip_tool.py";
}

// A file that can't be opened gives empty bytes, not an error.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Repeatable text: the same size and seed give the same bytes, since the mt19937 sequence is fixed
// by the standard. The few repeated words make it compress well.
Bytes text_content(std::size_t size, std::uint32_t seed) {
  static constexpr std::array<std::string_view, 16> kWords = {
      "call ",     "record ", "tower ", "sector ",  "subscriber ", "message ", "2024-05-01 ", "duration ",
      "outgoing ", "cell ",   "site ",  "azimuth ", "incoming ",   "\n",       "imei ",       "location "};
  std::mt19937 rng(seed);
  Bytes out;
  // The last round starts at size - 1 at most and adds up to 11 characters of word and 5 digits,
  // so the overshoot fits in the 16 spare bytes before the final cut.
  out.reserve(size + 16);
  while (out.size() < size) {
    const auto w = kWords[rng() % kWords.size()];
    out.insert(out.end(), w.begin(), w.end());
    if (rng() % 7 == 0) {
      const auto digits = std::to_string(rng() % 100000);
      out.insert(out.end(), digits.begin(), digits.end());
    }
  }
  out.resize(size);
  return out;
}

Bytes random_content(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Reads to the end with request sizes that cycle from 1 byte to 100000, so calls stop at varied
// points in the content. An error drops what was read so far; read_until_error keeps it.
std::expected<Bytes, std::string> read_all(EntryReader& reader) {
  static constexpr std::array<std::size_t, 5> kSizes = {1, 13, 4096, 100000, 777};
  Bytes out;
  // Must be as large as the biggest entry in kSizes, because first() requires the count to be
  // within the span.
  std::vector<std::uint8_t> buffer(100000);
  for (std::size_t i = 0;; ++i) {
    auto n = reader.read(std::span(buffer).first(kSizes[i % kSizes.size()]));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

PartialRead read_until_error(EntryReader& reader) {
  PartialRead result;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) {
      result.error = n.error();
      return result;
    }
    if (*n == 0) return result;
    result.content.insert(result.content.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::uint32_t crc_of(const Bytes& bytes) { return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size())); }

Bytes raw_deflate(const Bytes& content) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and trailer, which is
  // the form a ZIP member stores.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // With room for the worst case, a single deflate call with Z_FINISH can complete the stream;
  // total_out then gives the real length.
  Bytes out(deflateBound(&z, content.size()));
  z.next_in = const_cast<Bytef*>(content.data());
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Compresses the content as several independent frames placed back to back. For content that isn't
// empty, frames must not be 0, as it is the divisor below.
Bytes zstd_frames(const Bytes& content, std::size_t frames) {
  Bytes out;
  const auto append_frame = [&](const std::uint8_t* data, std::size_t n) {
    Bytes frame(ZSTD_compressBound(n));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), data, n, 3));
    out.insert(out.end(), frame.begin(), frame.end());
  };
  // The loop below would write nothing for empty content, so one empty frame is written here.
  if (content.empty()) {
    append_frame(content.data(), 0);
    return out;
  }
  // Rounds up, so frames is an upper limit: 10 bytes in 4 frames give pieces of 3, 3, 3 and 1, but
  // 5 bytes in 4 give only 2, 2 and 1.
  const std::size_t piece = (content.size() + frames - 1) / frames;
  for (std::size_t start = 0; start < content.size(); start += piece) {
    append_frame(content.data() + start, std::min(piece, content.size() - start));
  }
  return out;
}

RawMember stored_member(std::string name, const Bytes& content) {
  RawMember m;
  m.name = std::move(name);
  m.crc = crc_of(content);
  m.size = content.size();
  m.stored = content;
  return m;
}

RawMember deflated_member(std::string name, const Bytes& content) {
  // The CRC and size set here describe the uncompressed content and stay as they are; only the
  // method and stored bytes change.
  RawMember m = stored_member(std::move(name), content);
  m.method = 8;
  m.stored = raw_deflate(content);
  return m;
}

// Builds a WinZip-style AES member. The stored bytes are salt, 2 check bytes, ciphertext and a
// 10-byte authentication code. Method 8 deflates the content before encryption; any other value
// leaves it unchanged but is still recorded in the extra field.
RawMember aes_member(std::string name, const Bytes& content, std::string_view password, int strength,
                     std::uint16_t version, std::uint16_t method) {
  const Bytes inner = method == 8 ? raw_deflate(content) : content;
  // Strengths 1, 2 and 3 give salts of 8, 12 and 16 bytes and keys of 16, 24 and 32.
  const std::size_t salt_length = 4 + 4 * static_cast<std::size_t>(strength);
  const std::size_t key_length = 8 + 8 * static_cast<std::size_t>(strength);
  Bytes salt(salt_length);
  for (std::size_t i = 0; i < salt_length; ++i) salt[i] = static_cast<std::uint8_t>(0x40 + i);
  // Holds the AES key, the HMAC key and 2 password check bytes, in that order. For strength 3
  // these are bytes 0-31, 32-63 and 64-65.
  Bytes derived(2 * key_length + 2);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                    1000, EVP_sha1(), static_cast<int>(derived.size()), derived.data());
  const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, derived.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes encrypted = inner;
  // Counter mode built by hand from ECB, because this format counts little-endian from 1, while
  // OpenSSL's CTR mode increments the counter big-endian. A last partial block uses only as much
  // of the key stream as it needs.
  for (std::size_t block = 0; block * 16 < encrypted.size(); ++block) {
    std::uint8_t counter[16] = {};
    std::uint64_t value = block + 1;
    for (int i = 0; i < 8; ++i, value >>= 8) counter[i] = static_cast<std::uint8_t>(value);
    std::uint8_t stream[16];
    int n = 0;
    EVP_EncryptUpdate(ctx, stream, &n, counter, 16);
    for (std::size_t i = 0; i < 16 && block * 16 + i < encrypted.size(); ++i) encrypted[block * 16 + i] ^= stream[i];
  }
  EVP_CIPHER_CTX_free(ctx);
  std::uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  // The code covers the ciphertext, not the plain content, so it must be computed after the loop;
  // only its first 10 bytes are stored.
  HMAC(EVP_sha1(), derived.data() + key_length, static_cast<int>(key_length), encrypted.data(), encrypted.size(), mac,
       &mac_length);

  RawMember m;
  m.name = std::move(name);
  m.flags = 1;
  m.method = 99;
  m.size = content.size();
  // Version 2 leaves the CRC at zero and relies on the authentication code; other versions carry
  // the CRC of the plain content.
  m.crc = version == 2 ? 0 : crc_of(content);
  m.stored = salt;
  m.stored.insert(m.stored.end(), derived.end() - 2, derived.end());
  m.stored.insert(m.stored.end(), encrypted.begin(), encrypted.end());
  m.stored.insert(m.stored.end(), mac, mac + 10);
  put16(m.central_extra, 0x9901);
  // Length of what follows: version 2, letters 2, strength 1 and method 2. The real method sits
  // here because the header's method field holds 99.
  put16(m.central_extra, 7);
  put16(m.central_extra, version);
  m.central_extra.push_back('A');
  m.central_extra.push_back('E');
  m.central_extra.push_back(static_cast<std::uint8_t>(strength));
  put16(m.central_extra, method);
  return m;
}

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void put64(Bytes& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
// The poke functions never grow the buffer: at() throws when a position is outside it.
void poke16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void poke32(Bytes& b, std::size_t at, std::uint32_t v) {
  poke16(b, at, static_cast<std::uint16_t>(v));
  poke16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void poke64(Bytes& b, std::size_t at, std::uint64_t v) {
  poke32(b, at, static_cast<std::uint32_t>(v));
  poke32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

BuiltZip build_zip(const std::vector<RawMember>& members, const RawZipOptions& options) {
  BuiltZip z;
  Bytes& b = z.bytes;
  b = options.prefix;
  const std::uint64_t base = options.prefix.size();
  std::vector<std::uint64_t> offsets;
  for (const auto& m : members) {
    // Offsets written into the archive count from the end of the prefix, while those in BuiltZip
    // count from the start of the bytes. With a 100-byte prefix, the first member is at 0 in the
    // directory and at 100 in local_offsets.
    offsets.push_back(b.size() - base);
    z.local_offsets.push_back(b.size());
    put32(b, 0x04034B50);
    put16(b, m.zip64 ? 45 : 20);
    put16(b, m.flags);
    put16(b, m.method);
    put16(b, m.dos_time);
    put16(b, m.dos_date);
    put32(b, m.crc);
    put32(b, m.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.stored.size()));
    put32(b, m.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.size));
    put16(b, static_cast<std::uint16_t>(m.name.size()));
    // Two 8-byte sizes plus the 4-byte id and length make 20. central_extra is not written to the
    // local header.
    put16(b, m.zip64 ? 20 : 0);
    b.insert(b.end(), m.name.begin(), m.name.end());
    if (m.zip64) {
      put16(b, 1);
      put16(b, 16);
      // The ZIP64 field puts the content size before the stored size, the reverse of the 32-bit
      // fields above.
      put64(b, m.size);
      put64(b, m.stored.size());
    }
    b.insert(b.end(), m.stored.begin(), m.stored.end());
  }
  const std::uint64_t directory = b.size() - base;
  z.directory_offset = b.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    Bytes extra;
    if (m.zip64) {
      // Unlike the local copy, this one also carries the member's offset, hence 24 bytes. The
      // all-ones values in the 32-bit fields send a reader here.
      put16(extra, 1);
      put16(extra, 24);
      put64(extra, m.size);
      put64(extra, m.stored.size());
      put64(extra, offsets[i]);
    }
    extra.insert(extra.end(), m.central_extra.begin(), m.central_extra.end());
    put32(b, 0x02014B50);
    put16(b, (3u << 8) | 63u);
    put16(b, m.zip64 ? 45 : 20);
    put16(b, m.flags);
    put16(b, m.method);
    put16(b, m.dos_time);
    put16(b, m.dos_date);
    put32(b, m.crc);
    put32(b, m.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.stored.size()));
    put32(b, m.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.size));
    put16(b, static_cast<std::uint16_t>(m.name.size()));
    put16(b, static_cast<std::uint16_t>(extra.size()));
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, m.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offsets[i]));
    b.insert(b.end(), m.name.begin(), m.name.end());
    b.insert(b.end(), extra.begin(), extra.end());
  }
  const std::uint64_t directory_size = b.size() - base - directory;
  // listed_entries changes only the declared count, so an archive can claim more or fewer entries
  // than it holds.
  const std::uint64_t count = options.listed_entries.value_or(members.size());
  if (options.zip64_end) {
    const std::uint64_t record = b.size() - base;
    put32(b, 0x06064B50);
    // Counts the record's bytes after this field: 4 for the two versions, 8 for the disk numbers
    // and 32 for the four 64-bit values.
    put64(b, 44);
    put16(b, 45);
    put16(b, 45);
    put32(b, 0);
    put32(b, 0);
    put64(b, count);
    put64(b, count);
    put64(b, directory_size);
    put64(b, directory);
    put32(b, 0x07064B50);
    put32(b, 0);
    // Points back to the start of the ZIP64 end record, so that position had to be noted before
    // the record was written.
    put64(b, record);
    put32(b, 1);
  }
  z.end_offset = b.size();
  put32(b, 0x06054B50);
  put16(b, 0);
  put16(b, 0);
  // The all-ones values here and below tell a reader to take the real ones from the ZIP64 record.
  // zip64_end is independent of each member's zip64 flag.
  put16(b, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(b, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(b, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
  put32(b, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory));
  put16(b, static_cast<std::uint16_t>(options.comment.size()));
  b.insert(b.end(), options.comment.begin(), options.comment.end());
  return z;
}

}  // namespace zarvo::zip::testing
