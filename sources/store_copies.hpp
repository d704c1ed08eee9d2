#pragma once
// Deleting the copies of record stores that nothing points to any more: the
// stores in the data folder's store folders, "-merged-" copies in parse runs,
// content-addressed copies in saved projects' data folders, and stores a save
// has just moved away from. A store survives when its file name is named by
// the open case or by a saved project, session snapshot, checkpoint or
// recovery file, or when it is younger than the recent age. Parse-run folders
// are then pruned.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

struct StoreCopySummary {
  std::uint64_t removed = 0;
  std::uint64_t bytes = 0;
  std::uint64_t in_use = 0;
  std::uint64_t recent = 0;
  std::uint64_t locked = 0;
  std::uint64_t runs_removed = 0;
  std::uint64_t run_bytes = 0;
  bool dry_run = false;
};
void to_json(json& out, const StoreCopySummary& summary);

struct StoreCopyRequest {
  std::vector<std::string> in_use;
  bool dry_run = false;
  bool discard_unfinished = false;
  std::vector<std::string> released;
};

// Everything is read and scanned before anything is deleted, so a failure
// ("Could not look in {}: {}", "Could not read {}: {}") deletes nothing.
std::expected<StoreCopySummary, std::string> prune_store_copies(const fs::path& data_dir,
                                                                const fs::path& saved_projects_dir,
                                                                const StoreCopyRequest& request,
                                                                std::chrono::seconds recent_age,
                                                                std::chrono::system_clock::time_point now);

// Appends the ".json" files of `folder` and of its folders down to `depth`
// levels; a missing folder adds nothing.
std::expected<void, std::string> collect_json_files(const fs::path& folder, std::size_t depth,
                                                    std::vector<fs::path>& out);

}  // namespace zarvo::sources
