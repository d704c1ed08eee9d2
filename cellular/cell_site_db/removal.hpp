#pragma once
// Taking one list out of the cell-site database in one transaction, and the
// watcher that interrupts the running statement when a job is cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

// How often the cancel watcher looks at the job's cancel flag.
inline constexpr std::chrono::milliseconds kCancelPoll{200};

// Removes the list: its bit from every place and other-columns row of its
// carrier, what no list holds any more, the layouts and dictionaries nothing
// uses, its provenance and its own rows. Packed rows keep the bit; the id is
// recorded in removed_lists instead when the carrier has any. An id that is
// no list changes nothing and succeeds. While a statement runs, a set cancel
// flag interrupts it; any failure once the flag is set reads "Canceled.".
Outcome<> remove_list(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                      const StageReporter& report, std::chrono::milliseconds poll = kCancelPoll);
// The transaction itself, without the watcher: rolled back on every way out
// but its commit. The flag is looked at once, after the last statement.
Outcome<> remove_cell_site_list(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                                const StageReporter& report);

// The worker of a "remove_job": {"cancelled": false} once removed,
// {"cancelled": true} when the cancel stopped it, else the failure's text.
Outcome<json> run_remove_job(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                             const StageReporter& report);

Outcome<bool> carrier_has_packs(sql::Connection& db, const std::string& carrier);

// Set by the working thread as soon as its operation has returned; wakes the
// watcher at once, so a short operation does not wait out a poll.
class CancelWatchDone {
 public:
  void set();
  // Waits up to `period` for the flag; answers whether it is set.
  bool wait_for(std::chrono::milliseconds period);

  // Runs `interrupt` unless the flag is set, holding the lock so that the
  // flag cannot be set (and the operation's connection let go) meanwhile.
  template <class Interrupt>
  void unless_done(Interrupt&& interrupt) {
    std::lock_guard lock(mutex_);
    if (!done_) interrupt();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// Until `done` is set: every `poll`, once the cancel flag is set, interrupts
// the connection's running statement once and ends.
void cell_site_cancel_watch(CancelWatchDone& done, const std::atomic<bool>& cancel, const sql::Connection& db,
                            std::chrono::milliseconds poll);

// Runs `operation` (answering an Outcome) on this thread with the cancel
// watcher beside it on a thread of its own, and waits for the watcher before
// it answers. The operation is not run without its watcher: when no thread
// can be started, that is the answer.
template <class Operation>
auto run_with_cancel_watch(const sql::Connection& db, const std::atomic<bool>& cancel, Operation&& operation,
                           std::chrono::milliseconds poll = kCancelPoll) -> decltype(operation()) {
  CancelWatchDone done;
  std::thread watcher;
  try {
    watcher = std::thread([&] { cell_site_cancel_watch(done, cancel, db, poll); });
  } catch (const std::system_error& error) {
    return std::unexpected(fmt::format("The cancel watch could not be started: {}", error.what()));
  }
  auto result = operation();
  done.set();
  watcher.join();
  return result;
}

}  // namespace zarvo::cell_site_db
