/*
 * Checks header recognition against a table of rows and against rows that hold nothing known. Each
 * table row goes through recognise_list_header, and its columns, width and 5G flag are compared
 * with the expected ones.
 */
#include "cellular/cell_site_db/intake/list_header.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zarvo::cell_site_db {
namespace {

using Columns = std::map<ColumnKind, std::size_t>;

// Lists just the kinds that have an index, so the comparison also fails when a column is
// recognised that the case does not expect.
Columns columns_of(const ColumnMap& map) {
  Columns out;
  for (std::size_t kind = 0; kind < kColumnKindCount; ++kind)
    if (const auto index = map.columns.find(static_cast<ColumnKind>(kind))) out[static_cast<ColumnKind>(kind)] = *index;
  return out;
}

// A case that leaves out five_g still checks it, as false.
struct HeaderCase {
  std::vector<std::string> cells;
  Columns columns;
  bool five_g = false;
};

TEST(ListHeader, RecognisesKindsByTheirFirstAliasAndLeftmostCell) {
  using K = ColumnKind;
  // The cells are given as a reader might produce them. "site  name" with two inner blanks matches
  // no alias, and a UTF-8 byte order mark in front of "Latitude" is not trimmed, so that row
  // yields a longitude only.
  const std::vector<HeaderCase> cases = {
      {{"Latitude", " LONG ", "Azimuth (Deg)"}, {{K::Latitude, 0}, {K::Longitude, 1}, {K::Azimuth, 2}}},
      // "latitude" is tried before "lat", wherever the cells stand.
      {{"lat", "x", "y", "latitude"}, {{K::Latitude, 3}}},
      {{"Cell", "Cell ID"}, {{K::CellId, 1}}},
      {{"USID", "Site_ID"}, {{K::SiteId, 0}}},
      {{"Sector", "Sector Number"}, {{K::Sector, 0}, {K::CellNumber, 1}}},
      // A switch with a cell number and no site: the cell number is the site.
      {{"Switch", "Cell Number", "Latitude"}, {{K::SwitchNumber, 0}, {K::SiteId, 1}, {K::Latitude, 2}}},
      {{"Switch", "Cell Number", "ECGI"}, {{K::SwitchNumber, 0}, {K::CellNumber, 1}, {K::Cgi, 2}}},
      {{"Site_Address", "site_adress"}, {{K::Address, 1}}},
      {{"lat", "lat"}, {{K::Latitude, 0}}},
      {{"LAC/TAC", "Market SID", "Switch_Name", "USEID", "MCC", "MNC", "As Of"},
       {{K::LacTac, 0},
        {K::MarketSid, 1},
        {K::SwitchName, 2},
        {K::UseId, 3},
        {K::Mcc, 4},
        {K::Mnc, 5},
        {K::ListDate, 6}}},
      // Whole-text matching only.
      {{"Lat.", "Latitude (WGS84)", "latitude_"}, {}},
      // Unicode blanks are trimmed, inner ones kept.
      {{"\u00a0Latitude\t", "\u3000site  name"}, {{K::Latitude, 0}}},
      {{"SITE LONG", "CITY"}, {{K::Longitude, 0}, {K::City, 1}}},
      {{"\xef\xbb\xbfLatitude", "Longitude"}, {{K::Longitude, 1}}},
      {{"gNB ID"}, {{K::NodeId, 0}}, true},
      {{"GNODEB"}, {{K::NodeId, 0}}, true},
      {{"gnodeb_id"}, {{K::NodeId, 0}}, true},
      {{"eNB"}, {{K::NodeId, 0}}, false},
      {{"ENodeB_ID"}, {{K::NodeId, 0}}, false},
      {{"E/G NodeB ID"}, {{K::NodeId, 0}}, false},
  };
  // The first cell labels a failure, so every case needs at least one cell; the row without cells
  // has its own test below.
  for (const auto& c : cases) {
    const ColumnMap map = recognise_list_header(c.cells);
    EXPECT_EQ(columns_of(map), c.columns) << c.cells.front();
    EXPECT_EQ(map.width, c.cells.size()) << c.cells.front();
    EXPECT_EQ(map.five_g, c.five_g) << c.cells.front();
  }
}

// No alias is an empty text, so the blank cell in the second row matches nothing, yet it still
// counts towards the width of 3.
TEST(ListHeader, EmptyAndUnknownRowsGiveNoColumns) {
  const ColumnMap empty = recognise_list_header({});
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_EQ(empty.width, 0u);
  EXPECT_FALSE(empty.five_g);
  const ColumnMap unknown = recognise_list_header({"a", "", "b"});
  EXPECT_TRUE(unknown.columns.empty());
  EXPECT_EQ(unknown.width, 3u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
