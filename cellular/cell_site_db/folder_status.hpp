#pragma once
// What the settings show about a database folder before anything is done in
// it: whether it holds a database and how large, whether a cloud service
// syncs it, the copy kept from before the last compaction, and the folder
// proposed when none is chosen. Nothing here writes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kOldCopyFileName = "cell-sites.before-compact.sqlite";

// The copy compaction leaves beside the database, when its metadata can be
// read.
struct OldCopy {
  std::filesystem::path path;
  std::uint64_t size = 0;
};
std::optional<OldCopy> find_old_copy(const std::string& folder);

// The size of the database file, when its metadata can be read: the test of
// whether a folder holds a database, which opens nothing.
std::optional<std::uint64_t> database_file_size(const std::string& folder);

// {"exists", "file", "size", "lists", "sync", "old_copy", "compacting"} of
// the folder; the database is opened only when its file is there, to count
// its lists.
Outcome<json> database_folder_status(const std::string& folder, bool compacting);

// The roots named by OneDrive, OneDriveCommercial and OneDriveConsumer, in
// that order, lower-cased with "/" turned into "\"; unset, empty and
// non-UTF-8 values are left out.
std::vector<std::string> cloud_folder_roots();
// Whether the folder text lies under a cloud root or holds a synced folder's
// marker (OneDrive, Dropbox, Google Drive); the text alone is looked at, in
// any letter case and with either separator.
bool is_cloud_synced_folder(std::string_view folder);

// "Zarvo Cell Site Database" in the user's profile folder: USERPROFILE when
// it is set, else HOME, else "/".
std::string default_database_folder();

}  // namespace zarvo::cell_site_db
