/*
 * Runs the intake jobs by calling the intake functions and turning their answers into JSON. A
 * single import adds its list first and removes the replaced ones after, so a failed or cancelled
 * add costs no held list. The plan and locate jobs walk their lists in order with a reporter for
 * each; a plan records a list's failure and goes on, while locating ends at the first one.
 * Inspection turns a cancelled reading into an ordinary result.
 */
#include "cellular/cell_site_db/intake_jobs.hpp"

#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/intake/inspect_lists.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/intake/locate_cells.hpp"
#include "cellular/cell_site_db/intake/plan_import.hpp"
#include "cellular/cell_site_db/removal.hpp"

namespace zarvo::cell_site_db {

Outcome<json> run_import_job(sql::Connection& db, const std::string& folder, const ListSpec& spec,
                             const std::vector<std::int64_t>& replaces, const std::atomic<bool>& cancel,
                             const StageReporter& report) {
  auto added = add_cell_site_list(db, folder, spec, cancel, report);
  if (!added) return std::unexpected(std::move(added.error()));
  json replaced = json::array();
  if (!added->cancelled) {
    // The removals get a flag of their own that nothing sets, so a cancel arriving during them has
    // no effect.
    const std::atomic<bool> never_cancelled{false};
    const StageReporter silent = [](const StageProgress&) {};
    for (const std::int64_t id : replaces) {
      // The list that now holds the data stays, even when it held it before.
      if (id == added->id) continue;
      // A failed removal ends the job with its error, and the ids gathered so far are not
      // answered.
      if (auto removed = remove_list(db, id, never_cancelled, silent); !removed)
        return std::unexpected(std::move(removed.error()));
      replaced.push_back(id);
    }
  }
  return json::array({json{{"label", spec.label}, {"outcome", to_json(*added)}, {"replaced", std::move(replaced)}}});
}

Outcome<json> run_import_plan_job(const JobWork& work, const std::string& folder, const std::vector<PlannedList>& lists,
                                  const desktop::MakeOnlineOnly& make_online_only) {
  json results = json::array();
  const std::uint64_t total = lists.size();
  for (std::uint64_t index = 0; index < total; ++index) {
    // The flag is read before each list, so the answer may hold fewer entries than the plan, or
    // none.
    if (work.cancel.load()) break;
    const PlannedList& list = lists[index];
    const StageReporter report = work.list_reporter(index, total);
    auto added = add_cell_site_list(*work.db, folder, list_spec_from_plan(list), work.cancel, report);
    // Reading a placeholder downloaded it: give it back whatever came of it.
    for (const PlannedFile& file : list.files)
      if (file.online_only) make_online_only(file.path);
    json result{{"label", list.label}};
    // Each entry carries either an outcome or an error, never both.
    if (added)
      result["outcome"] = to_json(*added);
    else
      result["error"] = std::move(added.error());
    // Sent before the result is moved into the answer; the other way round the payload would lose
    // its content.
    work.send_list_result(index, total, result);
    results.push_back(std::move(result));
  }
  return results;
}

Outcome<json> run_locate_job(const JobWork& work, const std::vector<LocateEntry>& lists,
                             const CloudPlaceholders& cloud) {
  json results = json::array();
  const std::uint64_t total = lists.size();
  for (std::uint64_t index = 0; index < total; ++index) {
    auto located = locate_list_cells(*work.db, lists[index].list_id, lists[index].cells, work.cancel,
                                     work.list_reporter(index, total), cloud);
    if (!located) return std::unexpected(std::move(located.error()));
    // The cancelled answer is added before the loop ends, so the caller finds it as the last
    // entry.
    results.push_back(to_json(*located));
    if (located->cancelled) break;
  }
  return results;
}

Outcome<json> run_inspect_job(const std::vector<std::string>& paths, const std::atomic<bool>& cancel,
                              const StageReporter& report) {
  auto inspection = inspect_list_files(paths, cancel, report);
  if (inspection) return to_json(*inspection);
  // A cancelled reading arrives as an error and is told apart here from a real failure.
  if (is_list_read_canceled(inspection.error())) return json{{"cancelled", true}};
  return std::unexpected(std::move(inspection.error()));
}

}  // namespace zarvo::cell_site_db
