/*
 * Runs the database's long work one job at a time and keeps a status that can be read meanwhile.
 * launch claims the queue, resets the status and hands run_job to a thread; run_job opens the
 * database, calls the worker, leaves the queue and sends the final payload. Payloads go through
 * emit_cell_site_progress, which folds them into the status before sending them on. The queue and
 * the status have a lock each, and no function here holds both at once.
 */
#include "cellular/cell_site_db/jobs.hpp"

#include <utility>

#include "cellular/cell_site_db/arguments.hpp"
#include "platform/time/civil.hpp"
#include "shell/dispatch/background_work.hpp"
#include "shell/dispatch/threads.hpp"

namespace zarvo::cell_site_db {

namespace {

constexpr const char* kQueueUnavailable = "The import queue is unavailable.";
constexpr const char* kQueueBusy =
    "Lists are already being added to the database. Wait for that to finish, or cancel it.";
constexpr const char* kNoThread = "The job could not be started: no thread was left for it.";
constexpr auto kReadingInterval = std::chrono::milliseconds(250);

bool start_detached(std::function<void()> body) { return shell::spawn_named_thread("cell-site-job", std::move(body)); }

json final_payload(std::uint64_t number, Outcome<json> outcome) {
  if (outcome) return {{"job", number}, {"kind", "done"}, {"result", std::move(*outcome)}};
  return {{"job", number}, {"kind", "error"}, {"error", std::move(outcome.error())}};
}

// Folds a payload into the status; the caller holds the status lock and has matched the job
// number. A kind not named here changes nothing, and the result of a "done" payload is not kept,
// so it reaches the front end through the event alone.
void apply_payload(CellSiteJobStatus& status, const json& payload) {
  const std::string kind = json_string_field(payload, "kind");
  // A missing or unusable number leaves the old one: after index 2 of 5, a payload with just total
  // 6 gives 2 of 6.
  const auto take_position = [&] {
    if (const auto index = non_negative_integer(member_or_null(payload, "index"))) status.index = *index;
    if (const auto total = non_negative_integer(member_or_null(payload, "total"))) status.total = *total;
  };
  if (kind == "progress") {
    take_position();
    status.progress = member_or_null(payload, "progress");
  } else if (kind == "list") {
    take_position();
    status.results.push_back(member_or_null(payload, "result"));
  } else if (kind == "done") {
    status.running = false;
  } else if (kind == "error") {
    status.running = false;
    const json& error = member_or_null(payload, "error");
    status.error = error.is_string() ? std::optional(error.get<std::string>()) : std::nullopt;
  }
}

}  // namespace

json to_json(const CellSiteJobStatus& status) {
  return {{"job", status.job},
          {"action", status.action},
          {"started_at", status.started_at},
          {"running", status.running},
          {"index", status.index},
          {"total", status.total},
          {"progress", status.progress},
          {"results", status.results},
          {"error", status.error ? json(*status.error) : json(nullptr)}};
}

// The constructor is private, out of std::make_shared's reach. A shared_ptr must own the object,
// since launch calls shared_from_this.
std::shared_ptr<CellSiteJobs> CellSiteJobs::make(JobClock clock, JobThreadStarter start_thread) {
  return std::shared_ptr<CellSiteJobs>(new CellSiteJobs(std::move(clock), std::move(start_thread)));
}

CellSiteJobs::CellSiteJobs(JobClock clock, JobThreadStarter start_thread)
    : clock_(std::move(clock)),
      start_thread_(start_thread ? std::move(start_thread) : JobThreadStarter(start_detached)) {}

Outcome<json> CellSiteJobs::launch(CellSiteJob job, std::shared_ptr<shell::EventSink> events) {
  std::uint64_t number = 0;
  // Shared by the queue entry and the thread's body, so the worker's reference stays good after
  // the entry is erased.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    // The check and the insert share one hold of the lock, so two launches cannot both find the
    // queue empty. The number is drawn after the checks: a refused launch uses none up.
    auto queue = queue_lock_.lock();
    if (!queue) return std::unexpected(kQueueUnavailable);
    // Whatever its kind, the job in the queue may be writing the database.
    if (!queue_.empty()) return std::unexpected(kQueueBusy);
    number = counter_.fetch_add(1);
    queue_.emplace(number, cancel);
  }
  // Set before the thread starts, or the job's first payloads would meet the previous status and
  // be left out of this one. If the lock cannot be had, the job runs without a status.
  if (auto status = status_lock_.lock())
    status_ = CellSiteJobStatus{.job = number,
                                .action = job.action,
                                .started_at = time::rfc3339_utc(clock_.wall()),
                                .running = true,
                                .index = 0,
                                .total = 0,
                                .progress = nullptr,
                                .results = {},
                                .error = std::nullopt};

  // The job counts as background work until its final event is out, so a
  // headless call waits for it.
  const bool started =
      start_thread_([self = shared_from_this(), number, cancel, job = std::move(job), events,
                     hold = shell::hold_background_work()] { self->run_job(number, cancel, job, events); });
  if (!started) {
    // Nothing will end the job: take it out here, or every later launch
    // would meet it in the queue.
    leave_queue(number);
    // This payload also sets running to false in the status filled above; otherwise a compaction
    // that never began would go on refusing list changes.
    emit_cell_site_progress(*events, final_payload(number, std::unexpected(std::string(kNoThread))));
    return std::unexpected(kNoThread);
  }
  return json{{"job", number}};
}

void CellSiteJobs::run_job(std::uint64_t number, const std::shared_ptr<std::atomic<bool>>& cancel,
                           const CellSiteJob& job, const std::shared_ptr<shell::EventSink>& events) {
  Outcome<json> outcome;
  {
    // Declared in the inner block so that the connection closes before the job leaves the queue
    // and another can be launched.
    std::optional<sql::Connection> db;
    if (job.folder) {
      auto opened = open_cell_site_db(*job.folder);
      if (opened)
        db = std::move(*opened);
      else
        outcome = std::unexpected(std::move(opened.error()));
    }
    if (!job.folder || db) {
      // A second back, so that the job's first report is never thinned out.
      JobProgressContext context{.job = number,
                                 .index = job.index,
                                 .total = job.total,
                                 .events = events,
                                 .last_sent = clock_.monotonic() - std::chrono::seconds(1)};
      const StageReporter report = [&](const StageProgress& progress) { report_job_stage(context, progress); };
      const auto list_reporter = [&](std::uint64_t index, std::uint64_t total) -> StageReporter {
        // Held by pointer so that copies of one list's reporter share a single last_sent; a
        // context captured by value would be copied with each std::function.
        auto list_context = std::make_shared<JobProgressContext>(context);
        list_context->index = index;
        list_context->total = total;
        list_context->last_sent = clock_.monotonic() - std::chrono::seconds(1);
        return [this, list_context](const StageProgress& progress) { report_job_stage(*list_context, progress); };
      };
      const auto send_list_result = [&](std::uint64_t index, std::uint64_t total, const json& result) {
        emit_cell_site_progress(
            *events, {{"job", number}, {"kind", "list"}, {"index", index}, {"total", total}, {"result", result}});
      };
      outcome = job.worker(JobWork{db ? &*db : nullptr, *cancel, report, list_reporter, send_list_result, number});
    }
  }
  // Out of the queue before the final event, so that a front end reacting to
  // it can launch the next job at once.
  leave_queue(number);
  emit_cell_site_progress(*events, final_payload(number, std::move(outcome)));
}

void CellSiteJobs::leave_queue(std::uint64_t number) {
  if (auto queue = queue_lock_.lock()) queue_.erase(number);
}

// Numbers not in the queue are ignored. The entry stays until run_job is done with the worker, so
// a launch right after a cancel can still be refused.
void CellSiteJobs::cancel(std::uint64_t job) {
  auto queue = queue_lock_.lock();
  if (!queue) return;
  if (const auto found = queue_.find(job); found != queue_.end()) found->second->store(true);
}

json CellSiteJobs::job_status() {
  auto status = status_lock_.lock();
  if (!status || !status_) return nullptr;
  return to_json(*status_);
}

bool CellSiteJobs::is_compacting() {
  auto status = status_lock_.lock();
  return status && status_ && status_->running && status_->action == "compact";
}

std::optional<std::string> CellSiteJobs::compaction_refusal() {
  if (is_compacting()) return kCompactionRefusal;
  return std::nullopt;
}

void CellSiteJobs::emit_cell_site_progress(shell::EventSink& events, const json& payload) {
  // The status is changed first, so a front end that reacts to the event reads the new one. The
  // lock is let go before emit, so a sink may ask for the status itself.
  if (auto status = status_lock_.lock()) {
    const auto job = non_negative_integer(member_or_null(payload, "job"));
    // run_job leaves the queue before its final payload, so a newer job may own the status by
    // then; the number keeps the late payload from ending it.
    if (status_ && job && *job == status_->job) apply_payload(*status_, payload);
  }
  events.emit(kCellSiteProgressEvent, payload);
}

void CellSiteJobs::report_job_stage(JobProgressContext& context, const StageProgress& progress) {
  const auto now = clock_.monotonic();
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - context.last_sent);
  if (since < kReadingInterval && progress.stage == "Reading") return;
  // Every sent report restarts the wait, whatever its stage: after "Storing" at 252 ms, "Reading"
  // at 400 ms is dropped (148 ms) and at 502 ms is sent (250 ms).
  context.last_sent = now;
  emit_cell_site_progress(*context.events, {{"job", context.job},
                                            {"kind", "progress"},
                                            {"index", context.index},
                                            {"total", context.total},
                                            {"progress", to_json(progress)}});
}

CellSiteJobs& cell_site_jobs() {
  // Never destroyed: a detached job thread may still use it during exit.
  static auto* jobs = new std::shared_ptr<CellSiteJobs>(CellSiteJobs::make());
  return **jobs;
}

}  // namespace zarvo::cell_site_db
