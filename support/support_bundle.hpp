#pragma once
// The support log: one ZIP the user saves and sends to support by hand, with
// the user's note, the program's and the computer's facts, the case check,
// the page's settings, the size of each working folder, recent excerpts of the
// logs and the last parse's metadata; names hidden on request.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::support {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kDiagnosticsExcerptCap = 8'388'608;
inline constexpr std::uint64_t kMediaStreamExcerptCap = 2'097'152;
// Stamped log lines older than this are left out of the excerpts.
inline constexpr std::uint64_t kExcerptMaxAgeSecs = 604'800;

struct SupportBundleContents {
  std::string note;
  fs::path data_folder;
  json system_facts;
  json case_check;
  json settings;
  bool hide_names = false;
};

// Gathers the facts and writes the bundle to `destination`.
std::expected<void, std::string> write_support_bundle(const fs::path& destination, const std::string& note,
                                                      bool hide_names, const json& case_summary, const json& settings);

// Builds every entry's text, then writes the archive through a temporary file
// beside the destination: a failure leaves whatever was at the destination.
// Every entry carries `now` as its time, in UTC.
std::expected<void, std::string> write_support_zip(
    const fs::path& destination, const fs::path& logs_folder, const SupportBundleContents& contents,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The older generation ("NAME.1.log") and then NAME, without the stamped lines
// older than a week, cut to the newest whole lines that fit in `cap` bytes.
std::string recent_log_text(const fs::path& logs_folder, std::string_view name, std::uint64_t now_secs,
                            std::uint64_t cap);
// The files one after the other; a missing one or one that is not UTF-8 is skipped.
std::string join_log_files(std::span<const fs::path> paths);

struct FolderCount {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
// The regular files anywhere below `folder`; links are neither counted nor
// followed, and what cannot be read is skipped.
FolderCount count_folder_tree(const fs::path& folder);

// The value in the bundle's JSON text form, names hidden first when asked.
std::string support_json_text(json value, bool hide_names);

// "PRETTY_NAME (sysname release)" from os-release and uname; nothing when
// neither can be read.
std::optional<std::string> operating_system_text(const fs::path& os_release);

}  // namespace zarvo::support
