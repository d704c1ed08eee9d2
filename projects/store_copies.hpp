#pragma once
// A saved project's own copies of the stores its case names, kept in the
// project's data folder so that the project outlives the working stores it
// was parsed into and keeps working after its folder moves.
//
// A store reference is a member "path" or "index_path", at any depth, whose
// text ends in ".sqlite" or ".jsonl". A tower-dump entry is a member of
// "communicationBookmarks" whose key holds "tower-dump.v1" and whose text is
// a JSON object naming its store by a "store" text ending in ".sqlite".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::projects {

namespace fs = std::filesystem;

// A copy is made under the pending name "{final name}.pending" (the final
// name's last extension replaced) and renamed when complete. Every save holds
// this lock shared while it writes and renames a pending copy; whoever removes
// pending copies holds it exclusively, so no save's copy is ever taken away.
inline std::shared_mutex store_copy_lock;

// The pending copies in the data folders ("<id>.data") of the saved projects
// in `saved_projects_folder`: regular files named "*.pending" directly inside.
// Outside the lock above they are all copies a killed save left.
std::vector<fs::path> pending_store_copies(const fs::path& saved_projects_folder);

// Old path text, exactly as the case had it, to the path of its copy.
using StoreMap = std::map<std::string, std::string>;

// A store reference: a text ending in ".sqlite" or ".jsonl".
bool is_store_reference(const json& value);

// What a walk of a project does with the store references it meets, one
// reference at a time in the order met.
class StoreReferences {
 public:
  virtual ~StoreReferences() = default;
  // The path the reference takes, decided the first time it is met.
  std::expected<std::string, std::string> point(const std::string& source);
  // Points every store reference in the value: the "path" and "index_path"
  // of an object first, then its members in order.
  std::expected<void, std::string> walk(json& value);
  // Every reference met, to the path it took.
  const StoreMap& map() const { return map_; }
  // Only the references that took another path.
  StoreMap changed() const;

 protected:
  // The path of a reference not met before.
  virtual std::expected<std::string, std::string> first_point(const std::string& source) = 0;

 private:
  StoreMap map_;
};

// The copies of one save: each reference takes its copy in the data folder,
// made when first met (a store already in the folder keeps its path).
class CaseStoreCopier final : public StoreReferences {
 public:
  explicit CaseStoreCopier(const fs::path& data_dir) : data_dir_(data_dir) {}

 protected:
  std::expected<std::string, std::string> first_point(const std::string& source) override;

 private:
  fs::path data_dir_;
};

// A read of a project that moved: a reference whose store is no longer
// present takes the file of the same name in the data folder when one is
// there; every other reference keeps its path, all of them when there is no
// data folder. Never fails.
class StoreRepointer final : public StoreReferences {
 public:
  explicit StoreRepointer(const fs::path& data_dir);
  // The file of the recorded path's name in the data folder, when it is there.
  std::optional<std::string> candidate(std::string_view recorded) const;

 protected:
  std::expected<std::string, std::string> first_point(const std::string& source) override;

 private:
  fs::path data_dir_;
  bool folder_;
};

// The bookmarks keyed by an old store path move to the new path: a copy left
// under the old one would be counted beside it.
void rekey_store_bookmarks(json& bookmarks, const StoreMap& map);

// Copies every store reference into `data_dir` as "index-{sha256}.{ext}",
// named from the source's canonical path, size and modification time (so an
// unchanged store is copied once and reused), points the references at the
// copies and moves the bookmarks named after a copied store to its new path.
// Sets "portable" to false and "mediaMode" to
// "referenced". SQLite stores are copied through the backup API from a
// read-only connection, so a store another connection is writing (its
// committed rows still in the write-ahead log) is copied whole; a ".sqlite"
// file SQLite cannot read is copied as it is. Answers the references that
// changed, or the first failure; copies made until then stay.
std::expected<StoreMap, std::string> copy_case_stores(json& project, const fs::path& data_dir);

// Copies the tower-dump stores of the bookmarks into `data_dir` under their
// own names and points the entries at them. A store that is missing, in use
// (the tower-dump lock is held, or a journal or write-ahead log lies beside
// it) or already in the folder is passed over silently; one that cannot be
// copied is reported to the diagnostics log and keeps its path. Never fails.
StoreMap copy_tower_dump_stores(json& project, const fs::path& data_dir);

// Points the store references whose store is no longer present, and the
// tower-dump entries whose store is gone, at the file of the same name in
// `data_dir` when one is there; moves the matching bookmarks along. Answers
// how many references and entries changed.
std::uint64_t repoint_case_stores(json& project, const fs::path& data_dir);
// The part of that done on the bookmarks once the repointer has walked the
// rest of the project: their tower-dump entries pointed, and the bookmarks
// named after a re-pointed store moved along. Answers how many entries changed.
std::uint64_t repoint_bookmarks(json& bookmarks, const StoreRepointer& repointer);

}  // namespace zarvo::projects
