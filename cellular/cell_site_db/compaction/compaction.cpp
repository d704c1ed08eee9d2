#include "cellular/cell_site_db/compaction/compaction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cellular/cell_site_db/compaction/record.hpp"
#include "cellular/cell_site_db/folder_status.hpp"
#include "cellular/cell_site_db/open_connections.hpp"
#include "cellular/cell_site_db/removal.hpp"
#include "platform/desktop/disk_space.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/time/civil.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::cell_site_db {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDatabase = "There is no cell site database in this folder to compact.";
constexpr const char* kStillWritten =
    "The database is still being written to, so the compacted copy was not put in place. Close the cellular map and "
    "anything adding lists, then choose Compact Database again: the copy already made is used.";
constexpr const char* kStillOpen = "the database is still open in the program";
constexpr const char* kPuttingInPlace = "Putting the compacted database in place";

std::mutex retries_lock;
FileRetries retries_in_use;

FileRetries file_retries() {
  std::lock_guard lock(retries_lock);
  return retries_in_use;
}

fs::path side_file(const fs::path& database, const char* suffix) { return fs::path(database.string() + suffix); }

// The length when the metadata can be read: whether the file is there.
std::optional<std::uint64_t> file_length(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status);
}

// Tries the step until it succeeds or the tries are spent, a pause after
// each failed try; the last failure's text when every try failed. While a
// connection of ours is open on the folder's database, no try is made: on
// Linux the move would succeed under that connection, which would then go
// on writing into the moved file.
template <class Step>
std::optional<std::string> retry_file_step(const fs::path& folder, Step step) {
  const FileRetries retries = file_retries();
  std::string last;
  for (int attempt = 1; attempt <= retries.tries; ++attempt) {
    if (open_cell_site_connections(folder) > 0) {
      last = kStillOpen;
    } else {
      std::error_code ec;
      step(ec);
      if (!ec) return std::nullopt;
      last = desktop::os_error_text(ec);
    }
    if (attempt < retries.tries) std::this_thread::sleep_for(retries.pause);
  }
  return last;
}

// Makes what was written to the file or folder durable before anything
// relies on it; the system's text on failure.
std::optional<std::string> flush_to_disk(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return desktop::os_error_text(errno);
  const int flushed = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (flushed != 0) return desktop::os_error_text(error);
  return std::nullopt;
}

// The new file may be put in place without a rebuild when a check passed on
// it for the database as it is now. Committed data still in the log is not
// in the stamp, so a log with anything in it rules the reuse out.
bool is_checked_copy(const fs::path& compacted, const fs::path& database, std::string_view stamp) {
  if (!metadata_readable(compacted)) return false;
  if (const auto log = file_length(side_file(database, "-wal")); log && *log > 0) return false;
  auto db = sql::Connection::open(compacted.string(), sql::kReadOnly | sql::kUri | sql::kNoMutex);
  if (!db) return false;
  auto query = db->prepare("SELECT value FROM meta WHERE key = 'compacted_from'");
  if (!query) return false;
  auto row = query->step();
  return row && *row && query->column_text(0) == fmt::format("{}|checked", stamp);
}

std::string room_refusal(std::uint64_t free, std::uint64_t needed) {
  return fmt::format(
      "The database is rewritten into a new file before the old one is set aside, and the drive does not have room "
      "for it: {:.1f} GB free, about {:.1f} GB needed. Free some space on the drive, or move the database to a drive "
      "with more room (Settings, Storage).",
      static_cast<double>(free) / 1e9, static_cast<double>(needed) / 1e9);
}

// Opens a file of the compaction as SQLite names it: absolute, so that a
// folder whose name begins "file:" is never read as a URI.
sql::Result<sql::Connection> open_compaction_file(const fs::path& path) {
  return sql::Connection::open(path.string(), sql::kReadWrite | sql::kCreate | sql::kUri | sql::kNoMutex);
}

// Steps 9 to 11: both files opened, the rebuild run beside the cancel
// watcher, both closed again (the new file's first) and the new file made
// durable.
Outcome<> build_compacted_file(const fs::path& database, const fs::path& compacted, std::string_view stamp,
                               const std::atomic<bool>& cancel, const StageReporter& progress, CompactResult& result) {
  auto source = open_compaction_file(database);
  if (!source)
    return std::unexpected(
        fmt::format("The cell site database could not be opened: {}", sql_error_text(source.error())));
  if (auto set = source->execute("PRAGMA cache_size=-262144; PRAGMA temp_store=MEMORY;"); !set)
    return sql_failure(set.error());
  {
    auto copy = open_compaction_file(compacted);
    if (!copy)
      return std::unexpected(fmt::format("The compacted database could not be made: {}", sql_error_text(copy.error())));
    if (auto set = copy->execute("PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                                 "PRAGMA cache_size=-524288; PRAGMA main.locking_mode=EXCLUSIVE;");
        !set)
      return sql_failure(set.error());
    if (auto attached = copy->attach(database.string(), "src"); !attached)
      return std::unexpected(
          fmt::format("The cell site database could not be read: {}", sql_error_text(attached.error())));
    auto rebuilt = run_with_cancel_watch(
        *copy, cancel, [&] { return rebuild_compacted_db(*source, *copy, stamp, cancel, progress, result); });
    if (!rebuilt) return std::unexpected(mark_cancelled_error(cancel, std::move(rebuilt.error())));
  }
  source->close();
  // Written without syncing: on disk before it may take the database's place.
  if (auto failed = flush_to_disk(compacted))
    return std::unexpected(fmt::format("The compacted database could not be written to the disk: {}", *failed));
  return {};
}

CompactResult cancelled_result(std::uint64_t before_bytes) {
  CompactResult result;
  result.cancelled = true;
  result.before_bytes = before_bytes;
  return result;
}

// A swap-in that could put neither file under the database's name leaves
// the original as the old copy beside the checked new file; the next
// compaction puts the original back first.
void restore_stranded_original(const fs::path& folder, const fs::path& database, const fs::path& old_copy,
                               const fs::path& compacted) {
  if (metadata_readable(database) || !metadata_readable(old_copy) || !metadata_readable(compacted)) return;
  (void)retry_file_step(folder, [&](std::error_code& ec) { fs::rename(old_copy, database, ec); });
}

}  // namespace

void set_file_retries(FileRetries retries) {
  std::lock_guard lock(retries_lock);
  retries_in_use = retries;
}

std::string source_stamp(const fs::path& database) {
  struct stat st{};
  if (::stat(database.c_str(), &st) != 0) return "0:0.000000000";
  const bool after_epoch = st.st_mtim.tv_sec >= 0;
  return fmt::format("{}:{}.{:09}", static_cast<std::uint64_t>(st.st_size),
                     after_epoch ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0,
                     after_epoch ? st.st_mtim.tv_nsec : 0);
}

std::string mark_cancelled_error(const std::atomic<bool>& cancel, std::string error) {
  if (cancel.load()) return kCompactionCanceled;
  return error;
}

Outcome<> delete_database_files(const fs::path& database) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const fs::path file = side_file(database, suffix);
    if (!metadata_readable(file)) continue;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec)
      return std::unexpected(fmt::format("{} could not be deleted: {}", file.string(), desktop::os_error_text(ec)));
  }
  return {};
}

Outcome<std::uint64_t> remove_old_copy(const std::string& folder) {
  const auto old_copy = find_old_copy(folder);
  if (!old_copy) return 0;
  if (auto deleted = delete_database_files(old_copy->path); !deleted)
    return std::unexpected(std::move(deleted.error()));
  return old_copy->size;
}

Outcome<> swap_in_compacted_db(const fs::path& database, const fs::path& compacted, const fs::path& old_copy) {
  const fs::path folder = database.parent_path();
  {
    auto db = open_compaction_file(database);
    if (!db) return sql_failure(db.error());
    (void)db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const fs::path log = side_file(database, "-wal");
  if (const auto length = file_length(log)) {
    if (*length != 0) return std::unexpected(kStillWritten);
    if (auto failed = retry_file_step(folder, [&](std::error_code& ec) { fs::remove(log, ec); }))
      return std::unexpected(fmt::format(
          "The database's log file could not be cleared ({}). Close the cellular map, then choose Compact Database "
          "again: the copy already made is used.",
          *failed));
  }
  const fs::path shared_memory = side_file(database, "-shm");
  if (metadata_readable(shared_memory))
    (void)retry_file_step(folder, [&](std::error_code& ec) { fs::remove(shared_memory, ec); });
  if (auto failed = retry_file_step(folder, [&](std::error_code& ec) { fs::rename(database, old_copy, ec); }))
    return std::unexpected(fmt::format(
        "The database could not be set aside ({}). Close the cellular map, then choose Compact Database again: the "
        "copy already made is used.",
        *failed));
  if (auto failed = retry_file_step(folder, [&](std::error_code& ec) { fs::rename(compacted, database, ec); })) {
    std::error_code ec;
    fs::rename(old_copy, database, ec);
    if (ec)
      return std::unexpected(fmt::format(
          "The compacted database could not be put in place and the original could not be restored: it is in {}.",
          kOldCopyFileName));
    return std::unexpected(
        fmt::format("The compacted database could not be put in place ({}); the original is back as it was.", *failed));
  }
  // The renames are durable only once the folder is; a failure here leaves
  // them as the system keeps them, which is no reason to undo them.
  (void)flush_to_disk(folder);
  return {};
}

Outcome<CompactResult> compact_cell_site_db(const std::string& folder_text, const std::atomic<bool>& cancel,
                                            const StageReporter& progress) {
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  const fs::path folder = fs::absolute(folder_text, ec);
  if (ec) return std::unexpected(kNoDatabase);
  const fs::path database = folder / kDatabaseFileName;
  const fs::path compacted = folder / kCompactingFileName;
  const fs::path old_copy = folder / kOldCopyFileName;

  restore_stranded_original(folder, database, old_copy, compacted);
  if (!metadata_readable(database)) return std::unexpected(kNoDatabase);
  if (metadata_readable(old_copy))
    return std::unexpected(fmt::format(
        "A copy from the last time the database was compacted is still in its folder ({}). Delete the old copy first.",
        kOldCopyFileName));
  const std::uint64_t before_bytes = file_length(database).value_or(0);
  const std::string stamp = source_stamp(database);

  CompactResult result;
  if (!is_checked_copy(compacted, database, stamp)) {
    if (auto deleted = delete_database_files(compacted); !deleted) return std::unexpected(std::move(deleted.error()));
    const std::uint64_t needed = before_bytes / 4 * 3;
    if (const auto free = desktop::free_disk_bytes(folder); free && *free < needed)
      return std::unexpected(room_refusal(*free, needed));
    if (auto built = build_compacted_file(database, compacted, stamp, cancel, progress, result); !built) {
      (void)delete_database_files(compacted);
      if (built.error() == kCompactionCanceled || cancel.load()) return cancelled_result(before_bytes);
      return std::unexpected(std::move(built.error()));
    }
  }
  // The last moment a cancel takes effect.
  if (cancel.load()) {
    (void)delete_database_files(compacted);
    return cancelled_result(before_bytes);
  }
  if (progress) {
    StageProgress putting;
    putting.stage = kPuttingInPlace;
    putting.bytes_done = 995;
    putting.bytes_total = 1000;
    progress(putting);
  }
  if (auto swapped = swap_in_compacted_db(database, compacted, old_copy); !swapped)
    return std::unexpected(std::move(swapped.error()));
  // Opening it once sets the new file up as every connection expects it.
  if (auto reopened = open_cell_site_db(folder.string()); !reopened)
    shell::append_error_record(
        "command", "cell_site_db",
        fmt::format("The compacted database could not be opened after it was put in place: {}", reopened.error()));

  result.before_bytes = before_bytes;
  result.after_bytes = file_length(database).value_or(0);
  result.old_copy = old_copy.string();
  result.seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

Outcome<json> run_compact_job(const std::string& folder, std::uint64_t starting_length, std::uint64_t job,
                              const std::atomic<bool>& cancel, const StageReporter& report) {
  json record = {{"job", job},
                 {"started_at", time::rfc3339_utc(std::chrono::system_clock::now())},
                 {"running", true},
                 {"before_bytes", starting_length}};
  write_compact_record(record);
  shell::append_diagnostic_record({{"phase", "cellSiteCompactStarted"}, {"beforeBytes", starting_length}});

  std::string last_phase;
  const StageReporter progress = [&](const StageProgress& stage) { log_compact_stage(last_phase, report, stage); };
  auto outcome = compact_cell_site_db(folder, cancel, progress);

  record["running"] = false;
  record["finished_at"] = time::rfc3339_utc(std::chrono::system_clock::now());
  if (!outcome) {
    record["error"] = outcome.error();
    shell::append_diagnostic_record({{"phase", "cellSiteCompactFailed"}, {"error", outcome.error()}});
    shell::append_error_record("cell site database", "compact", outcome.error());
  } else {
    record["outcome"] = to_json(*outcome);
    shell::append_diagnostic_record({{"phase", outcome->cancelled ? "cellSiteCompactCanceled" : "cellSiteCompactDone"},
                                     {"beforeBytes", outcome->before_bytes},
                                     {"afterBytes", outcome->after_bytes},
                                     {"seconds", outcome->seconds}});
  }
  write_compact_record(record);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_json(*outcome);
}

}  // namespace zarvo::cell_site_db
