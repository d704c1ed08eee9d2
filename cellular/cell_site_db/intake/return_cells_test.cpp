/*
 * Builds lists from made-up return months in a fresh test database and compares the answer with
 * the rows left in the tables. june() supplies the month entries, and each test reads the tables
 * back with SQL.
 */
#include "cellular/cell_site_db/intake/return_cells.hpp"

#include <gtest/gtest.h>

#include "cellular/cell_site_db/testing.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

ReturnMonth june(std::vector<std::string> cells, std::uint64_t records) {
  ReturnMonth month{.month = "2026-06", .records = records, .cells = {}};
  double lat = 30;
  // The step comes before the use, so the cells lie at latitudes 31, 32 and on; each call starts
  // again at 31.
  for (auto& cell : cells) month.cells.push_back({.cell = std::move(cell), .latitude = lat += 1, .longitude = -100});
  return month;
}

TEST(BuildReturnCellLists, OneMonthTwiceInOneCallIsOneList) {
  sql::Connection db = open_test_db(fresh_dir("returns-twice"));
  const auto built = build_return_cell_lists(db, "tmobile", "Case", {june({"5001"}, 4), june({"5002"}, 9)}, {});
  ASSERT_TRUE(built) << built.error();
  // The second entry finds list 1 and adds one place; its 2 counts the cells of the whole list,
  // not of the entry.
  EXPECT_EQ(*built, (std::vector<ReturnMonthResult>{{"2026-06", 1, true, 1, 1, 0}, {"2026-06", 1, false, 1, 2, 0}}));
  // The second entry brought no new file, so its records are not added.
  EXPECT_EQ(rows(db, "SELECT count(*), sum(rows), sum(cells) FROM lists"), "1|4|2");
  EXPECT_EQ(build_return_cell_lists(db, "tmobile", "Case", {}, {}), std::vector<ReturnMonthResult>{});
}

TEST(BuildReturnCellLists, AFailureLeavesNoMonthBehind) {
  sql::Connection db = open_test_db(fresh_dir("returns-failing"));
  // June's cell 5001 passes this trigger and July's 5002 does not, so the failure comes after
  // June's work.
  exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON cells WHEN NEW.cell = '5002' BEGIN SELECT RAISE(ABORT, 'no'); END");
  ReturnMonth july = june({"5002"}, 1);
  july.month = "2026-07";
  EXPECT_EQ(build_return_cell_lists(db, "att", "Case", {june({"5001"}, 1), july}, {}),
            std::unexpected(std::string("A cell could not be stored: no")));
  EXPECT_EQ(rows(db, "SELECT count(*) FROM lists"), "0");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM cells"), "0");
  // Autocommit is back on when no transaction was left open.
  EXPECT_TRUE(db.autocommit());
}

}  // namespace
}  // namespace zarvo::cell_site_db
