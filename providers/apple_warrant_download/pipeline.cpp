/*
 * Takes the entries of a list through download, digest check, decryption and unpacking, and
 * records in an AppleFileOutcome how far a file got. derived_names must run first over the whole
 * list, because its results pair with the entries by index. Within a file, control runs straight
 * down: a download or decrypted file already on disk is reused, and a failure ends the run with
 * the outcome filled so far. download_production_file follows the same path inside the admin
 * folder, but hands failures back to its caller. Progress goes out through FileEvents along the
 * way.
 */
#include "providers/apple_warrant_download/pipeline.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/url/url.hpp"
#include "providers/apple_warrant_download/decryption.hpp"
#include "providers/apple_warrant_download/link_download.hpp"
#include "providers/apple_warrant_download/unpack.hpp"

namespace zarvo::providers {

namespace {

// Stands in for an entry that gives no encryption type, and also decides how the production file's
// decrypted name is formed.
constexpr std::string_view kDefaultType = "GPG_ZIP_PWD";
constexpr std::array<std::string_view, 4> kKnownTypes = {"GPG_ZIP_PWD", "GPG_ZIP", "GPG", "ZIP_PWD"};

// The view may point into the entry, so the entry must outlive it.
std::string_view type_of(const AppleListEntry& entry) {
  return entry.encryption_type.empty() ? kDefaultType : std::string_view(entry.encryption_type);
}

// "Canceled" for a cancellation, "Failed" for anything else.
std::string stage_failure_word(std::string_view text) { return text == kCanceledText ? "Canceled" : "Failed"; }

// The error_code overload makes a path that cannot be examined count as not a file; without it the
// call could throw out of a run that reports failures as text.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A local file header or the end record of an empty zip in the first four
// bytes.
bool looks_like_zip(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 4> magic{};
  // A file that cannot be opened or holds fewer than four bytes fails this read and counts as not
  // a zip.
  if (!in.read(magic.data(), magic.size())) return false;
  return magic[0] == 'P' && magic[1] == 'K' &&
         ((magic[2] == '\x03' && magic[3] == '\x04') || (magic[2] == '\x05' && magic[3] == '\x06'));
}

AppleStoredFile stored(const ReturnFolders& folders, const fs::path& path, const FileDigest& digest) {
  return {.location = relative_location(folders.root, path), .bytes = digest.bytes, .sha256 = digest.sha256};
}

// The progress records of one file.
class FileEvents {
 public:
  // Name and data type are kept as views, so the strings behind them must outlive this object.
  FileEvents(AppleProgressReporter& reporter, std::string_view name, std::string_view data_type)
      : reporter_(reporter), name_(name), data_type_(data_type) {}
  void send(std::string_view stage, std::uint64_t received, std::optional<std::uint64_t> size, bool force,
            std::string_view error = {}) const {
    reporter_.report_file(
        {.name = name_, .data_type = data_type_, .stage = stage, .received = received, .size = size, .error = error},
        force);
  }

 private:
  AppleProgressReporter& reporter_;
  std::string_view name_;
  std::string_view data_type_;
};

// The returned callback holds `events` by reference and must not outlive it. A total reported by
// the download wins over the fallback size. The records are unforced, so the reporter may drop
// some of them.
ResumeProgress download_events(const FileEvents& events, std::optional<std::uint64_t> fallback_size) {
  return [&events, fallback_size](std::uint64_t received, std::optional<std::uint64_t> total) {
    events.send("downloading", received, total ? total : fallback_size, false);
  };
}

}  // namespace

std::vector<DerivedNames> derived_names(std::span<const AppleListEntry> entries) {
  // Two separate sets, because decrypted files and unpack folders lie in different places and
  // cannot collide with each other.
  UniqueNames decrypted;
  UniqueNames folders;
  std::vector<DerivedNames> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    // The folder comes from this name before any " (2)" is added, while the zip extension is still
    // at its end: a second "x.zip" becomes the file "x.zip (2)" but the folder "x (2)".
    const std::string name = decrypted_file_name(entry.file_name, type_of(entry));
    // A password zip is never decrypted, so it takes no decrypted name.
    out.push_back({.decrypted = type_of(entry) == "ZIP_PWD" ? name : decrypted.claim(name),
                   .unpack_folder = folders.claim(windows_safe_name(strip_zip_extension(name)))});
  }
  return out;
}

AppleFileOutcome download_warrant_file(const PipelineContext& context, const AppleListEntry& entry,
                                       const DerivedNames& names, std::string_view passphrase) {
  const ReturnFolders& folders = context.folders;
  const FileEvents events(context.reporter, entry.file_name, entry.data_type);
  AppleFileOutcome outcome;
  outcome.entry = entry;
  outcome.started = utc_now_text();
  // Ends the run at a failure. The stage's own word must be set before the call, since this
  // returns a copy of the outcome as it stands. A cancellation is known by its exact text, so it
  // has to arrive here unaltered; it is stored without the stage in front, as "Canceled." and not
  // "Download: Canceled.".
  const auto fail = [&](std::string_view stage, const std::string& text) {
    const bool cancelled = text == kCanceledText;
    events.send(cancelled ? "cancelled" : "failed", 0, std::nullopt, true, text);
    outcome.problem = cancelled ? text : fmt::format("{}: {}", stage, text);
    outcome.finished = utc_now_text();
    return outcome;
  };

  const std::string_view type = type_of(entry);
  // This check and the link check below come before the first disk or network access, so a refused
  // entry leaves nothing behind.
  if (std::find(kKnownTypes.begin(), kKnownTypes.end(), type) == kKnownTypes.end()) {
    outcome.download = "Not attempted";
    return fail("Download", fmt::format("Apple's list gives an encryption type Zarvo does not know ({}).", type));
  }
  const LinkParts link = split_link_key(entry.link);
  // The list comes from inside a download: its links are held to the same
  // rule as the one the user pasted.
  if (const auto parsed = url::parse(link.address); !parsed || !is_apple_link(*parsed)) {
    outcome.download = "Not attempted";
    return fail("Download", not_apple_link_text());
  }

  // Download, unless a file with Apple's digest (or any file, when Apple gave
  // none) is there from an earlier run.
  const fs::path encrypted = folders.encrypted / entry.file_name;
  std::optional<FileDigest> digest;
  // A file that cannot be hashed, or whose digest differs from Apple's, leaves `digest` empty and
  // so leads into the download below.
  if (is_file(encrypted)) {
    auto existing = file_sha256(encrypted);
    if (existing && (entry.apple_sha256.empty() || existing->sha256 == entry.apple_sha256)) {
      outcome.download = "Already downloaded";
      digest = std::move(*existing);
    }
  }
  if (!digest) {
    // A size that parses to 0 counts as unknown, so progress records carry no size instead of a
    // total of zero.
    const std::uint64_t expected = parse_size_text(entry.apple_size);
    const std::optional<std::uint64_t> size = expected > 0 ? std::optional(expected) : std::nullopt;
    events.send("downloading", 0, size, true);
    // At most two rounds. When the digest is wrong after round 1, the file is removed, so that the
    // next round does not build on it, and downloaded again. After round 2 a wrong digest leaves
    // the loop like a right one, with the file kept, and the verify step below turns "Successful"
    // into "Hash mismatch".
    for (int round = 1;; ++round) {
      auto done =
          resume_download(context.client, link.address, encrypted, download_events(events, size), context.sleep);
      if (!done) {
        outcome.download = stage_failure_word(done.error());
        return fail("Download", done.error());
      }
      events.send("verifying", 0, std::nullopt, true);
      auto fresh = file_sha256(encrypted);
      if (!fresh) {
        outcome.download = "Failed";
        return fail("Download", fresh.error());
      }
      if (!entry.apple_sha256.empty() && fresh->sha256 != entry.apple_sha256 && round == 1) {
        std::error_code ignored;
        fs::remove(encrypted, ignored);
        continue;
      }
      outcome.download = "Successful";
      digest = std::move(*fresh);
      break;
    }
  }

  // Verify.
  if (!entry.apple_sha256.empty()) outcome.sha256_matches = digest->sha256 == entry.apple_sha256;
  outcome.encrypted = stored(folders, encrypted, *digest);
  // An unset optional is not equal to false, so a file for which Apple gave no digest goes on to
  // decryption.
  if (outcome.sha256_matches == false) {
    outcome.download = "Hash mismatch";
    return fail("Verify", fmt::format("The downloaded file's SHA-256 ({}) does not match Apple's ({}). It was kept in "
                                      "{} for review but not decrypted.",
                                      digest->sha256, entry.apple_sha256, folders.encrypted.filename().string()));
  }

  // The file's password: from the link's key part, else the passphrase.
  std::string password(passphrase);
  // A key part that cannot be decoded is reported under "Decrypt", although decryption has not
  // started yet.
  if (link.key) {
    auto decoded = decode_link_key(*link.key, passphrase);
    if (!decoded) {
      outcome.decryption = "Failed";
      return fail("Decrypt", decoded.error());
    }
    password = std::move(*decoded);
  }

  // Decrypt.
  fs::path to_unpack = encrypted;
  std::optional<std::string_view> zip_password;
  if (type == "ZIP_PWD") {
    outcome.decryption = "Not needed (password zip)";
    // This is a view into `password`, which must stay alive and unchanged until unpacking is over.
    zip_password = password;
  } else {
    const fs::path decrypted = folders.decrypted / names.decrypted;
    std::expected<FileDigest, std::string> result;
    if (is_file(decrypted)) {
      outcome.decryption = "Already decrypted";
      // There is no digest to compare a decrypted file with, so its presence is enough; the hash
      // is taken for the outcome.
      result = file_sha256(decrypted);
    } else {
      events.send("decrypting", 0, std::nullopt, true);
      // Set ahead of the result; an error replaces it below with "Failed" or "Canceled".
      outcome.decryption = "Successful";
      result = decrypt_apple_file(encrypted, decrypted, password, [&](std::uint64_t written) {
        events.send("decrypting", written, std::nullopt, false);
      });
    }
    if (!result) {
      outcome.decryption = stage_failure_word(result.error());
      return fail("Decrypt", result.error());
    }
    outcome.decrypted = stored(folders, decrypted, *result);
    to_unpack = decrypted;
  }

  // Unpack a zip; copy anything else.
  events.send("extracting", 0, std::nullopt, true);
  // The first bytes decide, not the name or the encryption type, so a "GPG" entry that decrypts to
  // a PDF is copied while one that decrypts to a zip is unpacked.
  if (looks_like_zip(to_unpack)) {
    auto lines = unpack_return_zip(
        folders.root, to_unpack, folders.working / names.unpack_folder, zip_password,
        [&](std::uint64_t done, std::uint64_t total) { events.send("extracting", done, total, false); });
    if (!lines) {
      outcome.unpacking = stage_failure_word(lines.error());
      return fail("Unpack", lines.error());
    }
    outcome.unpacked = std::move(*lines);
    // The lines are stored before the status is judged, so an unpacking that ends with a note is
    // reported as a failure but still lists what it produced.
    UnpackStatus status = unpack_status(outcome.unpacked);
    outcome.unpacking = status.status;
    if (status.note) return fail("Unpack", *status.note);
  } else {
    // Holds for the early returns below; the last step replaces it once the copy is made and
    // hashed.
    outcome.unpacking = "Failed";
    const fs::path folder = folders.working / (entry.data_type.empty() ? "Other" : windows_safe_name(entry.data_type));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Unpack", fmt::format("Could not create {}: {}", folder.string(), ec.message()));
    const fs::path copy = folder / to_unpack.filename();
    // Overwriting lets a rerun replace the copy an earlier run left, where the call would
    // otherwise fail.
    fs::copy_file(to_unpack, copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return fail("Unpack",
                  fmt::format("Could not copy into {}: {}", folders.working.filename().string(), ec.message()));
    auto copied = file_sha256(copy);
    if (!copied) return fail("Unpack", copied.error());
    UnpackedEntry line;
    line.location = relative_location(folders.root, copy);
    line.name_in_zip = to_unpack.filename().string();
    line.sha256 = copied->sha256;
    line.bytes = copied->bytes;
    outcome.unpacked = {std::move(line)};
    outcome.unpacking = "Not a zip (copied)";
  }

  outcome.finished = utc_now_text();
  // In a "done" record the received count is the number of unpacked lines, not bytes.
  events.send("done", outcome.unpacked.size(), std::nullopt, true);
  return outcome;
}

// Failures go back as text, with `outcome` keeping what was filled before them. Unlike
// download_warrant_file, this sends no "failed" record and sets no finished time.
std::expected<fs::path, std::string> download_production_file(const PipelineContext& context, AppleFileOutcome& outcome,
                                                              const std::string& address,
                                                              const std::optional<std::string>& key,
                                                              std::string_view passphrase) {
  const ReturnFolders& folders = context.folders;
  const std::string& name = outcome.entry.file_name;
  const FileEvents events(context.reporter, name, "Production");

  events.send("downloading", 0, std::nullopt, true);
  const fs::path encrypted = folders.admin / name;
  // No digest from Apple is at hand here, so a file already present is taken as it is.
  if (is_file(encrypted)) {
    outcome.download = "Already downloaded";
  } else if (auto done = resume_download(context.client, address, encrypted, download_events(events, std::nullopt),
                                         context.sleep);
             !done) {
    outcome.download = "Failed";
    return std::unexpected(fmt::format("Download: {}", done.error()));
  } else {
    outcome.download = "Successful";
  }
  auto digest = file_sha256(encrypted);
  if (!digest) return std::unexpected(digest.error());
  outcome.encrypted = stored(folders, encrypted, *digest);

  std::string password(passphrase);
  if (key) {
    auto decoded = decode_link_key(*key, passphrase);
    if (!decoded) return std::unexpected(decoded.error());
    password = std::move(*decoded);
  }

  events.send("decrypting", 0, std::nullopt, true);
  const std::string decrypted_name = decrypted_file_name(name, kDefaultType);
  const fs::path decrypted = folders.admin / decrypted_name;
  std::expected<FileDigest, std::string> plain;
  if (is_file(decrypted)) {
    outcome.decryption = "Already decrypted";
    plain = file_sha256(decrypted);
    if (!plain) return std::unexpected(plain.error());
  } else {
    plain = decrypt_apple_file(encrypted, decrypted, password,
                               [&](std::uint64_t written) { events.send("decrypting", written, std::nullopt, false); });
    if (!plain) {
      outcome.decryption = "Failed";
      return std::unexpected(fmt::format("Decrypt: {}", plain.error()));
    }
    outcome.decryption = "Successful";
  }
  outcome.decrypted = stored(folders, decrypted, *plain);

  events.send("extracting", 0, std::nullopt, true);
  const fs::path destination = folders.admin / windows_safe_name(strip_zip_extension(decrypted_name));
  // No zip password is passed, because the password was already used to decrypt the file.
  auto lines = unpack_return_zip(
      folders.root, decrypted, destination, std::nullopt,
      [&](std::uint64_t done, std::uint64_t total) { events.send("extracting", done, total, false); });
  if (!lines) {
    outcome.unpacking = "Failed";
    return std::unexpected(fmt::format("Unpack: {}", lines.error()));
  }
  outcome.unpacked = std::move(*lines);
  UnpackStatus status = unpack_status(outcome.unpacked);
  outcome.unpacking = status.status;
  // A note from unpacking does not fail the call: it goes into the outcome's problem, and the
  // folder is still returned.
  if (status.note) outcome.problem = fmt::format("Unpack: {}", *status.note);
  events.send("done", outcome.unpacked.size(), std::nullopt, true);
  return destination;
}

// `names` must be the derived names of these same entries, in the same order, since both are read
// by one index. An entry whose size parses to 0 adds nothing.
std::uint64_t estimate_space_needed(std::span<const AppleListEntry> entries, std::span<const DerivedNames> names,
                                    const ReturnFolders& folders) {
  std::uint64_t need = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AppleListEntry& entry = entries[i];
    const std::uint64_t size = parse_size_text(entry.apple_size);
    const fs::path encrypted = folders.encrypted / entry.file_name;
    if (!is_file(encrypted)) {
      fs::path part = encrypted;
      part += ".part";
      std::error_code ec;
      std::uint64_t partial = fs::file_size(part, ec);
      // On an error file_size gives the largest possible value, so without this reset a missing
      // part file would look larger than the download and the download would count as needing no
      // space.
      if (ec) partial = 0;
      // The comparison keeps the unsigned subtraction from wrapping when the part file is larger
      // than the listed size.
      need += partial > size ? 0 : size - partial;
    }
    std::uint64_t unpacked = size;
    if (type_of(entry) != "ZIP_PWD") {
      // Three quarters of the size, rounded down, dividing first so that a huge size cannot
      // overflow. For 7 bytes: 7 / 4 * 3 is 3, and 3 * 3 / 4 is 2, which gives 5.
      unpacked = size / 4 * 3 + size % 4 * 3 / 4;
      if (!is_file(folders.decrypted / names[i].decrypted)) need += unpacked;
    }
    // A folder that exists counts as fully unpacked, whatever it holds.
    if (!is_folder(folders.working / names[i].unpack_folder)) need += unpacked;
  }
  return need;
}

}  // namespace zarvo::providers
