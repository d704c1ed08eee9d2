/*
 * Pins down the exact text and hash of a placement, then runs the rehash on small databases with
 * deliberately stale hashes. places_db sets the rule marker and inserts rows, and hash_of computes
 * the hash the pass should store for them. The tests read rows, settings and a dump of the store
 * back afterwards, to see both what changed and what stayed.
 */
#include "cellular/cell_site_db/placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/stored_paths.hpp"
#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

TEST(PlacementHash, PlacementTextWritesEachFieldInItsForm) {
  // The unset beamwidth shows as the empty field after 120.0, and the site name alone keeps its
  // leading zero.
  cellular::CellSite row{.cell = "1", .tech = "lte", .latitude = 40.7128, .longitude = -74.006, .azimuth = 120};
  row.site_id = "00123";
  row.site_name = "Main St 01";
  row.address = "0045 Elm St, Springfield";
  row.sector = "001";
  EXPECT_EQ(placement_text(row), "lte|40.712800|-74.006000|120.0||123|Main St 01|45 Elm St, Springfield|1");

  // Correct rounding of the stored double, ties to even; negative zero keeps
  // its sign.
  const std::vector<std::pair<double, std::string>> azimuths = {{45.25, "45.2"}, {45.35, "45.4"},   {0.05, "0.1"},
                                                                {-0.0, "-0.0"},  {359.96, "360.0"}, {0.25, "0.2"}};
  // 45.25 and 0.25 are exact in binary, so they are true ties and go to the even digit. The
  // doubles nearest 45.35 and 0.05 lie just above the half and go up. 359.96 becomes 360.0 and is
  // not wrapped round to 0.
  for (const auto& [azimuth, text] : azimuths) {
    const cellular::CellSite aimed{.cell = "1", .tech = "", .latitude = -0.0, .longitude = 1e-7, .beamwidth = azimuth};
    EXPECT_EQ(placement_text(aimed), "|-0.000000|0.000000||" + text + "||||") << azimuth;
  }
  EXPECT_EQ(normalise_digit_runs("Suite 007, 0045 Elm 000"), "Suite 7, 45 Elm 0");
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(placement_hash(row), fnv1a_64(placement_text(row)));
}

struct Place {
  std::string carrier;
  std::string cell;
  std::string tech;
  std::string site_id;
  std::string lists_hex;
};

// A null rule deletes the marker; any other text replaces it.
sql::Connection places_db(const std::string& name, const std::vector<Place>& places, const char* rule = nullptr) {
  sql::Connection db = open_test_db(fresh_dir(name));
  if (rule)
    exec(db, fmt::format("UPDATE meta SET value = '{}' WHERE key = 'hash'", rule));
  else
    exec(db, "DELETE FROM meta WHERE key = 'hash'");
  // Running numbers serve as stale hashes. They differ from row to row, so two placements of one
  // cell fit the unique key before the rehash.
  int h = 0;
  for (const auto& p : places)
    exec(db, fmt::format("INSERT INTO cells(carrier, cell, tech, lat, lon, site_id, h, lists) "
                         "VALUES ('{}', '{}', '{}', 40.5, -75.25, '{}', {}, x'{}')",
                         p.carrier, p.cell, p.tech, p.site_id, ++h, p.lists_hex));
  return db;
}

// The coordinates must equal those places_db inserts, or no expected hash would match. The cell
// "x" has no part in the hash.
std::int64_t hash_of(const std::string& tech, const std::string& site_id) {
  const cellular::CellSite row{.cell = "x", .tech = tech, .latitude = 40.5, .longitude = -75.25, .site_id = site_id};
  return stored_hash(placement_hash(row));
}

TEST(BringUpToDate, RehashMergesEqualPlacementsIntoTheLowestId) {
  // Rows 1 and 2 differ only in the zeros of the site id, so they merge. Rows 3 and 4 get the same
  // hash but belong to another cell or carrier and stay. Row 5 shows that "LTE" is hashed as an
  // empty tech.
  sql::Connection db = places_db("rehash-merge", {{"att", "7", "lte", "0012", "01"},
                                                  {"att", "7", "lte", "12", "000004"},
                                                  {"att", "8", "lte", "12", "02"},
                                                  {"tmobile", "7", "lte", "12", "08"},
                                                  {"att", "9", "LTE", "5", "01"}});
  std::vector<std::uint64_t> progress;
  auto merged = bring_cell_site_db_up_to_date(db, [&](std::uint64_t n) { progress.push_back(n); });
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, 1u);
  // Five places stay far below the 500,000 that bring a progress call.
  EXPECT_TRUE(progress.empty());
  // Bits 01 and 000004 join to 010004, so the shorter bitmap grows to the longer one. Row 1 keeps
  // its spelling 0012 although its hash is that of 12.
  EXPECT_EQ(rows(db, "SELECT id, carrier, cell, site_id, h, hex(lists) FROM cells ORDER BY id"),
            fmt::format("1|att|7|0012|{0}|010004\n3|att|8|12|{0}|02\n4|tmobile|7|12|{0}|08\n5|att|9|5|{1}|01",
                        hash_of("lte", "12"), hash_of("", "5")));
  EXPECT_EQ(rows(db, "SELECT value FROM meta WHERE key IN ('hash', 'paths') ORDER BY key"), "2\nnames");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_key'"), "1");
  EXPECT_EQ(rows(db, "PRAGMA temp_store"), "2");  // back in memory after the pass

  // Current now: a second call changes nothing, even a row with a stale h.
  exec(db, "UPDATE cells SET h = 0 WHERE id = 3");
  EXPECT_EQ(bring_cell_site_db_up_to_date(db, {}), 0u);
  EXPECT_EQ(rows(db, "SELECT h FROM cells WHERE id = 3"), "0");
}

TEST(BringUpToDate, AnyOtherRuleStartsTheRehash) {
  for (const char* rule : {"1", "", "2 "}) {
    // The first character of the rule names the folder, with 'e' for the empty rule, so the three
    // cases do not share one.
    sql::Connection db = places_db(fmt::format("rehash-rule-{}", rule[0] ? rule[0] : 'e'),
                                   {{"att", "7", "lte", "1", "01"}, {"att", "7", "lte", "01", "02"}}, rule);
    EXPECT_EQ(bring_cell_site_db_up_to_date(db, {}), 1u) << '"' << rule << '"';
  }
  sql::Connection null_rule =
      places_db("rehash-rule-null", {{"att", "7", "lte", "1", "01"}, {"att", "7", "lte", "01", "02"}});
  // The rebuilt meta table accepts a NULL value. places_db has already deleted the 'hash' row, so
  // the insert meets no key conflict.
  exec(null_rule,
       "CREATE TABLE old_meta AS SELECT * FROM meta; DROP TABLE meta; "
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT); INSERT INTO meta SELECT * FROM old_meta; "
       "INSERT INTO meta(key, value) VALUES ('hash', NULL)");
  EXPECT_EQ(bring_cell_site_db_up_to_date(null_rule, {}), 1u);
}

TEST(BringUpToDate, AFailureMidwayLeavesPlacesIndexAndRuleAsTheyWere) {
  // The first group's stale hash is rewritten before the merge that fails.
  sql::Connection db = places_db("rehash-failure",
                                 {{"aaa", "1", "lte", "1", "01"},
                                  {"att", "7", "lte", "0012", "01"},
                                  {"att", "7", "lte", "12", "02"},
                                  {"att", "8", "lte", "1", "02"}},
                                 "1");
  // Refuses the DELETE that would merge the two rows of cell 7. The dump below is taken with the
  // trigger in place, so both dumps see the same schema.
  exec(db, "CREATE TRIGGER no_merges BEFORE DELETE ON cells BEGIN SELECT RAISE(ABORT, 'merging refused'); END");
  const std::string before = stores::testing::dump_store(db);
  auto merged = bring_cell_site_db_up_to_date(db, {});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error(), "merging refused");
  // Only the path relocation, committed before, has stayed.
  exec(db, "DELETE FROM meta WHERE key = 'paths'");
  EXPECT_EQ(stores::testing::dump_store(db), before);
}

TEST(BringUpToDate, AConnectionsTemporaryTablesOutliveTheRehash) {
  sql::Connection db = places_db("rehash-temporary", {{"att", "7", "lte", "1", "01"}, {"att", "7", "lte", "01", "02"}});
  // One temporary table is enough for SortOnDisk to leave temp_store alone; switching it would
  // drop staging.
  exec(db, "CREATE TEMP TABLE staging (x); INSERT INTO staging VALUES (1)");
  EXPECT_EQ(bring_cell_site_db_up_to_date(db, {}), 1u);
  EXPECT_EQ(rows(db, "SELECT count(*) FROM temp.staging"), "1");
  EXPECT_EQ(rows(db, "PRAGMA temp_store"), "2");
}

TEST(BringUpToDate, ProgressComesAsTheJobsStage) {
  std::vector<StageProgress> seen;
  // Called directly, because reaching this callback through a rehash would take 500,000 places.
  const UpToDateProgress progress = up_to_date_progress([&](const StageProgress& p) { seen.push_back(p); });
  progress(500'000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(
      json_text(to_json(seen[0])),
      R"({"bytes_done":0,"bytes_total":0,"cells":0,"file":"","list":"","rows":500000,"stage":"Updating the database"})");
}

}  // namespace
}  // namespace zarvo::cell_site_db
