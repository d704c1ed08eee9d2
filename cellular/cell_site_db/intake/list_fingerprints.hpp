#pragma once
// How a list is known whatever computes it: the SHA-256 of each file it was
// read from, and one SHA-256 over those and the archive members inside
// them. And the copies of the original files kept in the database folder,
// one folder per list under its carrier.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

inline constexpr std::size_t kFingerprintBuffer = std::size_t{1} << 20;

struct FileFingerprint {
  std::string sha256;  // lower-case hex
  std::uint64_t size = 0;
  bool operator==(const FileFingerprint&) const = default;
};
using FingerprintMap = std::map<std::string, FileFingerprint, std::less<>>;

// Streams the file through one buffer, looking at the cancel flag before
// every read: "Canceled." once it is set.
Outcome<FileFingerprint> fingerprint_list_files(const std::string& path, const std::atomic<bool>& cancel);

// Each distinct path once, in byte order, reported under the stage
// "Fingerprinting the originals".
Outcome<FingerprintMap> fingerprint_kept_files(const std::vector<ListFileRef>& files, const std::atomic<bool>& cancel,
                                               const StageReporter& report, StageProgress progress);
// One line per file in the order given: its file's digest, its members
// joined by ">", a line feed.
std::string list_fingerprint(const std::vector<ListFileRef>& files, const FingerprintMap& fingerprints);

// ASCII letters and digits kept, every other run one "-", none at the ends,
// at most 40 characters.
std::string originals_folder_label(std::string_view label);

struct OriginalsCopy {
  std::string folder;  // the database folder
  std::string carrier;
  std::string as_of;
  std::string label;
  std::string fingerprint;
};
// From each path to where its copy lies, relative to the database folder.
// A file already under the copy's name is the copy only when it holds the
// same bytes; otherwise the copy takes the first free "name (n).ext".
Outcome<std::map<std::string, std::string, std::less<>>> copy_list_originals(const OriginalsCopy& list,
                                                                             const FingerprintMap& fingerprints,
                                                                             const StageReporter& report,
                                                                             StageProgress progress);

}  // namespace zarvo::cell_site_db
