/*
 * Builds the status of a database folder from file metadata, the lists counted in the database and
 * the text of the folder's path. Both file sizes go through one metadata helper, so a file that
 * cannot be read counts as missing, not as an error. The cloud check brings folder and roots into
 * one spelling before comparing, and never touches the disk.
 */
#include "cellular/cell_site_db/folder_status.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "cellular/cell_site_db/queries.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultFolderName = "Zarvo Cell Site Database";
// Folder names that the cloud services' own folders carry, anywhere in a path.
constexpr std::string_view kCloudMarkers[] = {"\\onedrive - ", "\\onedrive\\", "\\dropbox\\", "\\google drive\\"};

// A file is there when its metadata can be read (through a symbolic link);
// its size is the one the metadata gives.
std::optional<std::uint64_t> file_size_at(const fs::path& path) {
  struct stat metadata{};
  if (::stat(path.c_str(), &metadata) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(metadata.st_size);
}

std::string folder_key(std::string_view text) {
  std::string key = text::unicode_lower(text);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<OldCopy> find_old_copy(const std::string& folder) {
  fs::path path = fs::path(folder) / kOldCopyFileName;
  const auto size = file_size_at(path);
  if (!size) return std::nullopt;
  return OldCopy{std::move(path), *size};
}

std::optional<std::uint64_t> database_file_size(const std::string& folder) {
  return file_size_at(fs::path(folder) / kDatabaseFileName);
}

Outcome<json> database_folder_status(const std::string& folder, bool compacting) {
  const auto size = database_file_size(folder);
  std::uint64_t lists = 0;
  // Without a database file, both calls that can fail are skipped, so such a folder still gets a
  // status, with zero lists.
  if (size) {
    auto db = open_cell_site_db(folder);
    if (!db) return std::unexpected(std::move(db.error()));
    auto held = list_cell_site_lists(*db);
    if (!held) return std::unexpected(std::move(held.error()));
    lists = held->size();
  }
  const auto old_copy = find_old_copy(folder);
  const std::string file = text::utf8_lossy((fs::path(folder) / kDatabaseFileName).string());
  return json{{"exists", database_file_size(folder).has_value()},
              {"file", file},
              {"size", size.value_or(0)},
              {"lists", lists},
              {"sync", is_cloud_synced_folder(folder)},
              {"old_copy", old_copy ? old_copy->size : 0},
              {"compacting", compacting}};
}

std::vector<std::string> cloud_folder_roots() {
  std::vector<std::string> roots;
  for (const char* name : {"OneDrive", "OneDriveCommercial", "OneDriveConsumer"}) {
    const auto value = environment_text(name);
    // An empty root must not get in: every text starts with it, so every folder would count as
    // synced.
    if (value && !value->empty()) roots.push_back(folder_key(*value));
  }
  return roots;
}

bool is_cloud_synced_folder(std::string_view folder) {
  const std::string key = folder_key(folder);
  std::vector<std::string> roots = cloud_folder_roots();
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  // A plain prefix: a root also takes in a sibling whose name begins with
  // the root's last name.
  if (std::any_of(roots.begin(), roots.end(), [&](const std::string& root) { return key.starts_with(root); }))
    return true;
  // The separators are part of the markers: "\mydropbox\" does not hold "\dropbox\", and a path
  // ending in "\dropbox" lacks the closing separator.
  return std::ranges::any_of(kCloudMarkers,
                             [&](std::string_view marker) { return key.find(marker) != std::string::npos; });
}

std::string default_database_folder() {
  // A variable that is set but empty still counts as a value, so HOME is not asked and the bare
  // folder name, a relative path, comes back. An unset or non-UTF-8 USERPROFILE passes on to HOME.
  std::string base = environment_text("USERPROFILE").or_else([] { return environment_text("HOME"); }).value_or("/");
  if (base.empty() || base.ends_with('/') || base.ends_with('\\')) return base + kDefaultFolderName;
  return base + "/" + kDefaultFolderName;
}

}  // namespace zarvo::cell_site_db
