#pragma once
// The cell-site database's long work runs as jobs: one at a time in the
// whole process, each on a thread of its own, followed by the front end
// through "cell-site-db-progress" events, the job status and cancellation.
// Job threads are not joined; what they share lives until they let go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"
#include "platform/sync/poisonable_mutex.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kCellSiteProgressEvent = "cell-site-db-progress";
inline constexpr const char* kCompactionRefusal =
    "The cell site database is being compacted. Wait for that to finish, or cancel it, before changing its lists.";

// The current or last job, as job_status answers it.
struct CellSiteJobStatus {
  std::uint64_t job = 0;
  std::string action;
  std::string started_at;
  bool running = true;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  json progress;  // the last stage report sent, or null
  std::vector<json> results;
  std::optional<std::string> error;
};
json to_json(const CellSiteJobStatus& status);

// The clocks of the job state; tests set their own.
struct JobClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};
// Starts the body on a thread of its own; false when none could be started
// (the body is then dropped without running).
using JobThreadStarter = std::function<bool(std::function<void()>)>;

// What a worker runs with on its job's thread.
struct JobWork {
  sql::Connection* db;  // the database of the job's folder; null for kinds that open their own files
  const std::atomic<bool>& cancel;
  const StageReporter& report;
  // For jobs that work through several lists: a fresh reporter whose reports
  // say list `index` of `total`, and the "list" payload of one finished list.
  std::function<StageReporter(std::uint64_t index, std::uint64_t total)> list_reporter = {};
  std::function<void(std::uint64_t index, std::uint64_t total, const json& result)> send_list_result = {};
};
using JobWorker = std::function<Outcome<json>(const JobWork& work)>;

// One job to launch: its action name, the folder whose database the frame
// opens for it (none for kinds that open their own files), the index and
// total its stage reports carry, and its worker.
struct CellSiteJob {
  std::string action;
  std::optional<std::string> folder;
  std::uint64_t index = 0;
  std::uint64_t total = 1;
  JobWorker worker;
};

// The stage reporter of one job; reports of the stage "Reading", which list
// intake sends again and again, are thinned to one per 250 ms.
struct JobProgressContext {
  std::uint64_t job = 0;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::shared_ptr<shell::EventSink> events;
  std::chrono::steady_clock::time_point last_sent;
};

class CellSiteJobs : public std::enable_shared_from_this<CellSiteJobs> {
 public:
  static std::shared_ptr<CellSiteJobs> make(JobClock clock = {}, JobThreadStarter start_thread = {});

  // {"job": n}, or why no job was started: another is in the queue, the
  // queue is unavailable, or no thread could be started for it.
  Outcome<json> launch(CellSiteJob job, std::shared_ptr<shell::EventSink> events);
  // Sets the job's cancel flag when it is in the queue; the worker stops at
  // its next look at the flag.
  void cancel(std::uint64_t job);
  // A copy of the status; null before the first launch.
  json job_status();
  bool is_compacting();
  // The compaction text while a compaction runs.
  std::optional<std::string> compaction_refusal();

  // Applies the payload to the status when it is about the status's job,
  // then emits it whatever it is.
  void emit_cell_site_progress(shell::EventSink& events, const json& payload);
  void report_job_stage(JobProgressContext& context, const StageProgress& progress);

 private:
  CellSiteJobs(JobClock clock, JobThreadStarter start_thread);
  void run_job(std::uint64_t number, const std::shared_ptr<std::atomic<bool>>& cancel, const CellSiteJob& job,
               const std::shared_ptr<shell::EventSink>& events);
  void leave_queue(std::uint64_t number);
  friend struct CellSiteJobsTestAccess;

  JobClock clock_;
  JobThreadStarter start_thread_;
  sync::PoisonableMutex queue_lock_;
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> queue_;
  sync::PoisonableMutex status_lock_;
  std::optional<CellSiteJobStatus> status_;
  std::atomic<std::uint64_t> counter_{1};
};

// The process's job state, made on first use.
CellSiteJobs& cell_site_jobs();

}  // namespace zarvo::cell_site_db
