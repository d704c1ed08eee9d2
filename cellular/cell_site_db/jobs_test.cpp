/*
 * Drives the job state without real threads or real waiting: the harness keeps each thread body
 * until a test runs it, and supplies the clocks. A typical test launches a job, looks at the
 * status while the job waits in the queue, runs its body on the test's own thread, and then checks
 * the status and the payloads the sink recorded. Locks are broken through a friend struct to check
 * what still works without the queue or the status.
 */
#include "cellular/cell_site_db/jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/time/date_text.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {

// Breaks a lock the way a failing holder does.
struct CellSiteJobsTestAccess {
  // The exception unwinds past the held guard, which is what leaves the lock broken; later lock
  // calls then give nothing, and the job state has to cope.
  static void break_lock(sync::PoisonableMutex& lock) {
    try {
      auto held = lock.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }
  static void break_queue(CellSiteJobs& jobs) { break_lock(jobs.queue_lock_); }
  static void break_status(CellSiteJobs& jobs) { break_lock(jobs.status_lock_); }
};

namespace {

using namespace std::chrono_literals;

class RecordingSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(event, kCellSiteProgressEvent);
    payloads_.push_back(payload);
  }
  std::vector<json> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::vector<json> payloads_;
};

// Index 0 and total 1 are the struct's defaults; without a folder, run_job opens no database and
// passes the worker a null one.
CellSiteJob job_of(std::string action, JobWorker worker, std::optional<std::string> folder = std::nullopt) {
  CellSiteJob job;
  job.action = std::move(action);
  job.folder = std::move(folder);
  job.worker = std::move(worker);
  return job;
}

// Job threads that run only when the test says so, and a clock it moves.
struct Harness {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // Bodies wait here, so a launched job stays in the queue until run_thread is called for it.
  std::vector<std::function<void()>> threads;
  bool threads_start = true;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // The clock and the starter capture this harness by pointer, so it must stay where it was made.
  // The wall clock stands at 1735787045123 ms, which is 2025-01-02 03:04:05.123 UTC.
  std::shared_ptr<CellSiteJobs> jobs =
      CellSiteJobs::make(JobClock{.monotonic = [this] { return now; },
                                  .wall = [] { return std::chrono::system_clock::time_point(1735787045123ms); }},
                         [this](std::function<void()> body) {
                           if (!threads_start) return false;
                           threads.push_back(std::move(body));
                           return true;
                         });

  Outcome<json> launch(JobWorker worker, std::string action = "inspect_job") {
    return jobs->launch(job_of(std::move(action), std::move(worker)), sink);
  }
  // Runs the body on the calling thread: when this returns, the job is over and its final payload
  // has been sent.
  void run_thread(std::size_t i) { threads.at(i)(); }
};

JobWorker answering(Outcome<json> outcome) {
  return [outcome](const JobWork&) { return outcome; };
}

TEST(CellSiteJobs, OneJobAtATimeNumberedInLaunchOrder) {
  Harness h;
  EXPECT_EQ(h.jobs->job_status(), nullptr);
  EXPECT_EQ(h.launch(answering(std::unexpected(std::string("It failed.")))), json({{"job", 1}}));
  // Total is still 0 here, not the job's 1: launch starts the status at 0, and a progress or list
  // payload fills it in.
  const json launched = h.jobs->job_status();
  EXPECT_EQ(launched, json::parse(R"({"job": 1, "action": "inspect_job", "started_at": "2025-01-02T03:04:05.123+00:00",
    "running": true, "index": 0, "total": 0, "progress": null, "results": [], "error": null})"));

  // Every kind waits for the job in the queue, and the refused launch takes
  // no number.
  for (const char* action : {"export", "compact", "remove_job"})
    EXPECT_EQ(h.launch(answering(json(true)), action),
              std::unexpected(std::string("Lists are already being added to the database. Wait for that to finish, "
                                          "or cancel it.")));
  EXPECT_EQ(h.threads.size(), 1u);

  h.run_thread(0);
  EXPECT_EQ(h.sink->payloads().back(), json::parse(R"({"job": 1, "kind": "error", "error": "It failed."})"));
  json failed = launched;
  failed["running"] = false;
  failed["error"] = "It failed.";
  EXPECT_EQ(h.jobs->job_status(), failed);

  EXPECT_EQ(h.launch(answering(json{{"cancelled", false}}), "remove_job"), json({{"job", 2}}));
  h.run_thread(1);
  EXPECT_EQ(h.sink->payloads().back(), json::parse(R"({"job": 2, "kind": "done", "result": {"cancelled": false}})"));
  const json done = h.jobs->job_status();
  EXPECT_EQ(done["running"], false);
  // Launching job 2 replaced the whole status, so the error of job 1 is gone.
  EXPECT_EQ(done["error"], nullptr);
  EXPECT_EQ(done["results"], json::array());
  // The worker's result travels in the final event and is not part of the status.
  EXPECT_FALSE(done.contains("result"));
}

TEST(CellSiteJobs, ReadingReportsAreThinnedToOnePer250Milliseconds) {
  Harness h;
  // Times count from the start of the worker, which moves the clock itself; no real time has to
  // pass.
  std::vector<std::pair<std::chrono::milliseconds, const char*>> reports = {
      {0ms, "Reading"},                        // the first of a job is always sent
      {100ms, "Reading"},                      // dropped
      {249ms, "Reading"},                      // dropped: 249 ms since the last sent
      {250ms, "Reading"},                      // sent
      {251ms, "Storing"},                      // other stages are never thinned
      {252ms, "Storing"}, {400ms, "Reading"},  // dropped: a sent report of any stage starts the wait again
      {502ms, "Reading"},                      // sent
  };
  ASSERT_EQ(h.launch([&](const JobWork& work) -> Outcome<json> {
    const auto start = h.now;
    for (const auto& [at, stage] : reports) {
      h.now = start + at;
      StageProgress progress;
      progress.stage = stage;
      progress.list = "June";
      progress.rows = 5;
      work.report(progress);
    }
    return json(nullptr);
  }),
            json({{"job", 1}}));
  h.run_thread(0);
  std::vector<std::string> sent;
  for (const auto& payload : h.sink->payloads())
    if (payload["kind"] == "progress") sent.push_back(payload["progress"]["stage"].get<std::string>());
  // The reports sent are those at 0, 250, 251, 252 and 502 ms. The one at 400 ms came 148 ms after
  // the last sent one.
  EXPECT_EQ(sent, (std::vector<std::string>{"Reading", "Reading", "Storing", "Storing", "Reading"}));
  EXPECT_EQ(h.sink->payloads().front(), json::parse(R"({"job": 1, "kind": "progress", "index": 0, "total": 1,
    "progress": {"stage": "Reading", "list": "June", "file": "", "rows": 5, "cells": 0, "bytes_done": 0,
    "bytes_total": 0}})"));
  EXPECT_EQ(h.jobs->job_status()["progress"]["stage"], "Reading");
  EXPECT_EQ(h.jobs->job_status()["total"], 1);
}

TEST(CellSiteJobs, PayloadsChangeOnlyTheirOwnJobsStatus) {
  Harness h;
  // The body is never run, so the payloads below are the only ones and the job stays running.
  ASSERT_TRUE(h.launch(answering(json(nullptr))));
  auto& jobs = *h.jobs;
  jobs.emit_cell_site_progress(*h.sink, json::parse(R"({"job": 1, "kind": "list", "index": 2, "total": 5,
    "result": {"id": 4}})"));
  // Without an index the 2 stays; total becomes 6, and the missing progress member is stored as
  // null.
  jobs.emit_cell_site_progress(*h.sink, json::parse(R"({"job": 1, "kind": "progress", "total": 6})"));
  // The late final payload of another job is sent on and changes nothing.
  jobs.emit_cell_site_progress(*h.sink, json::parse(R"({"job": 0, "kind": "done", "result": 1})"));
  // The number as a string does not match job 1, so this error does not end it.
  jobs.emit_cell_site_progress(*h.sink, json::parse(R"({"job": "1", "kind": "error", "error": "x"})"));
  // The job matches but the kind is unknown, so index 9 is not taken.
  jobs.emit_cell_site_progress(*h.sink, json::parse(R"({"job": 1, "kind": "other", "index": 9})"));
  const json status = jobs.job_status();
  EXPECT_EQ(status["index"], 2);
  EXPECT_EQ(status["total"], 6);
  EXPECT_EQ(status["progress"], nullptr);
  EXPECT_EQ(status["results"], json::parse(R"([{"id": 4}])"));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(h.sink->payloads().size(), 5u);
}

TEST(CellSiteJobs, CancelSetsTheFlagOfTheJobInTheQueueOnly) {
  Harness h;
  bool saw_cancel = false;
  ASSERT_TRUE(h.launch([&](const JobWork& work) -> Outcome<json> {
    saw_cancel = work.cancel.load();
    return json{{"cancelled", saw_cancel}};
  }));
  // Neither number is in the queue, so job 1 keeps its flag unset.
  h.jobs->cancel(0);
  h.jobs->cancel(2);
  h.run_thread(0);
  EXPECT_FALSE(saw_cancel);

  ASSERT_TRUE(h.launch([&](const JobWork& work) -> Outcome<json> {
    saw_cancel = work.cancel.load();
    return json{{"cancelled", saw_cancel}};
  }));
  // This is job 2, cancelled before its body runs: the worker reads the same flag, so it sees the
  // cancel as soon as it starts.
  h.jobs->cancel(2);
  h.run_thread(1);
  EXPECT_TRUE(saw_cancel);
  // A cancelled job still ends as "done" when its worker returns a value; here that value says it
  // was cancelled.
  EXPECT_EQ(h.sink->payloads().back()["result"], json({{"cancelled", true}}));
}

TEST(CellSiteJobs, CompactionRefusalLastsUntilItsFinalPayload) {
  Harness h;
  EXPECT_EQ(h.jobs->compaction_refusal(), std::nullopt);
  ASSERT_TRUE(h.launch(answering(json::object()), "compact"));
  // Counts as compacting from the launch on, before the thread has run.
  EXPECT_TRUE(h.jobs->is_compacting());
  EXPECT_EQ(h.jobs->compaction_refusal(), std::string(kCompactionRefusal));
  h.run_thread(0);
  EXPECT_FALSE(h.jobs->is_compacting());
  EXPECT_EQ(h.jobs->compaction_refusal(), std::nullopt);
}

TEST(CellSiteJobs, AJobWhoseThreadCannotStartEndsWithItsError) {
  Harness h;
  h.threads_start = false;
  const char* why = "The job could not be started: no thread was left for it.";
  // A compaction, so that a status left running would show below in is_compacting.
  EXPECT_EQ(h.launch(answering(json(true)), "compact"), std::unexpected(std::string(why)));
  EXPECT_EQ(h.sink->payloads(), (std::vector<json>{{{"job", 1}, {"kind", "error"}, {"error", why}}}));
  const json status = h.jobs->job_status();
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["error"], why);
  EXPECT_FALSE(h.jobs->is_compacting());
  // Nothing is left in the queue to refuse the next launch.
  h.threads_start = true;
  EXPECT_EQ(h.launch(answering(json(true))), json({{"job", 2}}));
}

TEST(CellSiteJobs, ABrokenQueueLockRefusesLaunches) {
  Harness h;
  // Launched before the lock breaks, so its entry is in the queue when the body runs.
  ASSERT_TRUE(h.launch(answering(json(true))));
  CellSiteJobsTestAccess::break_queue(*h.jobs);
  // The finishing job cannot leave the queue, and says so to nobody: its
  // final payload still goes out.
  h.run_thread(0);
  EXPECT_EQ(h.jobs->job_status()["running"], false);
  EXPECT_EQ(h.launch(answering(json(true))), std::unexpected(std::string("The import queue is unavailable.")));
  h.jobs->cancel(1);
  EXPECT_EQ(h.threads.size(), 1u);
}

TEST(CellSiteJobs, ABrokenStatusLockLeavesTheStatusOut) {
  Harness h;
  ASSERT_TRUE(h.launch(answering(json(true)), "compact"));
  CellSiteJobsTestAccess::break_status(*h.jobs);
  // Null, as before the first launch, though the job is still in the queue.
  EXPECT_EQ(h.jobs->job_status(), nullptr);
  EXPECT_FALSE(h.jobs->is_compacting());
  h.run_thread(0);
  EXPECT_EQ(h.sink->payloads().back()["kind"], "done");
  // The queue has its own lock, so launching still works without a status.
  EXPECT_EQ(h.launch(answering(json(true))), json({{"job", 2}}));
}

TEST(CellSiteJobs, AJobWhoseDatabaseCannotOpenEndsWithTheOpensText) {
  Harness h;
  const auto folder = stores::testing::fresh_dir("cell-site-job") / "file";
  std::ofstream(folder) << "a file where the folder should be";
  bool ran = false;
  ASSERT_TRUE(h.jobs->launch(job_of(
                                 "remove_job",
                                 [&](const JobWork&) -> Outcome<json> {
                                   ran = true;
                                   return json(true);
                                 },
                                 folder.string()),
                             h.sink));
  h.run_thread(0);
  EXPECT_FALSE(ran);
  const json last = h.sink->payloads().back();
  EXPECT_EQ(last["kind"], "error");
  EXPECT_TRUE(last["error"].get<std::string>().starts_with("The cell site database folder could not be made: "))
      << last;
}

TEST(CellSiteJobs, StartedAtIsRecordedInUtc) {
  const auto status = [](std::chrono::system_clock::time_point at) {
    // The starter claims success and drops the body: started_at is filled in by launch, so the job
    // need not run.
    auto jobs = CellSiteJobs::make(JobClock{.wall = [at] { return at; }}, [](std::function<void()>) { return true; });
    EXPECT_TRUE(jobs->launch(job_of("export", answering(json(true))), std::make_shared<RecordingSink>()));
    return jobs->job_status()["started_at"].get<std::string>();
  };
  // No fraction is written for a whole second; the harness's .123 shows the other case.
  EXPECT_EQ(status(std::chrono::system_clock::time_point(1735787045s)), "2025-01-02T03:04:05+00:00");
  EXPECT_TRUE(time::read_rfc3339(status(std::chrono::system_clock::now())));
}

}  // namespace
}  // namespace zarvo::cell_site_db
