#pragma once
// The jobs that hand their work to list intake: adding one list and taking
// out the lists it replaces, adding every list of a plan, and inspecting a
// list's files before it is added. Each runs inside the job frame, which
// opens the database and sends the final payload.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cellular/cell_site_db/arguments.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/find_list_cells.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "cellular/cell_site_db/jobs.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/desktop/folder_walks.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

// Adds the list, then, unless the adding was cancelled, removes each list
// of `replaces` in order but the one that now holds the data. The removals
// cannot be cancelled and report nothing: once the new list is in, the
// lists it replaces go whatever the user does. Answers [{label, outcome,
// replaced}]; a failing add or removal is the job's error.
Outcome<json> run_import_job(sql::Connection& db, const std::string& folder, const ListSpec& spec,
                             const std::vector<std::int64_t>& replaces, const std::atomic<bool>& cancel,
                             const StageReporter& report);

// Adds the planned lists one after another until the cancel flag is seen
// before a list, each with its own reporter, and sends a "list" payload for
// each. The files that were online only are handed back after their list
// was read, whatever the adding answered. A list that fails carries its
// error and the next one is added: the job answers every list it handled.
Outcome<json> run_import_plan_job(const JobWork& work, const std::string& folder, const std::vector<PlannedList>& lists,
                                  const desktop::MakeOnlineOnly& make_online_only = desktop::make_online_only);

// Locates the cells of each list in order, each with its own reporter, and
// stops after a list whose answer was cancelled. A list that fails is the
// job's error: the answers before it are dropped.
Outcome<json> run_locate_job(const JobWork& work, const std::vector<LocateEntry>& lists,
                             const CloudPlaceholders& cloud = {});

// The inspection, or {"cancelled": true} when the cancel flag stopped it.
Outcome<json> run_inspect_job(const std::vector<std::string>& paths, const std::atomic<bool>& cancel,
                              const StageReporter& report);

}  // namespace zarvo::cell_site_db
