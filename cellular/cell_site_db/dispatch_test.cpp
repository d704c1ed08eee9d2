/*
 * Holds a pretend compaction open and checks what the dispatcher answers during it and after it.
 * The job goes through the process-wide cell_site_jobs(), so the order matters: launch, check the
 * refusals, release, wait for the end, then repeat the calls that should now succeed.
 */
#include "cellular/cell_site_db/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cellular/cell_site_db/jobs.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

// While a compaction runs in the process, the actions that change lists are
// refused before they read anything, and the status says so.
TEST(CellSiteDispatch, ARunningCompactionGuardsTheLists) {
  const std::string folder = stores::testing::fresh_dir("dispatch-compacting").string();
  auto events = std::make_shared<shell::NullEventSink>();
  // The worker blocks on this promise. If an ASSERT leaves the test early, destroying the promise
  // ends the wait too, so the job does not hang.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  CellSiteJob compaction;
  compaction.action = "compact";
  compaction.worker = [released](const JobWork&) -> Outcome<json> {
    released.wait();
    return json::object();
  };
  const auto launched = cell_site_jobs().launch(std::move(compaction), events);
  ASSERT_TRUE(launched) << launched.error();

  // The null request has neither folder nor id, yet gets the same refusal, which shows that the
  // compaction is checked first.
  for (const json& args : {json{{"folder", folder}, {"id", 1}}, json(nullptr)})
    EXPECT_EQ(cell_site_db_dispatch(events, "remove", args), std::unexpected(std::string(kCompactionRefusal)));
  // Refused before its folder or its months are read.
  EXPECT_EQ(cell_site_db_dispatch(events, "add_return_cells", {{"months", "no months"}}),
            std::unexpected(std::string(kCompactionRefusal)));
  EXPECT_EQ(cell_site_db_dispatch(events, "delete_old_copy", nullptr),
            std::unexpected(std::string(kCompactionRefusal)));
  EXPECT_EQ(cell_site_db_dispatch(events, "compact_dismiss", nullptr), json(false));
  const auto status = cell_site_db_dispatch(events, "status", {{"folder", folder}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["compacting"], true);
  // This sentence differs because remove_job is turned away by the launch, which accepts no second
  // job while one runs.
  EXPECT_EQ(cell_site_db_dispatch(events, "remove_job", {{"folder", folder}, {"id", 1}}),
            std::unexpected(
                std::string("Lists are already being added to the database. Wait for that to finish, or cancel it.")));
  EXPECT_EQ(cell_site_db_dispatch(events, "job_status", nullptr).value()["action"], "compact");

  release.set_value();
  // Releasing the worker does not end the job at once, so the status is polled until it does.
  while (cell_site_db_dispatch(events, "job_status", nullptr).value()["running"] == true)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The folder holds no list 1, and removing it still answers true.
  EXPECT_EQ(cell_site_db_dispatch(events, "remove", {{"folder", folder}, {"id", 1}}), json(true));
  EXPECT_EQ((*cell_site_db_dispatch(events, "status", {{"folder", folder}}))["compacting"], false);
  EXPECT_EQ(cell_site_db_dispatch(events, "delete_old_copy", {{"folder", folder}}), (json{{"deleted", 0}}));
  EXPECT_EQ(cell_site_db_dispatch(events, "compact_dismiss", nullptr), json(true));
}

}  // namespace
}  // namespace zarvo::cell_site_db
