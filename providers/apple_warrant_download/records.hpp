#pragma once
// The records that carry one file of an Apple return from Apple's list
// through the download into the reports and the result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::providers {

// What a download is given: the link and passphrase from Apple's two e-mails
// and the folder the return's own folder is made in.
struct DownloadRequest {
  std::string link;  // as pasted; may carry a key part after '#'
  std::string passphrase;
  std::string destination;
};
// Read from an object with the three members (others ignored) or an array
// of the three texts in that order; std::invalid_argument with the reader's
// text ("missing field `link`", "invalid length 2, expected struct
// DownloadRequest with 3 elements", ...) otherwise.
void from_json(const json& value, DownloadRequest& request);

// One row of Apple's list of files. `link` keeps its key part after '#'.
struct AppleListEntry {
  std::string data_type{};
  std::string file_name{};  // unique in the list (case-insensitively) and Windows-safe
  std::string link{};
  std::string encryption_type{};  // upper case; empty is taken as "GPG_ZIP_PWD"
  std::string apple_size{};       // as Apple wrote it, "1,234.5 MB"
  std::string apple_sha256{};     // lower case
  std::string link_expires{};
};

// One member of an unpacked zip, or the one line of a file copied as it is.
struct UnpackedEntry {
  std::string location;  // relative to the return's folder; empty when not unpacked
  std::string name_in_zip;
  std::string sha256;
  std::string unpacked_from;
  std::string note;
  std::uint64_t bytes = 0;
  bool name_shortened = false;
};

// A file as it lies in the return.
struct AppleStoredFile {
  std::string location;
  std::uint64_t bytes = 0;
  std::string sha256;
};

// What happened to one file, stage by stage.
struct AppleFileOutcome {
  AppleListEntry entry;
  std::string download;
  std::string decryption;
  std::string unpacking;
  std::vector<UnpackedEntry> unpacked;
  std::string started;
  std::string finished;
  std::string problem;
  std::optional<AppleStoredFile> encrypted;
  std::optional<AppleStoredFile> decrypted;
  std::optional<bool> sha256_matches;
};

// The result's record of a file that failed.
struct AppleFileFailure {
  std::string file_name;
  std::string data_type;
  std::string error;
};

// The records as JSON objects with their members in the order above.
ordered_json to_ordered_json(const AppleListEntry& entry);
ordered_json to_ordered_json(const AppleFileFailure& failure);

}  // namespace zarvo::providers
