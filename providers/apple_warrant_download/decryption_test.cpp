/*
 * Checks password decryption of whole files and of link keys against messages that gpg makes on
 * the spot. Most tests build some plaintext, have a Python fixture encrypt it, pass the result to
 * decrypt_apple_file or decode_link_key, and compare the digest, the error text and what is left
 * on disk. The Decryption fixture gives each of its tests a temporary folder and one output path,
 * and resets the process-wide cancel flag around it. Running the tests needs python3, gpg and
 * ZARVO_SOURCE_DIR in the environment.
 */
#include "providers/apple_warrant_download/decryption.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/crypto/base64.hpp"
#include "platform/zip/test_fixtures.hpp"
#include "providers/apple_warrant_download/openpgp_log.hpp"
#include "providers/apple_warrant_download/progress.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::providers {
namespace {

using zip::testing::Bytes;
using zip::testing::TempDir;

// Compared in full with the returned error, so a change of wording in the decryption has to be
// made here as well.
constexpr std::string_view kWrongPassword =
    "Could not decrypt it: the passphrase does not match, or the file is damaged.";
constexpr std::string_view kIntegrity =
    "The file failed its integrity check: the passphrase does not match, or the file is damaged.";

// The defaults make a binary, zip-compressed AES256 message with modification detection, so a test
// names only what differs. Designated initializers must follow the order of these fields.
struct GpgOptions {
  std::string cipher = "AES256";
  std::string compression = "zip";
  bool armor = false;
  bool integrity = true;
};

// A message made by gpg through the return fixtures' own maker.
Bytes gpg_encrypt(const TempDir& dir, const Bytes& data, const std::string& password, const GpgOptions& options = {}) {
  // Both names are fixed, so a later call in the same folder overwrites them. Earlier messages
  // stay valid because the bytes are returned, not the path.
  const auto plain = dir / "plain.in";
  const auto sealed = dir / "sealed.out";
  zip::testing::write_file(plain, data);
  // With `python3 -c`, sys.argv[0] is "-c", so the first argument after the script is sys.argv[1].
  // The argument list below must keep that order: fixtures folder, input, output, password,
  // cipher, compression, armor, integrity.
  const std::string script =
      "import sys; sys.path.insert(0, sys.argv[1]); import apple_return as a\n"
      "data = open(sys.argv[2], 'rb').read()\n"
      "out = a.gpg_encrypt(data, sys.argv[4], cipher=sys.argv[5], compression=sys.argv[6],"
      " armor=sys.argv[7] == '1', integrity=sys.argv[8] == '1')\n"
      "open(sys.argv[3], 'wb').write(out)\n";
  const auto done =
      zip::testing::run_tool({"python3", "-c", script, std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/fixtures",
                              plain.string(), sealed.string(), password, options.cipher, options.compression,
                              options.armor ? "1" : "0", options.integrity ? "1" : "0"});
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so do not
  // compile in a function that returns one.
  EXPECT_EQ(done.exit_code, 0) << done.output;
  return zip::testing::read_file(sealed);
}

// What `gpg --decrypt` makes of a file, for comparison.
std::string gpg_decrypt_digest(const TempDir& dir, const std::filesystem::path& file, const std::string& password) {
  // A home of its own keeps the user's gpg settings and keyring out of the comparison. gpg warns
  // about a home that others can access, hence the owner-only permissions.
  const auto home = dir / "gpg-home";
  std::filesystem::create_directories(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  const auto plain = dir / "gpg-plain";
  // Loopback mode lets gpg take the passphrase from the command line without opening a prompt, and
  // --yes lets it replace the output of an earlier call.
  const auto done = zip::testing::run_tool({"gpg", "--homedir", home.string(), "--batch", "--quiet", "--pinentry-mode",
                                            "loopback", "--passphrase", password, "--yes", "--output", plain.string(),
                                            "--decrypt", file.string()});
  // gpg may have started an agent for this home; it is stopped here so that it does not outlive
  // the temporary folder.
  zip::testing::run_tool({"gpgconf", "--homedir", home.string(), "--kill", "all"});
  EXPECT_EQ(done.exit_code, 0) << done.output;
  // On failure the error text stands in for the digest, so the caller's comparison fails and shows
  // the reason.
  auto digest = file_sha256(plain);
  return digest ? digest->sha256 : digest.error();
}

class Decryption : public ::testing::Test {
 protected:
  // The flag is global and the cancel test leaves it set. Clearing it on both sides keeps one test
  // from canceling the next.
  void SetUp() override { apple_download_cancel = false; }
  void TearDown() override { apple_download_cancel = false; }

  // With the default name each call replaces the previous file, so a path kept from an earlier
  // call then leads to the newest message.
  std::filesystem::path encrypted(const Bytes& message, const std::string& name = "file.gpg") {
    const auto path = dir / name;
    zip::testing::write_file(path, message);
    return path;
  }
  // The output path is the same for each call, which is what lets expect_nothing_left know where
  // to look. Without a callback an empty std::function is passed on, so the decryption has to
  // accept one.
  std::expected<FileDigest, std::string> decrypt(const std::filesystem::path& from, const std::string& password,
                                                 const std::function<void(std::uint64_t)>& progress = {}) {
    return decrypt_apple_file(from, out, password, progress);
  }
  void expect_nothing_left() {
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
  }

  TempDir dir;
  // Must stay below `dir`: members are initialized in order of declaration, and this one is built
  // from it.
  std::filesystem::path out = dir / "out.csv";
};

TEST_F(Decryption, AgreesWithGpgForEachCipherCompressionAndForm) {
  // Three full 1 MiB pieces and 12,345 bytes more, 3,158,073 in all, so the last piece is a
  // partial one.
  const Bytes data = zip::testing::text_content(3 * (1 << 20) + 12'345, 7);
  std::optional<std::string> first_digest;
  // Armor alternates so that every compression is met armored and binary.
  const std::vector<std::string> compressions = {"zip", "zlib", "bzip2", "none"};
  for (const std::string cipher : {"AES128", "AES256"})
    for (std::size_t c = 0; c < compressions.size(); ++c) {
      const std::string& compression = compressions[c];
      // True for even positions with AES128 and for odd ones with AES256. For example zip (0) is
      // armored under AES128 and binary under AES256, while zlib (1) is the other way round.
      const bool armor = (c % 2 == 0) == (cipher == "AES128");
      SCOPED_TRACE(cipher + " " + compression + (armor ? " armored" : " binary"));
      const auto file = encrypted(
          gpg_encrypt(dir, data, "pass phrase", {.cipher = cipher, .compression = compression, .armor = armor}));
      std::vector<std::uint64_t> reported;
      const auto result = decrypt(file, "pass phrase", [&](std::uint64_t n) { reported.push_back(n); });
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->bytes, data.size());
      EXPECT_EQ(file_sha256(out)->sha256, result->sha256);
      // Fatal, because back() on an empty vector in the next check would be undefined.
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), data.size());
      // Progress may repeat a value but must not go back.
      EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
      EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
      // Every form holds the same data, so one comparison with gpg covers them all.
      if (!first_digest) first_digest = gpg_decrypt_digest(dir, file, "pass phrase");
      EXPECT_EQ(result->sha256, *first_digest);
    }
}

TEST_F(Decryption, EmptyLiteralDataGivesAnEmptyFile) {
  const auto result = decrypt(encrypted(gpg_encrypt(dir, {}, "pw")), "pw");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->bytes, 0u);
  EXPECT_EQ(result->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Empty data still has to produce a file: file_size throws if there is none.
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

TEST_F(Decryption, RefusesWhatItCannotTrustAndLeavesNoFile) {
  const Bytes data = zip::testing::text_content(2 * (1 << 20), 3);
  auto altered_end = gpg_encrypt(dir, data, "pw", {.compression = "none"});
  // A message with modification detection ends in an encrypted 20-byte hash. The third byte from
  // the end lies in that hash, so the data itself decrypts unchanged and only the comparison can
  // reveal the change.
  altered_end[altered_end.size() - 3] ^= 0x01;
  auto altered_compressed = gpg_encrypt(dir, data, "pw");
  // This hits the compressed data halfway through, where decompression may already fail before the
  // hash is reached. The caller must still get the integrity text, not one about compression.
  altered_compressed[altered_compressed.size() / 2] ^= 0x40;
  const struct {
    std::string what;
    Bytes message;
    std::string password;
    std::string error;
  } cases[] = {
      {"last bytes altered", altered_end, "pw", std::string(kIntegrity)},
      {"compressed data altered", altered_compressed, "pw", std::string(kIntegrity)},
      {"no modification detection", gpg_encrypt(dir, data, "pw", {.cipher = "AES128", .integrity = false}), "pw",
       std::string(kIntegrity)},
      {"wrong passphrase", gpg_encrypt(dir, data, "pw"), "not it", std::string(kWrongPassword)},
      {"wrong passphrase, armored", gpg_encrypt(dir, data, "pw", {.armor = true}), "not it",
       std::string(kWrongPassword)},
  };
  // The row without modification detection uses the right password: a message that cannot prove
  // itself unaltered is refused all the same. A wrong password has its own text, whether the
  // message is armored or not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale working file from a crash is emptied, then removed with the failure.
    zip::testing::write_file(dir / "out.csv.part", zip::testing::to_bytes("stale"));
    const auto result = decrypt(encrypted(c.message), c.password);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    expect_nothing_left();
  }
}

// What reaches standard error's file while `write` runs, standard error sent to a file of its own meanwhile.
std::string standard_error_of(const TempDir& dir, const std::function<void()>& write) {
  // Works on the descriptor and not on the stdio stream, so it catches whatever writes to
  // descriptor 2. The duplicate in `saved` is the only way back to the real standard error, and
  // the file is read after that has been restored.
  const auto file = dir / "stderr.txt";
  const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(into, STDERR_FILENO);
  write();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(into);
  const Bytes bytes = zip::testing::read_file(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(Decryption, TheLibrarysOwnLogLinesGoToTheErrorLogAndNothingElseDoes) {
  route_openpgp_log_lines();
  // Left uncompressed with one bit of the trailing hash flipped, so decryption gets to the hash
  // check and the library writes the log line that is searched for below.
  auto altered = gpg_encrypt(dir, zip::testing::text_content(1 << 16, 5), "pw", {.compression = "none"});
  altered[altered.size() - 3] ^= 0x01;
  const auto file = encrypted(altered);
  const auto errors_log = shell::logs_dir() / "errors.log";
  std::error_code none;
  // The log is shared with earlier runs. Only bytes past this size are searched, so an old line
  // cannot satisfy the checks; a log that does not exist yet counts as size 0.
  const auto logged_before = std::filesystem::exists(errors_log) ? std::filesystem::file_size(errors_log, none) : 0;
  const std::string written = standard_error_of(dir, [&] {
    std::fprintf(stderr, "The program's own words\n");
    EXPECT_EQ(decrypt(file, "pw").error(), kIntegrity);
    // Pieces of a line, one of ours that opens with a bracket, and one without its end yet.
    std::fprintf(stderr, "[%s", "not the library's] a note of ours\n");
    // "12x" is not a line number, so this line must pass through. The call also ends one line and
    // starts another, which the next call continues without a line break.
    std::fprintf(stderr, "[x() file.cpp:12x] almost\nlast, ");
    std::fprintf(stderr, "unended");
  });
  // The library's line was written between the first two of these and must be absent, while text
  // without a final line break must have arrived too.
  EXPECT_EQ(written,
            "The program's own words\n[not the library's] a note of ours\n[x() file.cpp:12x] almost\n"
            "last, unended");
  const Bytes log_bytes = zip::testing::read_file(errors_log);
  const std::string log(log_bytes.begin() + static_cast<std::ptrdiff_t>(logged_before), log_bytes.end());
  EXPECT_NE(log.find("mdc hash check failed"), std::string::npos) << log;
  EXPECT_NE(log.find("\"source\":\"openpgp\""), std::string::npos) << log;
}

TEST(OpenPgpLogLine, IsTheLibrarysFormOnly) {
  // Accepted is a bracket holding a name with "()", one blank, a file without blanks, a colon and
  // digits only. Colons inside the name, as in "pgp::parse()", do no harm. Each refused row breaks
  // one part of that form, so that the program's own bracketed lines stay on standard error.
  const struct {
    std::string_view line;
    bool library;
  } cases[] = {
      {"[encrypted_src_read_cfb() ./src/librepgp/stream-parse.cpp:693] mdc hash check failed", true},
      {"[rnp_op_verify_execute() src/lib/rnp.cpp:3412] failed", true},
      {"[pgp::parse() a.cpp:1] namespaced", true},
      {"[1700000000] a log line's time", false},
      {"[x() file.cpp] no line number", false},
      {"[x() file.cpp:12x] not a number", false},
      {"[() file.cpp:12] no name", false},
      {"[x() my file.cpp:12] a blank in the file", false},
      {"x() file.cpp:12] no bracket", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openpgp_log_line(c.line), c.library) << c.line;
}

TEST_F(Decryption, NamesFilesThatAreNotEncryptedMessages) {
  const struct {
    std::string what;
    Bytes content;
  } cases[] = {
      {"an HTML error page", zip::testing::to_bytes("<!DOCTYPE html><html><body>Link expired</body></html>")},
      {"an empty file", {}},
      {"an armor header with nothing after it", zip::testing::to_bytes("-----BEGIN PGP MESSAGE-----\n\n")},
      {"a packet tag and garbage", Bytes{0x8c, 0xff, 0x00, 0x13, 0x37}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = decrypt(encrypted(c.content), "pw");
    ASSERT_FALSE(result);
    // Only the frame of the message is fixed; the reason between the parentheses may differ from
    // case to case.
    EXPECT_TRUE(result.error().starts_with("This is not an encrypted Apple file (")) << result.error();
    EXPECT_TRUE(result.error().ends_with(").")) << result.error();
    expect_nothing_left();
  }
  // A file that cannot be opened gets a different error, one that names the path, so it is not
  // mistaken for a file of the wrong kind.
  const auto missing = decrypt(dir / "no-such.gpg", "pw");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not read " + (dir / "no-such.gpg").string() + ": "));
}

TEST_F(Decryption, CancelStopsWithinAPieceAndRemovesTheWorkingFile) {
  const auto file = encrypted(gpg_encrypt(dir, zip::testing::random_content(5 * (1 << 20), 9), "pw"));
  std::uint64_t last = 0;
  // The first report of 1,048,576 bytes or more sets the flag. Of the 5 MiB no further piece may
  // be reported after that, so `last` must end at 1 MiB or less.
  const auto result = decrypt(file, "pw", [&](std::uint64_t n) {
    last = n;
    if (n >= (1 << 20)) apple_download_cancel = true;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Canceled.");
  EXPECT_LE(last, 1u << 20);
  expect_nothing_left();
}

TEST_F(Decryption, WritesNothingThroughALinkAtTheWorkingFile) {
  zip::testing::write_file(dir / "victim", zip::testing::to_bytes("keep"));
  // Following the link would empty or overwrite the file it leads to. Unlike a stale regular
  // working file, which is reused, a link there must make the decryption fail.
  std::filesystem::create_symlink(dir / "victim", dir / "out.csv.part");
  const auto result = decrypt(encrypted(gpg_encrypt(dir, zip::testing::to_bytes("x"), "pw")), "pw");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not write " + (dir / "out.csv.part").string() + ": "));
  EXPECT_EQ(zip::testing::read_file(dir / "victim"), zip::testing::to_bytes("keep"));
}

std::string base64(const Bytes& bytes) { return crypto::base64_encode(bytes.data(), bytes.size()); }

TEST(LinkKey, DecodesEveryFormALinkCarries) {
  TempDir dir;
  // The expected password keeps the two blanks at the end and loses only the line break, since
  // blanks may belong to a password.
  const Bytes plain = zip::testing::to_bytes("s3cret+/ key  \r\n");
  const std::string binary = base64(gpg_encrypt(dir, plain, "pass"));
  const std::string armored = base64(gpg_encrypt(dir, plain, "pass", {.armor = true}));
  // A message whose base64 needs padding and uses both '+' and '/'.
  std::string padded = binary;
  // Adds one more 'x' to the plaintext each round until the base64 has padding and at least one of
  // '+' and '/'. The limit of 40 fails the test instead of letting it loop on.
  for (int extra = 0; padded.find('=') == std::string::npos || padded.find_first_of("+/") == std::string::npos;) {
    padded = base64(
        gpg_encrypt(dir, zip::testing::to_bytes(std::string("s3cret+/ key  ") + std::string(++extra, 'x')), "pass"));
    ASSERT_LT(extra, 40);
  }
  std::string url_safe = padded;
  // Swaps in the two characters of the URL-safe base64 alphabet; the '=' padding stays.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string percent = padded;
  // Ends because "%3D" itself holds no '='.
  for (std::size_t at; (at = percent.find('=')) != std::string::npos;) percent.replace(at, 1, "%3D");
  std::string spaced;
  // Position 0 fails the first condition and gets "%20", as do 17 and 34; position 60 gets a line
  // break and a blank. Where both multiples meet, as at 1020, the line break wins.
  for (std::size_t i = 0; i < binary.size(); ++i)
    spaced += (i % 60 == 0 && i ? "\r\n " : i % 17 == 0 ? "%20" : "") + std::string(1, binary[i]);

  for (const auto& [what, key] :
       std::vector<std::pair<std::string, std::string>>{{"binary", binary},
                                                        {"armored", armored},
                                                        {"spaces, breaks and %20", spaced},
                                                        {"\u00a0 around", "\u00a0" + binary + "\u2003"}}) {
    SCOPED_TRACE(what);
    const auto password = decode_link_key(key, "pass");
    ASSERT_TRUE(password) << password.error();
    EXPECT_EQ(*password, "s3cret+/ key  ");
  }
  // How many 'x' the loop added is not known here, so this result is the reference for the other
  // spellings of the same key.
  const auto plain_padded = decode_link_key(padded, "pass");
  ASSERT_TRUE(plain_padded) << plain_padded.error();
  // The third spelling is cut at the first '=', so a key without its padding must decode too.
  for (const auto& key : {url_safe, percent, padded.substr(0, padded.find('='))}) {
    const auto password = decode_link_key(key, "pass");
    ASSERT_TRUE(password) << key << ": " << password.error();
    EXPECT_EQ(*password, *plain_padded);
  }
}

TEST(LinkKey, FailuresKeepTheirRows) {
  TempDir dir;
  const std::string good = base64(gpg_encrypt(dir, zip::testing::to_bytes("pw"), "pass"));
  auto altered = gpg_encrypt(dir, zip::testing::to_bytes("password of the file"), "pass", {.compression = "none"});
  altered[altered.size() - 2] ^= 0x10;
  // The rows follow the stages a key passes: base64, decryption, integrity, then text. Base64 that
  // holds no message shares its error with a wrong passphrase. The last row decrypts correctly,
  // but the byte 0xff cannot occur in UTF-8.
  const struct {
    std::string what;
    std::string key;
    std::string passphrase;
    std::string error;
  } cases[] = {
      {"not base64", "not*base64!", "pass", "The key in this file's link could not be read."},
      // "QQ==" is the canonical spelling of one byte; "QR==" sets a bit the byte does not have.
      {"stray low bits in the last symbol", "QR==", "pass", "The key in this file's link could not be read."},
      {"wrong passphrase", good, "not the passphrase",
       "The key in this file's link could not be decrypted with the passphrase."},
      {"base64 of no message", base64(zip::testing::to_bytes("<html>gone</html>")), "pass",
       "The key in this file's link could not be decrypted with the passphrase."},
      {"altered message", base64(altered), "pass", "The key in this file's link failed its integrity check."},
      {"no modification detection",
       base64(gpg_encrypt(dir, zip::testing::to_bytes("pw"), "pass", {.integrity = false})), "pass",
       "The key in this file's link failed its integrity check."},
      {"plaintext not UTF-8", base64(gpg_encrypt(dir, Bytes{0xff, 0xfe, 0x41}, "pass")), "pass",
       "The key in this file's link is not text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto password = decode_link_key(c.key, c.passphrase);
    ASSERT_FALSE(password);
    EXPECT_EQ(password.error(), c.error);
  }
}

}  // namespace
}  // namespace zarvo::providers
