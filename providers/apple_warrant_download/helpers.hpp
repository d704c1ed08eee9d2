#pragma once
// The small operations every step of an Apple warrant-return download shares:
// the return's folder layout, names that Windows accepts (the returns go on to
// investigators on Windows), size and time texts, the link's key part, report
// locations, derived file names, digests of files and the rename that retries.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zarvo::providers {

namespace fs = std::filesystem;

// The layout of one return under the chosen destination.
struct ReturnFolders {
  fs::path root;
  fs::path admin;      // the production file, its unpacked contents, the request record
  fs::path encrypted;  // the listed files as downloaded
  fs::path decrypted;
  fs::path working;  // what the listed files unpack to
  fs::path log;      // the download log and the reports

  static ReturnFolders at(const fs::path& root);
};

// Makes every folder of the layout (a folder already there is used as it is);
// "Could not create {}: {}" at the first that cannot be made.
std::expected<void, std::string> create_return_folders(const ReturnFolders& folders);

// Names made unique in the order they are claimed, letter case aside as
// Windows sees it: a name already given gets " (2)", " (3)", ... after the
// whole of it, the first free one.
class UniqueNames {
 public:
  std::string claim(const std::string& name);

 private:
  std::unordered_set<std::string> taken_;  // lower-cased
};

// A name Windows accepts for a file or folder: control characters and
// "*/:<>?\| replaced by "_", white space trimmed, trailing dots and spaces
// dropped, "_" for nothing left, and device names (CON, LPT1.txt, ...) behind
// a "_". No length limit.
std::string windows_safe_name(std::string_view name);

// "{} bytes" below 1,024, else one decimal and KB, MB, GB or TB.
std::string size_text(std::uint64_t bytes);

// The byte count of a size text such as "1,234.5 MB": a number (commas
// ignored) and an optional unit (KB to TB, powers of 1,024) apart from it by
// white space. 0 for no number; saturated at the largest u64.
std::uint64_t parse_size_text(std::string_view text);

// The time in UTC as YYYY-MM-DDTHH:MM:SSZ.
std::string utc_now_text(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The local time with its offset, "2026-12-14 19:40:05 +01:00", in the zone
// of time::local_time_zone() (UTC when there is none).
std::string local_time_text(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A link split at its first '#': the address (untrimmed) and the key part
// after it, trimmed, absent when empty. Only the address may be shown,
// logged or recorded.
struct LinkParts {
  std::string address;
  std::optional<std::string> key;
};
LinkParts split_link_key(std::string_view link);

// Every "%XX" (two hex digits) as its byte, anything else kept, then read as
// UTF-8 with invalid sequences as U+FFFD.
std::string percent_decode(std::string_view text);

// The part of `path` below `root` (whole components), else all of `path`, as
// the reports write it: every '/' as '\', bytes that are not UTF-8 as U+FFFD.
std::string relative_location(const fs::path& root, const fs::path& path);

// The name without a final ".zip" in any case.
std::string strip_zip_extension(std::string_view name);

// The name a downloaded file decrypts to: a final ".gpg" or ".GPG" dropped,
// and for every type but "GPG" a ".zip" added unless it ends in one already.
std::string decrypted_file_name(std::string_view file_name, std::string_view encryption_type);

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal
};
// Read in 1 MiB pieces; "Could not read {}: {}" on failure.
std::expected<FileDigest, std::string> file_sha256(const fs::path& path);

// Renames `source` over `destination`, up to 20 tries; after the n-th failed
// try it waits n × 100 ms (so about 21 s in all before it gives up with
// "Could not move {} into place: {}"). Tests pass their own `sleep`.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
std::expected<void, std::string> move_into_place(const fs::path& source, const fs::path& destination,
                                                 const Sleeper& sleep = {});

}  // namespace zarvo::providers
