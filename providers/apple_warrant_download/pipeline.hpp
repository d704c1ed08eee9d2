#pragma once
// The four stages every file of an Apple return goes through (Download,
// Verify, Decrypt, Unpack), each skipped when its output is already on disk
// from an earlier run, and the space the missing stages of a list still need.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"
#include "providers/apple_warrant_download/helpers.hpp"
#include "providers/apple_warrant_download/progress.hpp"
#include "providers/apple_warrant_download/records.hpp"

namespace zarvo::providers {

// What one file's stages work with besides the file itself; the client is
// the calling thread's own.
struct PipelineContext {
  http::Client& client;
  const ReturnFolders& folders;
  AppleProgressReporter& reporter;
  Sleeper sleep{};  // the waits between download attempts; tests pass their own
};

// The names a listed file's outputs take: its decrypted file in Results -
// Decrypted and its unpack folder in Working Files.
struct DerivedNames {
  std::string decrypted;
  std::string unpack_folder;
};

// The derived names of every entry, fixed in list order before any download
// starts: two files may decrypt to one name ("x.gpg" and "x.zip.gpg" both
// to "x.zip") and unpack to one folder, so a decrypted name or folder already
// taken gets " (2)", " (3)", ... as the list's own file names do. A rerun of
// the same list gets the same names.
std::vector<DerivedNames> derived_names(std::span<const AppleListEntry> entries);

// Runs the stages for one listed file; every failure is recorded in the
// outcome, never returned.
AppleFileOutcome download_warrant_file(const PipelineContext& context, const AppleListEntry& entry,
                                       const DerivedNames& names, std::string_view passphrase);

// Runs the stages for the production file into Admin, filling `outcome`
// (whose entry the flow made); gives the folder it unpacked to, or the
// failure as "Download: ...", "Decrypt: ..." or "Unpack: ..." (a key or
// digest failure as it is).
std::expected<fs::path, std::string> download_production_file(const PipelineContext& context, AppleFileOutcome& outcome,
                                                              const std::string& address,
                                                              const std::optional<std::string>& key,
                                                              std::string_view passphrase);

// The bytes the missing stages of the entries would still write.
std::uint64_t estimate_space_needed(std::span<const AppleListEntry> entries, std::span<const DerivedNames> names,
                                    const ReturnFolders& folders);

}  // namespace zarvo::providers
