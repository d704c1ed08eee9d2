/*
 * Implements the shared steps of a return download: building its folders, deriving names, reading
 * and writing sizes and times, splitting links, hashing files and moving them into place. Apart
 * from UniqueNames, which remembers the names it gave out, the functions keep no state between
 * calls. Text that cannot be read as a size becomes 0, and invalid UTF-8 is replaced, while file
 * operations hand back a message with the path and the system's reason.
 */
#include "providers/apple_warrant_download/helpers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/local_zone.hpp"

namespace zarvo::providers {

// Only puts the paths together and touches no disk; create_return_folders makes the folders.
ReturnFolders ReturnFolders::at(const fs::path& root) {
  return {.root = root,
          .admin = root / "Admin",
          .encrypted = root / "Results - Encrypted",
          .decrypted = root / "Results - Decrypted",
          .working = root / "Working Files",
          .log = root / "Download Log"};
}

std::expected<void, std::string> create_return_folders(const ReturnFolders& folders) {
  // The root needs no entry of its own, as create_directories makes it as the parent of Admin. The
  // loop stops at the first failure and leaves the folders made before it.
  for (const fs::path* folder :
       {&folders.admin, &folders.encrypted, &folders.decrypted, &folders.working, &folders.log}) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // create_directories is content with a file of that name at the end.
    if (!ec && !fs::is_directory(*folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
      return std::unexpected(fmt::format("Could not create {}: {}", folder->string(), desktop::os_error_text(ec)));
  }
  return {};
}

namespace {

// Covers the control characters below U+0020 and from U+007F to U+009F. With both slashes replaced
// too, a name can never turn into more than one path component.
bool replaced_in_safe_name(char32_t c) {
  if (c <= 31 || (c >= 127 && c <= 159)) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return false;
  }
}

// Expects the stem in upper case and without an extension. The digit must be 1 to 9 and the length
// exactly four, so COM0 and COM10 are ordinary names.
bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const auto name : plain)
    if (stem == name) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string UniqueNames::claim(const std::string& name) {
  std::string chosen = name;
  std::string key = text::ascii_lower(chosen);
  // The counter goes after the name as claimed, not after the last attempt: claiming a.txt, A.TXT
  // and a.txt gives "a.txt", "A.TXT (2)" and "a.txt (3)". The numbered name is looked up as well,
  // because it may have been claimed in its own right.
  for (int counter = 2; taken_.contains(key); ++counter) {
    chosen = fmt::format("{} ({})", name, counter);
    key = text::ascii_lower(chosen);
  }
  taken_.insert(std::move(key));
  return chosen;
}

std::string windows_safe_name(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const auto byte = static_cast<unsigned char>(name[pos]);
    // Most names are ASCII; only other characters need decoding.
    const char32_t c = byte < 0x80 ? name[pos++] : text::next_code_point(name, pos);
    if (replaced_in_safe_name(c))
      replaced += '_';
    else if (c < 0x80)
      replaced += static_cast<char>(c);
    else
      text::append_utf8(replaced, c);
  }
  // Trimming comes after the replacement, so white space that is also a control character, such as
  // a tab, has become "_" by now and stays. "a:b?.txt. " is "a_b_.txt. " here, loses its space in
  // the trim and its dot in the loop. `safe` only points into `replaced`, so it is copied on
  // return.
  std::string_view safe = text::trim_unicode_whitespace(replaced);
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.remove_suffix(1);
  if (safe.empty()) return "_";
  // The stem ends at the first dot, not the last, so "lpt1.tar.gz" is checked as LPT1. Only this
  // copy is put in upper case; the answer keeps its letters.
  std::string stem(safe.substr(0, safe.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return is_device_name(stem) ? "_" + std::string(safe) : std::string(safe);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  static constexpr std::array<std::string_view, 4> units = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The unit is settled before rounding, so 1,048,575 bytes stay below 1024 KB and print as
  // "1024.0 KB". TB is the last unit and simply grows: 2^50 bytes are "1024.0 TB".
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  // fmt writes numbers without the process locale, whatever GTK set.
  return fmt::format("{:.1f} {}", value, units[unit]);
}

namespace {

// A decimal number as a whole piece: sign, fraction and exponent allowed,
// read without the process locale. Out of range reads as infinity or zero,
// as the nearest double would be.
std::optional<double> read_decimal(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
    // from_chars takes no '+', and a second sign is no number.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Anything left over makes the whole piece no number, which is why "1.5GB" is refused. This also
  // holds for out-of-range numbers, where `end` still marks the end of the digits.
  if (end != piece.data() + piece.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one the digits before the
    // point and the exponent tell.
    const std::size_t e = piece.find_first_of("eE");
    const std::string_view mantissa = piece.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = piece.substr(e + 1);
      const bool exponent_negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      // An exponent too long to read is far beyond either end.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{})
        exponent = 1'000'000;
      if (exponent_negative) exponent = -exponent;
    }
    const std::string_view whole = mantissa.substr(0, mantissa.find('.'));
    const std::size_t first = whole.find_first_not_of('0');
    const long long whole_digits = first == std::string_view::npos ? 0 : static_cast<long long>(whole.size() - first);
    // from_chars leaves `value` alone when out of range, so it is set here from the rough power of
    // ten: "1e400" has 1 + 400 > 0 and becomes infinity, "1e-400" has 1 - 400 < 0 and becomes
    // zero.
    value = whole_digits + exponent > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::uint64_t parse_size_text(std::string_view text) {
  const auto pieces = text::split_unicode_whitespace(text);
  if (pieces.empty()) return 0;
  std::string number;
  for (const char c : pieces[0])
    if (c != ',') number += c;
  const auto value = read_decimal(number);
  if (!value) return 0;
  double factor = 1;
  // A unit that is not in the list leaves the factor at 1, so "3 bytes" is 3, and pieces after the
  // second are ignored. "1,234.5 MB" is 1234.5 * 1048576 = 1294467072.
  if (pieces.size() > 1) {
    const std::string unit = text::ascii_lower(pieces[1]);
    if (unit == "kb")
      factor = 1024.0;
    else if (unit == "mb")
      factor = 1048576.0;
    else if (unit == "gb")
      factor = 1073741824.0;
    else if (unit == "tb")
      factor = 1099511627776.0;
  }
  const double bytes = *value * factor;
  // Turning a NaN, a negative or a too large double into an integer is undefined, so all three are
  // dealt with before the cast. NaN needs its own test because every comparison with it is false.
  if (std::isnan(bytes) || bytes <= 0) return 0;
  // 2^64 itself is the first double past the largest u64.
  if (bytes >= 18446744073709551616.0) return UINT64_MAX;
  // The cast drops the fraction: "1.9 kb" is 1945.6 and gives 1945.
  return static_cast<std::uint64_t>(bytes);
}

std::string utc_now_text(std::chrono::system_clock::time_point now) {
  // Without the cut to whole seconds, %S would print the fraction as well.
  return date::format("%Y-%m-%dT%H:%M:%SZ", std::chrono::floor<std::chrono::seconds>(now));
}

std::string local_time_text(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const date::time_zone* zone = time::local_time_zone();
  // The offset is written out as fixed text so that the result has the same form with or without a
  // zone.
  if (!zone) return date::format("%Y-%m-%d %H:%M:%S +00:00", seconds);
  return date::format("%Y-%m-%d %H:%M:%S %Ez", date::make_zoned(zone, seconds));
}

LinkParts split_link_key(std::string_view link) {
  const std::size_t hash = link.find('#');
  if (hash == std::string_view::npos) return {std::string(link), std::nullopt};
  const std::string_view key = text::trim_unicode_whitespace(link.substr(hash + 1));
  return {std::string(link.substr(0, hash)), key.empty() ? std::nullopt : std::optional<std::string>(key)};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text, so a "%4" at the end is copied as it is. A "%"
    // that starts no valid pair is copied alone and the next character looked at afresh, which
    // turns "%%41" into "%A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // UTF-8 is checked only once all bytes are there, since one character may be spread over several
  // escapes, as in "%e2%82%ac".
  return text::utf8_lossy(bytes);
}

namespace {

// The named components of a path: no empty piece from a trailing '/', no
// "." inside it.
std::vector<fs::path> path_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    // Iterating a path that ends in '/' gives an empty last part. Left in, it would keep a root
    // written that way from matching the paths below it.
    if (part.empty() || (part == "." && !parts.empty())) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string relative_location(const fs::path& root, const fs::path& path) {
  const auto root_parts = path_components(root);
  const auto parts = path_components(path);
  std::string location;
  // The size test must come first, because std::equal reads as many parts from `path` as the root
  // has. Comparing parts rather than characters keeps "/r/Apple 10/x" from counting as below
  // "/r/Apple 1".
  if (parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
    for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
      if (!location.empty()) location += '/';
      location += parts[i].string();
    }
  } else {
    location = path.string();
  }
  location = text::utf8_lossy(location);
  // Replacing single bytes is fine in UTF-8, where the byte of '/' never occurs inside a longer
  // character.
  for (char& c : location)
    if (c == '/') c = '\\';
  return location;
}

namespace {

bool ends_with_zip(std::string_view name) {
  return name.size() >= 4 && text::ascii_equal_ignoring_case(name.substr(name.size() - 4), ".zip");
}

}  // namespace

std::string strip_zip_extension(std::string_view name) {
  return std::string(ends_with_zip(name) ? name.substr(0, name.size() - 4) : name);
}

std::string decrypted_file_name(std::string_view file_name, std::string_view encryption_type) {
  std::string_view name = file_name;
  // Just these two spellings are dropped, so "x.Gpg" keeps its ending and, for a type other than
  // "GPG", becomes "x.Gpg.zip".
  if (name.ends_with(".gpg") || name.ends_with(".GPG")) name.remove_suffix(4);
  if (encryption_type == "GPG" || ends_with_zip(name)) return std::string(name);
  return std::string(name) + ".zip";
}

std::expected<FileDigest, std::string> file_sha256(const fs::path& path) {
  const auto failed = [&](int error) {
    return std::unexpected(fmt::format("Could not read {}: {}", path.string(), desktop::os_error_text(error)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  std::vector<std::uint8_t> piece(1 << 20);
  FileDigest result;
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    // A signal can interrupt a read before any data arrives; that is no failure, and the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before closing, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
    if (n == 0) break;
    digest.update(std::span(piece.data(), static_cast<std::size_t>(n)));
    result.bytes += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  result.sha256 = crypto::hex_text(digest.finish());
  return result;
}

std::expected<void, std::string> move_into_place(const fs::path& source, const fs::path& destination,
                                                 const Sleeper& sleep) {
  std::error_code ec;
  // Every error is retried, even a missing source, since it may turn up during a wait. The waits
  // grow from 100 ms to 2000 ms and one follows the last try too. The message carries the error of
  // the last try.
  for (int attempt = 1; attempt <= 20; ++attempt) {
    fs::rename(source, destination, ec);
    if (!ec) return {};
    const std::chrono::milliseconds wait(100 * attempt);
    if (sleep)
      sleep(wait);
    else
      std::this_thread::sleep_for(wait);
  }
  return std::unexpected(fmt::format("Could not move {} into place: {}", source.string(), desktop::os_error_text(ec)));
}

}  // namespace zarvo::providers
