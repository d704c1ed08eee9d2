/*
 * Runs the import, plan and inspection jobs on small CSV files in a fresh folder with a real test
 * database. Folder holds what a job needs: the database, the cancel flag, a reporter that records,
 * and helpers that write files and add lists. PlanRun stands in for the job frame and notes the
 * reporters asked for, the payloads sent and the files handed back. The tests then compare the
 * job's answer with those notes and with the list ids left in the database.
 */
#include "cellular/cell_site_db/intake_jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::fresh_dir;
using stores::testing::rows;
using stores::testing::write_file;
using testing::open_test_db;

// Two cells at two places, numbered from first_cell: 5100 gives 5100 and 5101. Files whose numbers
// start a hundred apart share no cell id.
std::string list_text(int first_cell) {
  return fmt::format("Latitude,Longitude,CellID,Tech\n40.1,-75.1,{},LTE\n40.2,-75.2,{},LTE\n", first_cell,
                     first_cell + 1);
}

struct Folder {
  fs::path folder;
  sql::Connection db;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;
  // The reporter keeps a pointer to this object. The atomic member rules out copying and moving a
  // Folder, so the pointer stays good.
  StageReporter report = [this](const StageProgress& progress) { reports.push_back(progress); };

  // The folder is declared before the database and so exists by the time the database is opened in
  // it.
  explicit Folder(const std::string& name) : folder(fresh_dir(name)), db(open_test_db(folder)) {}

  std::string file(const std::string& name, int first_cell) {
    fs::create_directories(folder / "given");
    write_file(folder / "given" / name, list_text(first_cell));
    return (folder / "given" / name).string();
  }
  ListSpec spec(std::string label, std::vector<std::string> files, std::string as_of = "2026-06") {
    return ListSpec{.carrier = "att",
                    .as_of = std::move(as_of),
                    .label = std::move(label),
                    .source = "",
                    .files = std::move(files),
                    .copy_originals = false};
  }
  // Adds through the job itself with nothing to replace. A failed add is recorded as a test
  // failure and gives 0.
  std::int64_t add(const ListSpec& spec) {
    auto added = run_import_job(db, folder.string(), spec, {}, cancel, report);
    EXPECT_TRUE(added) << added.error();
    return added ? (*added)[0]["outcome"]["id"].get<std::int64_t>() : 0;
  }
  // With one list left this is just its id, which the tests compare as text.
  std::string list_ids() { return rows(db, "SELECT group_concat(id, ' ') FROM lists"); }
};

TEST(ImportJob, AddsTheListThenRemovesTheListsItReplacesButItsOwn) {
  Folder f("import_job_replaces");
  const std::int64_t older = f.add(f.spec("May", {f.file("may.csv", 5100)}, "2026-05"));
  const std::int64_t other = f.add(f.spec("April", {f.file("april.csv", 5200)}, "2026-04"));
  const ListSpec june = f.spec("June", {f.file("june.csv", 5300)});

  // Two held lists and an unknown number are to be replaced, and the answer must name them in the
  // order given.
  auto result = run_import_job(f.db, f.folder.string(), june, {older, 99, other}, f.cancel, f.report);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 1u);
  const json& only = (*result)[0];
  EXPECT_EQ(only["label"], "June");
  const std::int64_t id = only["outcome"]["id"].get<std::int64_t>();
  EXPECT_EQ(only["outcome"]["already"], false);
  // An id that is no list is taken out as a removal that changes nothing.
  EXPECT_EQ(only["replaced"], json::array({older, 99, other}));
  EXPECT_EQ(f.list_ids(), std::to_string(id));

  // Added again with its own number among those it replaces: that number
  // stays, and the answer says the list was already held.
  auto again = run_import_job(f.db, f.folder.string(), june, {id}, f.cancel, f.report);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)[0]["outcome"]["already"], true);
  EXPECT_EQ((*again)[0]["outcome"]["id"], id);
  EXPECT_EQ((*again)[0]["replaced"], json::array());
  EXPECT_EQ(f.list_ids(), std::to_string(id));
}

TEST(ImportJob, AFailedOrCancelledAddRemovesNothing) {
  Folder f("import_job_failed");
  const std::int64_t held = f.add(f.spec("May", {f.file("may.csv", 5100)}, "2026-05"));
  // This file is never written, so the add fails before any removal could start.
  const ListSpec gone = f.spec("June", {(f.folder / "given" / "gone.csv").string()});
  auto failed = run_import_job(f.db, f.folder.string(), gone, {held}, f.cancel, f.report);
  ASSERT_FALSE(failed);
  // Adding the same list directly gives the error to expect: the job must pass it on unchanged.
  EXPECT_EQ(failed.error(), add_cell_site_list(f.db, f.folder.string(), gone, f.cancel, f.report).error());

  f.cancel = true;
  auto cancelled =
      run_import_job(f.db, f.folder.string(), f.spec("June", {f.file("june.csv", 5300)}), {held}, f.cancel, f.report);
  // With the flag set from the start, the add may answer a cancelled outcome or the error
  // "Canceled."; both are accepted, and under both the held list must stay.
  if (cancelled) {
    EXPECT_EQ((*cancelled)[0]["outcome"]["cancelled"], true);
    EXPECT_EQ((*cancelled)[0]["replaced"], json::array());
  } else {
    EXPECT_EQ(cancelled.error(), "Canceled.");
  }
  EXPECT_EQ(f.list_ids(), std::to_string(held));
}

TEST(ImportJob, ACancelOnceTheListIsInDoesNotStopTheRemovals) {
  Folder f("import_job_late_cancel");
  const std::int64_t older = f.add(f.spec("May", {f.file("may.csv", 5100)}, "2026-05"));
  const StageReporter cancel_at_the_end = [&](const StageProgress& progress) {
    // Sets the flag from within the add, at a late stage, so that it is already up when the
    // removals begin.
    if (progress.stage == "Packing where each cell came from") f.cancel = true;
  };
  auto result = run_import_job(f.db, f.folder.string(), f.spec("June", {f.file("june.csv", 5300)}), {older}, f.cancel,
                               cancel_at_the_end);
  ASSERT_TRUE(result) << result.error();
  // Shows that the stage was really reported; without it the test could pass with no cancel at
  // all.
  ASSERT_TRUE(f.cancel.load());
  EXPECT_EQ((*result)[0]["outcome"]["cancelled"], false);
  EXPECT_EQ((*result)[0]["replaced"], json::array({older}));
  EXPECT_EQ(f.list_ids(), (*result)[0]["outcome"]["id"].dump());
}

// The frame's pieces a plan import uses, recorded.
struct PlanRun {
  // Index and total of each reporter the job asked for, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reporters;
  std::vector<json> sent;
  std::vector<std::string> handed_back;

  Outcome<json> run(Folder& f, const std::vector<PlannedList>& lists) {
    // A plan must report through each list's own reporter, so any use of this one fails the test.
    const StageReporter unused = [](const StageProgress&) { ADD_FAILURE() << "the job's own reporter was used"; };
    JobWork work{&f.db, f.cancel, unused,
                 [this, &f](std::uint64_t index, std::uint64_t total) -> StageReporter {
                   reporters.emplace_back(index, total);
                   return f.report;
                 },
                 [this](std::uint64_t index, std::uint64_t total, const json& result) {
                   sent.push_back({{"index", index}, {"total", total}, {"result", result}});
                 }};
    // Takes the place of the default that acts on real files, so the paths are merely noted.
    return run_import_plan_job(work, f.folder.string(), lists,
                               [this](const std::string& path) { handed_back.push_back(path); });
  }
};

PlannedList planned(std::string label, std::string as_of, std::vector<PlannedFile> files) {
  return PlannedList{.carrier = "att",
                     .as_of = std::move(as_of),
                     .label = std::move(label),
                     .folder = "/archive",
                     .files = std::move(files),
                     .skipped = {}};
}

TEST(ImportPlanJob, AFailedListKeepsItsErrorAndItsOnlineFilesAreStillHandedBack) {
  Folder f("import_plan_job");
  const std::string gone_a = (f.folder / "given" / "gone_a.csv").string();
  const std::string gone_b = (f.folder / "given" / "gone_b.csv").string();
  const std::string june = f.file("june.csv", 5300);
  // Both files of the first list are missing, so its add fails, yet both are marked online only
  // and must be handed back. The second list's file is not marked and must not appear among them.
  const std::vector<PlannedList> lists{
      planned("Gone", "2026-05", {{.path = gone_a, .online_only = true}, {.path = gone_b, .online_only = true}}),
      planned("June", "2026-06", {{.path = june, .online_only = false}})};

  PlanRun run;
  auto result = run.run(f, lists);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(run.handed_back, (std::vector<std::string>{gone_a, gone_b}));
  // A reporter is asked for the second list too, so the first one's failure did not end the plan.
  EXPECT_EQ(run.reporters, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {1, 2}}));
  ASSERT_EQ(result->size(), 2u);
  const json& failed = (*result)[0];
  EXPECT_EQ(failed["label"], "Gone");
  EXPECT_FALSE(failed.contains("outcome"));
  // The error must name the missing file, so that the list's entry tells what went wrong.
  EXPECT_NE(failed["error"].get<std::string>().find("gone_a.csv"), std::string::npos) << failed;
  EXPECT_EQ((*result)[1]["label"], "June");
  EXPECT_EQ((*result)[1]["outcome"]["already"], false);
  EXPECT_FALSE((*result)[1].contains("error"));
  ASSERT_EQ(run.sent.size(), 2u);
  // What was sent for each list must equal its entry in the final answer, with its index and the
  // plan's total.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(run.sent[i], (json{{"index", i}, {"total", 2}, {"result", (*result)[i]}}));
  EXPECT_EQ(f.list_ids(), (*result)[1]["outcome"]["id"].dump());
}

TEST(ImportPlanJob, StopsBeforeTheNextListOnceCancelled) {
  Folder f("import_plan_job_cancel");
  const std::vector<PlannedList> lists{planned("May", "2026-05", {{.path = f.file("may.csv", 5100)}}),
                                       planned("June", "2026-06", {{.path = f.file("june.csv", 5300)}})};
  PlanRun run;
  // Set while the first list is read: the first list is answered (cancelled
  // or not), the second is never touched.
  f.report = [&f](const StageProgress&) { f.cancel = true; };
  auto result = run.run(f, lists);
  ASSERT_TRUE(result) << result.error();
  // The flag is up by the time the loop reaches the second list, so that list has neither an entry
  // nor a payload.
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0]["label"], "May");
  EXPECT_EQ(run.sent.size(), 1u);

  PlanRun none;
  auto empty = none.run(f, {});
  ASSERT_TRUE(empty);
  // An empty plan answers an empty array, not null.
  EXPECT_EQ(*empty, json::array());
  EXPECT_TRUE(none.sent.empty());
}

TEST(InspectJob, ACancelledInspectionIsAResult) {
  Folder f("inspect_job");
  const std::string june = f.file("june.csv", 5300);
  auto inspected = run_inspect_job({june}, f.cancel, f.report);
  ASSERT_TRUE(inspected) << inspected.error();
  // The two rows that list_text writes.
  EXPECT_EQ((*inspected)["cells"], 2);
  // The same file again, so the flag alone makes the difference.
  f.cancel = true;
  auto cancelled = run_inspect_job({june}, f.cancel, f.report);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, (json{{"cancelled", true}}));
}

}  // namespace
}  // namespace zarvo::cell_site_db
