/*
 * Removes a list by clearing its bit in the sets of its carrier's rows, deleting the rows whose
 * set is then empty, and at last deleting the rows kept under the list's id. A job enters at
 * run_remove_job, which calls remove_list; that runs remove_cell_site_list on the calling thread
 * while cell_site_cancel_watch polls the shared cancel flag on another. A cancel makes the running
 * statement fail, the error travels back up, and the transaction is rolled back. CancelWatchDone
 * keeps the interrupt from coming after the operation has ended.
 */
#include "cellular/cell_site_db/removal.hpp"

#include <initializer_list>

#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

// run_remove_job tells a cancel from a failure by comparing the error with this text, so both
// places that report a cancel must use it.
constexpr const char* kCanceled = "Canceled.";

Outcome<> run_statement(sql::Connection& db, std::string_view text, std::initializer_list<sql::Value> parameters) {
  auto statement = db.prepare(text);
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_values({parameters.begin(), parameters.size()}); !bound)
    return sql_failure(bound.error());
  if (auto ran = statement->run(); !ran) return sql_failure(ran.error());
  return {};
}

Outcome<> run_schema(sql::Result<> made) {
  if (!made) return sql_failure(made.error());
  return {};
}

void report_removal_stage(const StageReporter& report, const std::string& label, const char* stage) {
  StageProgress progress;
  progress.stage = stage;
  progress.list = label;
  report(progress);
}

struct ListToRemove {
  std::string carrier;
  std::string label;
};

Outcome<std::optional<ListToRemove>> read_list(sql::Connection& db, std::int64_t list_id) {
  auto statement = db.prepare("SELECT carrier, label FROM lists WHERE id = ?1");
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({list_id}); !bound) return sql_failure(bound.error());
  auto row = statement->step();
  if (!row) return sql_failure(row.error());
  if (!*row) return std::nullopt;
  auto carrier = statement->text(0);
  if (!carrier) return sql_failure(carrier.error());
  auto label = statement->text(1);
  if (!label) return sql_failure(label.error());
  return ListToRemove{std::move(*carrier), std::move(*label)};
}

// Takes the list off the other-columns rows and prunes what only it used.
// Packed rows are left as they are: their carrier records the id instead.
Outcome<> remove_from_cell_details(sql::Connection& db, std::int64_t list_id, const ListToRemove& list,
                                   const StageReporter& report) {
  const std::string_view carrier = list.carrier;
  report_removal_stage(report, list.label, "Taking the list off the cells' other columns");
  // The carrier must match as well as the bit: a set in another carrier's rows may have the same
  // bit and has to keep it.
  if (auto done = run_statement(
          db, "UPDATE cell_details SET lists = clear_bit(lists, ?2) WHERE carrier = ?1 AND has_bit(lists, ?2)",
          {carrier, list_id});
      !done)
    return done;
  report_removal_stage(report, list.label, "Removing the other columns no other list holds");
  if (auto done = run_statement(db, "DELETE FROM cell_details WHERE carrier = ?1 AND no_bits(lists)", {carrier}); !done)
    return done;
  // The statements below name tables such as cell_detail_packs and removed_lists, so these must
  // exist first. Made inside the transaction, they vanish again on a rollback.
  if (auto made = run_schema(later_tables_schema(db)); !made) return made;
  auto packed = carrier_has_packs(db, list.carrier);
  if (!packed) return std::unexpected(std::move(packed.error()));
  if (*packed) {
    if (auto done = run_statement(db, "INSERT OR IGNORE INTO removed_lists(list_id) VALUES (?1)", {list_id}); !done)
      return done;
  }
  // Runs after the rows are gone, since those still left decide which layouts are in use. Rows of
  // all carriers count here, so a layout that another carrier's row names stays.
  if (auto done = run_statement(db,
                                "DELETE FROM detail_layouts WHERE id NOT IN (SELECT DISTINCT layout FROM cell_details) "
                                "AND id NOT IN (SELECT layout FROM pack_layouts)",
                                {});
      !done)
    return done;
  if (auto done = run_statement(db, "DELETE FROM detail_lists WHERE list_id = ?1", {list_id}); !done) return done;
  // Judged by the layouts still left, so this has to follow their deletion.
  return run_statement(db, "DELETE FROM detail_dicts WHERE layout NOT IN (SELECT id FROM detail_layouts)", {});
}

}  // namespace

Outcome<bool> carrier_has_packs(sql::Connection& db, const std::string& carrier) {
  auto statement = db.prepare("SELECT 1 FROM cell_detail_packs WHERE carrier = ?1 LIMIT 1");
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({std::string_view(carrier)}); !bound) return sql_failure(bound.error());
  auto row = statement->step();
  if (!row) return sql_failure(row.error());
  return *row;
}

Outcome<> remove_cell_site_list(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                                const StageReporter& report) {
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  auto found = read_list(db, list_id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return {};
  // list refers into found and carrier views its string, so found must stay unmoved to the end of
  // the function.
  const ListToRemove& list = **found;
  const std::string_view carrier = list.carrier;

  report_removal_stage(report, list.label, "Taking the list off its cells");
  // For list 1 a set of x'06' (bits 1 and 2) becomes x'04'; x'02' ends with no bit and falls to
  // the DELETE that follows.
  if (auto done =
          run_statement(db, "UPDATE cells SET lists = clear_bit(lists, ?2) WHERE carrier = ?1 AND has_bit(lists, ?2)",
                        {carrier, list_id});
      !done)
    return done;
  report_removal_stage(report, list.label, "Removing the places no other list holds");
  if (auto done = run_statement(db, "DELETE FROM cells WHERE carrier = ?1 AND no_bits(lists)", {carrier}); !done)
    return done;

  auto has_details = has_cell_details_table(db);
  if (!has_details) return std::unexpected(std::move(has_details.error()));
  if (*has_details) {
    if (auto done = remove_from_cell_details(db, list_id, list, report); !done) return done;
  }

  report_removal_stage(report, list.label, "Removing the list");
  // Nothing here creates cell_sources, so a database without it must skip the DELETE, which would
  // fail and undo the removal.
  auto has_sources = cell_sources_table_exists(db);
  if (!has_sources) return sql_failure(has_sources.error());
  if (*has_sources > 0) {
    if (auto done = run_statement(db, "DELETE FROM cell_sources WHERE list_id = ?1", {list_id}); !done) return done;
  }
  if (auto made = run_schema(provenance_tables_schema(db)); !made) return made;
  if (auto done = run_statement(db, "DELETE FROM cell_rows WHERE list_id = ?1", {list_id}); !done) return done;
  // A database that never stored other columns skipped the later tables
  // above, and the row blocks live there.
  if (auto made = run_schema(later_tables_schema(db)); !made) return made;
  for (const char* remove : {"DELETE FROM cell_row_blocks WHERE list_id = ?1",
                             "DELETE FROM row_sources WHERE list_id = ?1", "DELETE FROM row_lists WHERE list_id = ?1",
                             "DELETE FROM list_files WHERE list_id = ?1", "DELETE FROM lists WHERE id = ?1"}) {
    if (auto done = run_statement(db, remove, {list_id}); !done) return done;
  }

  // A cancel that arrives between two statements may interrupt nothing, as the watcher tries only
  // once. This look catches it while a rollback is still possible.
  if (cancel.load()) return std::unexpected(std::string(kCanceled));
  if (auto committed = transaction->commit(); !committed) return sql_failure(committed.error());
  return {};
}

Outcome<> remove_list(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                      const StageReporter& report, std::chrono::milliseconds poll) {
  auto removed =
      run_with_cancel_watch(db, cancel, [&] { return remove_cell_site_list(db, list_id, cancel, report); }, poll);
  // An interrupted statement fails with a text of its own, replaced here. A removal already
  // committed stays a success, even if the flag was set afterwards.
  if (!removed && cancel.load()) return std::unexpected(std::string(kCanceled));
  return removed;
}

Outcome<json> run_remove_job(sql::Connection& db, std::int64_t list_id, const std::atomic<bool>& cancel,
                             const StageReporter& report) {
  auto removed = remove_list(db, list_id, cancel, report);
  if (removed) return json{{"cancelled", false}};
  if (removed.error() == kCanceled) return json{{"cancelled", true}};
  return std::unexpected(std::move(removed.error()));
}

void CancelWatchDone::set() {
  {
    // Changed under the mutex, so a waiter either sees it before it sleeps or is woken. It also
    // makes set() wait while unless_done is interrupting.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

bool CancelWatchDone::wait_for(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  // With the predicate, a flag set before the wait begins answers true at once, and a spurious
  // wakeup goes back to waiting.
  return changed_.wait_for(lock, period, [&] { return done_; });
}

void cell_site_cancel_watch(CancelWatchDone& done, const std::atomic<bool>& cancel, const sql::Connection& db,
                            std::chrono::milliseconds poll) {
  while (!cancel.load()) {
    if (done.wait_for(poll)) return;
  }
  // The operation may end between the last wait and this line, so the done flag is looked at again
  // under its lock.
  done.unless_done([&] { db.interrupt(); });
}

}  // namespace zarvo::cell_site_db
