/*
 * Plans imports from small folder trees written to disk and reads known folders from a test
 * database. The tests pin how online-only files count, which unreadable folders end a plan, how a
 * stored source is cut down to a folder name, and the carriers' display names.
 */
#include "cellular/cell_site_db/intake/plan_import.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using testing::open_test_db;

// Makes the missing parent folders first. The length of `content` matters more than what it says,
// as the plan takes only a file's size from it.
void write_tree_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  stores::testing::write_file(path, content);
}

TEST(PlanListImport, OnlineOnlyFilesCountInBothSumsAndStayInTheSpec) {
  const fs::path root = fresh_dir("plan-online");
  write_tree_file(root / "VZW" / "2026.02" / "a.csv", "12345");
  write_tree_file(root / "VZW" / "2026.02" / "b.txt", "123");
  // Stands in for the platform's check: a.csv with its 5 bytes counts as online-only, b.txt with 3
  // does not. Both make up the 8 in `bytes`, and only the 5 go into `online_bytes`.
  const auto online = [](const fs::path& path) { return path.filename() == "a.csv"; };
  const auto plan = plan_list_import(nullptr, root.string(), {}, "", online);
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->size(), 1u);
  const PlannedList& list = plan->front();
  const std::string folder = (root / "VZW" / "2026.02").string();
  EXPECT_EQ(list.files, (std::vector<PlannedFile>{{folder + "/a.csv", 5, true}, {folder + "/b.txt", 3, false}}));
  EXPECT_EQ(list.bytes, 8u);
  EXPECT_EQ(list.online_bytes, 5u);
  // The folder "2026.02" is expected back as "2026-02" in the date and the label, while the source
  // keeps the name on disk.
  EXPECT_EQ(list_spec_from_plan(list), (ListSpec{.carrier = "verizon",
                                                 .as_of = "2026-02",
                                                 .label = "Verizon 2026-02",
                                                 .source = folder,
                                                 .files = {folder + "/a.csv", folder + "/b.txt"}}));
}

TEST(PlanListImport, AnUnreadableCarrierFolderFailsThePlanOnlyWhenItsCarrierIsWanted) {
  // Permission bits do not hold root back, so the folder would be readable and the first plan
  // would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const fs::path root = fresh_dir("plan-unreadable");
  write_tree_file(root / "ATT" / "2026.01" / "a.csv", "x");
  write_tree_file(root / "Verizon" / "2026.01" / "a.csv", "x");
  fs::permissions(root / "ATT", fs::perms::none);
  const auto wanted = plan_list_import(nullptr, root.string(), {"att", "verizon"}, "");
  const auto others = plan_list_import(nullptr, root.string(), {"verizon"}, "");
  // Given back before the first ASSERT, because a failed one leaves the test at once and the
  // folder would stay closed to later clean-up.
  fs::permissions(root / "ATT", fs::perms::owner_all);
  ASSERT_FALSE(wanted);
  EXPECT_EQ(wanted.error(), "Permission denied");
  ASSERT_TRUE(others) << others.error();
  ASSERT_EQ(others->size(), 1u);
  EXPECT_EQ(others->front().carrier, "verizon");
}

TEST(PlanListImport, KnownListFoldersAreTheLastPartOfEachSource) {
  const fs::path folder = fresh_dir("plan-known");
  auto db = open_test_db(folder);
  // Four rows give two pairs. The first source has backslashes and two separators at its end and
  // still comes down to "2026.03"; the second has the same last part under another parent and
  // merges with it in the set. The third has no source and is left out, and the fourth, without a
  // separator, counts whole.
  exec(db,
       "INSERT INTO lists(id, carrier, as_of, precision, label, source, added_at, fingerprint) VALUES "
       "(1, 'att', '2026-03', 'month', 'a', 'D:\\Lists\\ATT\\2026.03\\\\', 'x', 'f1'),"
       "(2, 'att', '2026-03', 'month', 'b', '/elsewhere/2026.03', 'x', 'f2'),"
       "(3, 'att', '2026-04', 'month', 'c', '', 'x', 'f3'),"
       "(4, 'flow', '2026-04', 'month', 'd', '2026.04', 'x', 'f4')");
  const auto known = read_known_list_folders(db);
  ASSERT_TRUE(known) << known.error();
  EXPECT_EQ(*known, (KnownListFolders{{"att", "2026.03"}, {"flow", "2026.04"}}));
}

TEST(PlanListImport, DisplayNamesOfTheCarriers) {
  // "other" has no entry in the name table, so it covers the way back to the key itself.
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{{"att", "AT&T"},
                                                                                  {"tmobile", "T-Mobile"},
                                                                                  {"uscellular", "UScellular"},
                                                                                  {"flow", "Flow"},
                                                                                  {"other", "other"}})
    EXPECT_EQ(carrier_display_name(key), name);
}

}  // namespace
}  // namespace zarvo::cell_site_db
