/*
 * Runs the three queries against small databases filled through SQL, and checks the JSON form of
 * their records. add_list, add_file and add_place insert rows with mostly fixed values, so a test
 * spells out only what it is about. Beyond the answers, the map tests check what the query leaves
 * behind: the index, the connection's settings and its temporary tables. The last test uses two
 * connections to one database, one of them holding the write lock.
 */
#include "cellular/cell_site_db/queries.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

// The id also makes the label and the fingerprint, and date_differs is id % 3: lists 2 and 5 store
// 2, list 4 stores 1 and list 3 stores 0.
void add_list(sql::Connection& db, int id, const std::string& carrier, const std::string& as_of,
              const std::string& techs = "{}") {
  exec(db, fmt::format("INSERT INTO lists(id, carrier, as_of, precision, label, added_at, techs, fingerprint, "
                       "date_differs) VALUES ({0}, '{1}', '{2}', 'month', 'List {0}', '2024-07-01T00:00:00Z', '{3}', "
                       "'f{0}', {0} % 3)",
                       id, carrier, as_of, techs));
}

// Only list and path vary, so the path tells the files apart, and the order of calls sets the
// order of rowids.
void add_file(sql::Connection& db, int list, const std::string& path) {
  exec(db,
       fmt::format("INSERT INTO list_files(list_id, path, sha256, size, rows, cells) VALUES ({}, '{}', 'ab', 10, 2, 1)",
                   list, path));
}

// One place; `h` tells apart several placements of one cell.
void add_place(sql::Connection& db, const std::string& carrier, const std::string& cell, double lat, double lon,
               const std::string& lists_hex, const std::string& site_name = "", int h = 0) {
  // lists_hex is a bitmap with the lowest bit first, where bit n stands for list n: "02" is list
  // 1, "04" is list 2, and "0401" is lists 2 and 8.
  exec(db, fmt::format("INSERT INTO cells(carrier, cell, tech, lat, lon, site_name, h, lists) "
                       "VALUES ('{}', '{}', 'lte', {}, {}, '{}', {}, x'{}')",
                       carrier, cell, lat, lon, site_name, h, lists_hex));
}

TEST(ListCellSiteLists, OrdersListsAndKeepsEachListsFilesInTheirOrder) {
  sql::Connection db = open_test_db(fresh_dir("lists-query"));
  auto none = list_cell_site_lists(db);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  // The ids are inserted out of order, so neither insertion order nor id order alone gives the
  // expected result.
  add_list(db, 3, "tmobile", "2024-01");
  add_list(db, 5, "att", "2024-06", "not json");
  add_list(db, 2, "att", "2024-06", R"({"lte":3})");
  add_list(db, 4, "att", "2023-12");
  // List 2 gets b.csv before a.csv, with a file of list 5 in between, so sorting by path or mixing
  // up the lists would show.
  add_file(db, 2, "b.csv");
  add_file(db, 5, "other.csv");
  add_file(db, 2, "a.csv");
  auto lists = list_cell_site_lists(db);
  ASSERT_TRUE(lists) << lists.error();
  std::vector<std::int64_t> ids;
  for (const auto& list : *lists) ids.push_back(list.id);
  // Carrier comes first, so the att lists precede tmobile. Among them 4 has the earlier date, and
  // 2 and 5 share a date and fall back to the id.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 2, 5, 3}));
  EXPECT_EQ(json_text(to_json((*lists)[1])),
            R"({"added_at":"2024-07-01T00:00:00Z","as_of":"2024-06","carrier":"att","cells":0,"date_differs":true,)"
            R"("files":[{"cells":1,"copy":"","member":"","path":"b.csv","rows":2,"sha256":"ab","size":10},)"
            R"({"cells":1,"copy":"","member":"","path":"a.csv","rows":2,"sha256":"ab","size":10}],"id":2,)"
            R"("label":"List 2","list_date":"","note":"","precision":"month","rows":0,"skipped":0,"source":"",)"
            R"("techs":{"lte":3}})");
  // Index 2 is list 5, whose techs text does not parse. It reads as null, and the other lists are
  // still answered.
  EXPECT_EQ((*lists)[2].techs, json(nullptr));
  EXPECT_TRUE((*lists)[3].files.empty());
  EXPECT_FALSE((*lists)[3].date_differs);  // stored 0; list 2's 2 reads as true
}

TEST(CellSiteRecords, WriteEveryKeyAndNoNumberJsonCannotHold) {
  // JSON has no infinity or NaN, so both are written as null, the same as the azimuth that was
  // left unset.
  CellSiteCell cell{
      .site = {.cell = "1", .tech = "lte", .latitude = std::numeric_limits<double>::infinity(), .longitude = -75.5}};
  cell.site.beamwidth = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json_text(to_json(cell)),
            R"({"address":"","azimuth":null,"beamwidth":null,"cell":"1","latitude":null,"lists":[],"longitude":-75.5,)"
            R"("sector":"","site_id":"","site_name":"","tech":"lte"})");
  EXPECT_EQ(json_text(to_json(StageProgress{.stage = "Reading"})),
            R"({"bytes_done":0,"bytes_total":0,"cells":0,"file":"","list":"","rows":0,"stage":"Reading"})");
  EXPECT_EQ(json_text(to_json(CellDetails{.lists = {2}, .columns = {"a"}, .values = {"b"}})),
            R"({"columns":["a"],"lists":[2],"values":["b"]})");
}

TEST(LookupCells, FindsEveryPlaceOfTheCellsSomeListHolds) {
  sql::Connection db = open_test_db(fresh_dir("lookup-query"));
  add_place(db, "att", "12345678", 40.5, -75.5, "02");
  add_place(db, "att", "12345678", 40.6, -75.5, "0401", "", 1);
  add_place(db, "att", "99", 40.5, -75.5, "00");  // every list removed
  add_place(db, "tmobile", "12345678", 41, -75, "02");
  add_place(db, "att", "enb:107", 41, -75, "02");
  add_place(db, "att", "12:3-145-2", 41, -75, "02");

  // Different spellings of a number are asked together, and each stored placement must still come
  // back once. "99" matches a row whose bitmap is empty, so it is dropped, and the tmobile row
  // with the same cell stays out.
  auto found = lookup_cells(db, "att", {"310410012345678", "0012345678", " 12345678 ", "99", "", "12:34"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 2u);
  std::vector<std::vector<std::int64_t>> lists;
  for (const auto& cell : *found) lists.push_back(cell.lists);
  // The query promises no order, so the lists are sorted before they are compared.
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::vector<std::int64_t>>{{1}, {2, 8}}));

  // Leading zeros go from each numeric part of a typed id, so these two find "enb:107" and
  // "12:3-145-2".
  auto typed = lookup_cells(db, "att", {"enb:00107", "012:03-0145-2"});
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_EQ(typed->size(), 2u);

  auto nothing = lookup_cells(db, "att", {"  ", "12:34"});
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
}

TEST(LookupCells, BindsAtMostFiveHundredIdsAStatement) {
  sql::Connection db = open_test_db(fresh_dir("lookup-chunks"));
  std::vector<std::string> ids;
  // One transaction around the 1001 inserts spares a commit for each.
  exec(db, "BEGIN");
  for (int i = 0; i < 1001; ++i) {
    add_place(db, "att", std::to_string(10000 + i), 40, -75, "02");
    ids.push_back(std::to_string(10000 + i));
  }
  exec(db, "COMMIT");
  // SQLite's own limit is 32,766 variables; a lower one shows the chunks.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 501);
  // 501 variables are just enough for the carrier and 500 ids; one id more in a statement would
  // make it fail to prepare. The ids split into 500, 500 and 1, so the last chunk holds a single
  // id.
  auto found = lookup_cells(db, "att", ids);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 1001u);
}

TEST(SitesInView, MergesPlacesIntoDotsInsideTheBox) {
  sql::Connection db = open_test_db(fresh_dir("sites-query"));
  // Places 1 to 3 share a spot that rounds to 40.12345, while the 40.123456 of place 4 rounds to
  // 40.12346 and makes a dot of its own. Their longitude is the east edge of the box, so the edges
  // must count as inside.
  add_place(db, "att", "1", 40.123454, -75, "02", "");
  add_place(db, "att", "2", 40.123454, -75, "02", "Tower B");
  add_place(db, "att", "3", 40.123454, -75, "04", "Tower A");
  add_place(db, "att", "4", 40.123456, -75, "02", "");
  add_place(db, "att", "5", 45, -75, "02", "");             // north of the box
  add_place(db, "tmobile", "6", 40.123454, -75, "02", "");  // another carrier
  const MapBox box{.south = 40, .west = -76, .north = 41, .east = -75};

  auto view = sites_in_view_query(db, "att", std::nullopt, box, 100);
  ASSERT_TRUE(view) << view.error();
  // The first dot counts three places and takes "Tower B", the greatest of its names. The second
  // has only an empty name to show.
  EXPECT_EQ(
      json_text(to_json(*view)),
      R"({"more":false,"sites":[{"address":"","cells":3,"latitude":40.12345,"longitude":-75.0,"site_name":"Tower B"},)"
      R"({"address":"","cells":1,"latitude":40.12346,"longitude":-75.0,"site_name":""}]})");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_place'"), "1");
  // The attempt at the index sets the wait to 0, so this shows that the usual timeout is back.
  EXPECT_EQ(rows(db, "PRAGMA busy_timeout"), "10000");
  // The index is sorted under other settings, and the connection gets its own back.
  EXPECT_EQ(rows(db, "PRAGMA temp_store") + " " + rows(db, "PRAGMA cache_size") + " " + rows(db, "PRAGMA threads"),
            "2 -262144 0");
  // A connection with a temporary table keeps it, and its settings, while the index is made.
  exec(db, "DROP INDEX cells_place; CREATE TEMP TABLE kept(x); INSERT INTO kept VALUES (1);");
  // The index was dropped above, so this call has to make it again, now with a temporary table
  // present.
  ASSERT_TRUE(sites_in_view_query(db, "att", std::nullopt, box, 100));
  EXPECT_EQ(rows(db, "SELECT count(*) FROM kept") + " " + rows(db, "PRAGMA temp_store"), "1 2");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_place'"), "1");

  struct Case {
    std::optional<std::int64_t> list;
    MapBox box;
    std::int64_t limit;
    std::size_t dots;
    bool more;
  };
  const std::vector<Case> cases = {
      {std::nullopt, box, 0, 0, true},
      {std::nullopt, box, 1, 1, true},
      {std::nullopt, box, 2, 2, false},
      {2, box, 100, 1, false},  // only the place of list 2
      {1, box, 100, 2, false},
      {5, box, 100, 0, false},
      {-3, box, 100, 0, false},  // bit 0, which no list has
      {std::nullopt, {.south = 41, .west = -76, .north = 40, .east = -75}, 100, 0, false},
      {std::nullopt, {.south = 40, .west = -74, .north = 41, .east = -76}, 100, 0, false},
      {std::nullopt, {.south = 40.123455, .west = -75, .north = 40.123456, .east = -75}, 100, 1, false},
  };
  // A limit of 1 asks for two rows, keeps one and reports more; a limit of 2 finds only the two
  // there are. List 1 holds places 1, 2 and 4, hence two dots. The last box takes in place 4
  // alone, by its stored latitude, although its rounded dot lies north of the box.
  for (const auto& c : cases) {
    auto answer = sites_in_view_query(db, "att", c.list, c.box, c.limit);
    ASSERT_TRUE(answer) << answer.error();
    // In the message, 99 marks a case without a list.
    EXPECT_EQ(answer->sites.size(), c.dots) << c.limit << " " << c.list.value_or(99);
    EXPECT_EQ(answer->more, c.more) << c.limit << " " << c.list.value_or(99);
  }
}

TEST(SitesInView, AnswersWithoutTheIndexWhileAWriterHoldsTheDatabase) {
  const fs::path folder = fresh_dir("sites-locked");
  sql::Connection writer = open_test_db(folder);
  // Committed before the write lock is taken, so the second connection can see this place.
  add_place(writer, "att", "1", 40.5, -75, "02");
  exec(writer, "BEGIN IMMEDIATE");
  exec(writer, "INSERT INTO meta VALUES ('k', 'v')");
  sql::Connection reader = open_test_db(folder);
  auto view =
      sites_in_view_query(reader, "att", std::nullopt, {.south = 40, .west = -76, .north = 41, .east = -74}, 10);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->sites.size(), 1u);
  // The index could not be made under the other connection's lock, yet the place was found without
  // it. A later query can try again.
  EXPECT_EQ(rows(reader, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_place'"), "0");
  EXPECT_EQ(rows(reader, "PRAGMA busy_timeout"), "10000");
  exec(writer, "COMMIT");
}

}  // namespace
}  // namespace zarvo::cell_site_db
