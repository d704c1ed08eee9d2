#pragma once
// Compacting the cell-site database: the job's worker with its record and
// diagnostic lines, the driver with its refusals, the reuse of a checked new
// file that could not be put in place, the rebuild beside the cancel
// watcher, the swap-in, and the old copy kept until the user deletes it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cellular/cell_site_db/compaction/rebuild.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kCompactingFileName = "cell-sites.compacting.sqlite";

// How often, and how far apart, a deletion or rename that something else
// may block is tried; tests set shorter pauses.
struct FileRetries {
  int tries = 120;
  std::chrono::milliseconds pause{1000};
};
void set_file_retries(FileRetries retries);

// The database file's length and modification time, to the nanosecond:
// "{length}:{seconds}.{nanoseconds}", 0 for what cannot be read.
std::string source_stamp(const std::filesystem::path& database);

Outcome<json> run_compact_job(const std::string& folder, std::uint64_t starting_length, std::uint64_t job,
                              const std::atomic<bool>& cancel, const StageReporter& report);

// A cancelled compaction is a result, not an error.
Outcome<CompactResult> compact_cell_site_db(const std::string& folder, const std::atomic<bool>& cancel,
                                            const StageReporter& progress);

// Sets the database aside as the old copy and puts the new file in its
// place. A connection that open_cell_site_db handed out for the folder and
// that is still open counts as a file that cannot be moved yet.
Outcome<> swap_in_compacted_db(const std::filesystem::path& database, const std::filesystem::path& compacted,
                               const std::filesystem::path& old_copy);

// "Canceled." once the flag is set, whatever the failure said.
std::string mark_cancelled_error(const std::atomic<bool>& cancel, std::string error);

// The file and its "-journal", "-wal" and "-shm" files, in that order.
Outcome<> delete_database_files(const std::filesystem::path& database);

// The bytes freed: the old copy's length, 0 without one.
Outcome<std::uint64_t> remove_old_copy(const std::string& folder);

}  // namespace zarvo::cell_site_db
