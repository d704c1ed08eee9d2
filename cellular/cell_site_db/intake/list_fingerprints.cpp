/*
 * Identifies a list by SHA-256 and keeps copies of its source files in the database folder.
 * fingerprint_kept_files hashes each distinct path through fingerprint_list_files, and the
 * resulting map feeds two consumers: list_fingerprint folds the digests and member names into one
 * value, and copy_list_originals uses them to recognise a copy that is already there. The start of
 * the list's fingerprint is part of the copy folder's name, so it has to be known before copying.
 * Failures come back as error texts.
 */
#include "cellular/cell_site_db/intake/list_fingerprints.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A carrier becomes one folder name: nothing that could climb out of the
// originals folder or name another place.
bool is_plain_path_part(std::string_view part) {
  // The explicit length 3 puts the NUL character into the searched set; without it the view would
  // end after the backslash.
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// "name (2).csv" for the second try of "name.csv".
std::string numbered_name(const fs::path& name, unsigned number) {
  if (number == 1) return name.string();
  // The stem loses only the last extension: "cells.tar.gz" becomes "cells.tar (2).gz".
  return fmt::format("{} ({}){}", name.stem().string(), number, name.extension().string());
}

}  // namespace

Outcome<FileFingerprint> fingerprint_list_files(const std::string& path, const std::atomic<bool>& cancel) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(fmt::format("{} could not be opened: {}", path, desktop::os_error_text(errno)));
  std::vector<std::uint8_t> buffer(kFingerprintBuffer);
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  FileFingerprint fingerprint;
  // Only a read of 0 bytes ends the loop, and ferror then tells a failure from the end of the
  // file. With the 1 MiB buffer a file of 2.5 MiB is read as 1,048,576, 1,048,576, 524,288 and 0
  // bytes. An empty file succeeds with size 0.
  while (true) {
    if (cancel.load()) return std::unexpected(std::string(kListReadCanceled));
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (read == 0 && std::ferror(file.get()))
      return std::unexpected(fmt::format("{} could not be read: {}", path, desktop::os_error_text(errno)));
    if (read == 0) break;
    digest.update(std::span(buffer.data(), read));
    fingerprint.size += read;
  }
  fingerprint.sha256 = crypto::hex_text(digest.finish());
  return fingerprint;
}

Outcome<FingerprintMap> fingerprint_kept_files(const std::vector<ListFileRef>& files, const std::atomic<bool>& cancel,
                                               const StageReporter& report, StageProgress progress) {
  FingerprintMap fingerprints;
  // Entering the paths first collapses repeats, so an archive listed once per member is hashed and
  // reported once.
  for (const auto& file : files) fingerprints.emplace(file.path, FileFingerprint{});
  progress.stage = "Fingerprinting the originals";
  // The map's order is the paths' byte order.
  for (auto& [path, fingerprint] : fingerprints) {
    progress.file = path;
    report(progress);
    auto hashed = fingerprint_list_files(path, cancel);
    if (!hashed) return std::unexpected(std::move(hashed.error()));
    fingerprint = std::move(*hashed);
  }
  return fingerprints;
}

std::string list_fingerprint(const std::vector<ListFileRef>& files, const FingerprintMap& fingerprints) {
  crypto::Digest digest(crypto::DigestAlgorithm::sha256);
  // A file with digest D and members "a.zip" and "b.csv" adds "Da.zip>b.csv" and a line feed. The
  // path itself is not hashed, so moving a file leaves the fingerprint alone, while a different
  // order of files changes it.
  for (const auto& file : files) {
    const auto found = fingerprints.find(file.path);
    if (found != fingerprints.end()) digest.update(found->second.sha256);
    for (std::size_t i = 0; i < file.members.size(); ++i) {
      if (i > 0) digest.update(std::string_view(">"));
      digest.update(file.members[i]);
    }
    digest.update(std::string_view("\n"));
  }
  return crypto::hex_text(digest.finish());
}

std::string originals_folder_label(std::string_view label) {
  std::string out;
  std::size_t pos = 0;
  while (pos < label.size()) {
    // Working by code point makes a multi-byte letter one dropped character. " Ohio / LTE (v2)"
    // first becomes "-Ohio-LTE-v2-", and the trim below leaves "Ohio-LTE-v2". A label without
    // ASCII letters or digits gives an empty text.
    const char32_t c = text::next_code_point(label, pos);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (kept)
      out.push_back(static_cast<char>(c));
    else if (!out.ends_with('-'))
      out.push_back('-');
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  // Everything left is ASCII, so cutting by bytes cannot split a character.
  if (out.size() > 40) out.resize(40);
  return out;
}

Outcome<std::map<std::string, std::string, std::less<>>> copy_list_originals(const OriginalsCopy& list,
                                                                             const FingerprintMap& fingerprints,
                                                                             const StageReporter& report,
                                                                             StageProgress progress) {
  if (!is_plain_path_part(list.carrier))
    return std::unexpected(std::string("The list's carrier cannot be used as a folder name."));
  // For example "originals/<carrier>/2026-03__Ohio-LTE-0123abcd": the first 8 digits of the
  // fingerprint keep apart lists of the same date and label.
  const fs::path relative_folder = fs::path("originals") / list.carrier /
                                   fmt::format("{}__{}-{}", list.as_of, originals_folder_label(list.label),
                                               std::string_view(list.fingerprint).substr(0, 8));
  const fs::path copy_folder = fs::path(list.folder) / relative_folder;
  std::error_code ec;
  fs::create_directories(copy_folder, ec);
  if (ec) return std::unexpected(fmt::format("The originals folder could not be made: {}", desktop::os_error_text(ec)));

  progress.stage = "Copying the original into the database folder";
  // fingerprint_list_files needs a flag, but copying takes none from its caller, so this one stays
  // false.
  const std::atomic<bool> never_cancelled{false};
  std::map<std::string, std::string, std::less<>> copies;
  for (const auto& [path, fingerprint] : fingerprints) {
    progress.file = path;
    report(progress);
    const fs::path name = fs::path(path_file_name(path));
    fs::path destination;
    for (unsigned number = 1;; ++number) {
      destination = copy_folder / numbered_name(name, number);
      // symlink_status does not follow links, so a link whose target is gone still counts as a
      // taken name.
      if (!fs::exists(fs::symlink_status(destination, ec))) {
        // copy_options::none makes an existing destination an error, so a file that appears after
        // the test above is not overwritten.
        fs::copy_file(path, destination, fs::copy_options::none, ec);
        if (ec)
          return std::unexpected(
              fmt::format("{} could not be copied into the database folder: {}", path, desktop::os_error_text(ec)));
        break;
      }
      // An earlier add of this list made it, or another file of the same
      // name lies there: only the same bytes are the same copy.
      if (fs::file_size(destination, ec) != fingerprint.size || ec) continue;
      // Hashing comes after the cheap size test. A held file that cannot be read is not taken as
      // the copy; the next number is tried.
      const auto held = fingerprint_list_files(destination.string(), never_cancelled);
      if (held && *held == fingerprint) break;
    }
    copies.emplace(path, text::utf8_lossy((relative_folder / destination.filename()).generic_string()));
  }
  return copies;
}

}  // namespace zarvo::cell_site_db
