#include "cellular/cell_site_db/towers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using testing::open_test_db;

// 0.00036 degrees of latitude is 40 m, 0.00054 is 60 m.
constexpr double kLat = 40.0;
constexpr double kLon = -75.0;

void add_cell(sql::Connection& db, const std::string& carrier, const std::string& cell, double lat, double lon,
              const std::string& lists_hex, const std::string& site = "") {
  exec(db, fmt::format("INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, "
                       "address, sector, h, lists) VALUES ('{0}', '{1}', 'nr', {2}, {3}, 120, 65, 'S{4}', 'Site {4}', "
                       "'{4} Elm St', 'A', {1}, x'{5}')",
                       carrier, cell, lat, lon, site.empty() ? cell : site, lists_hex));
}

std::vector<std::string> summary(const std::vector<CellSiteCell>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    std::string lists;
    for (auto id : r.lists) lists += fmt::format("{},", id);
    out.push_back(fmt::format("{} {} {}", r.site.cell, r.site.site_name, lists));
  }
  return out;
}

TEST(TowersQuery, EachListAnswersForANodeWhoseCellsStandTogether) {
  sql::Connection db = open_test_db(fresh_dir("towers-lists"));
  // gNodeB 3 of verizon holds 49152..65535; list 1 has cells 40 m apart,
  // list 2 one 60 m from its lowest cell.
  add_cell(db, "verizon", "49152", kLat, kLon, "06");
  add_cell(db, "verizon", "49153", kLat + 0.00036, kLon, "02");
  add_cell(db, "verizon", "49154", kLat + 0.00054, kLon, "04");
  add_cell(db, "verizon", "65536", kLat + 1, kLon, "02");  // gNodeB 4
  add_cell(db, "att", "49152", kLat + 1, kLon, "02");      // another carrier
  auto found = towers_query(db, "verizon", {"gnb:3", "gnb:003", "enb:", "12", "x:3"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(json_text(to_json((*found)[0])),
            R"({"address":"49152 Elm St","azimuth":null,"beamwidth":null,"cell":"gnb:3","latitude":40.0,"lists":[1],)"
            R"("longitude":-75.0,"sector":"","site_id":"S49152","site_name":"Site 49152","tech":"nr"})");

  // A cell held by three lists is judged in each list with that list's cells.
  add_cell(db, "verizon", "49160", kLat + 0.0002, kLon, "0e");
  auto three = towers_query(db, "verizon", {"gnb:3"});
  ASSERT_TRUE(three);
  EXPECT_EQ(summary(*three), (std::vector<std::string>{"gnb:3 Site 49152 1,", "gnb:3 Site 49160 3,"}));

  auto none = towers_query(db, "verizon", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(TowersQuery, RangesSpanningDigitCountsAreSearchedPieceByPiece) {
  sql::Connection db = open_test_db(fresh_dir("towers-pieces"));
  // eNodeB 3 holds 768..1023; gNodeB 0 of att 0..1023; gNodeB 1 of
  // tmobile 4096..8191.
  for (const std::string cell : {"767", "999", "1000", "1023"}) add_cell(db, "att", cell, kLat, kLon, "02", "A");
  add_cell(db, "att", "1024", kLat + 1, kLon, "02", "C");  // eNodeB 4: would spoil list 1 if taken in
  for (const std::string cell : {"5", "55", "555"}) add_cell(db, "att", cell, kLat, kLon, "04", "B");
  add_cell(db, "tmobile", "8191", kLat, kLon, "02");
  add_cell(db, "tmobile", "8192", kLat + 1, kLon, "02");
  add_cell(db, "att", "0999", kLat + 1, kLon, "08");  // not a stored form: never in range by length

  auto found = towers_query(db, "att", {"enb:3", "gnb:0", "enb:4"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(summary(*found),
            (std::vector<std::string>{"enb:3 Site A 1,", "enb:4 Site C 1,", "gnb:0 Site A 1,", "gnb:0 Site B 2,"}));

  auto tmobile = towers_query(db, "tmobile", {"gnb:1"});
  ASSERT_TRUE(tmobile);
  EXPECT_EQ(summary(*tmobile), (std::vector<std::string>{"gnb:1 Site 8191 1,"}));

  // Node numbers whose range does not fit 64 bits are skipped.
  auto huge = towers_query(db, "att", {"gnb:18446744073709551615", "enb:72057594037927936"});
  ASSERT_TRUE(huge) << huge.error();
  EXPECT_TRUE(huge->empty());
}

}  // namespace
}  // namespace zarvo::cell_site_db
