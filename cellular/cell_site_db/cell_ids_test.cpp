/*
 * Pins how list rows and typed identifiers turn into stored cells, by feeding texts in and
 * comparing the results with literal values. The row tests go through read_row, which builds a
 * header and a row and passes both to recognise_list_header and cell_from_list_row, so they depend
 * on the header names being recognised as well. The repair test calls read_list_row_cells with a
 * map of its own, since it needs a row wider than the header. The later tests call the text
 * functions directly, mostly from tables of input and expected output. No state is shared between
 * tests, so they can run in any order.
 */
#include "cellular/cell_site_db/cell_ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo::cell_site_db {
namespace {

// A list row given as header name and value pairs, read for a carrier.
struct RowCase {
  // The first two pairs are the coordinates in each table case, and the third is the value the
  // failure messages print. A new case should keep that order to stay recognisable.
  std::vector<std::pair<std::string, std::string>> cells;
  // Changes the expected cell only where a node and a cell number are multiplied for NR.
  std::string carrier;
  std::optional<std::string> cell;  // nothing: the row gives no cell
  // Compared only when a cell is expected, so the cases without one leave it empty.
  std::string tech;
};

// Header and row come from the same pairs, so they have equal width and a row never needs the
// repair of read_list_row_cells. Names are matched by the real header recognition, which lets the
// tests mix spellings such as "lat" and "Latitude".
std::optional<CellRow> read_row(const std::vector<std::pair<std::string, std::string>>& cells,
                                const std::string& carrier) {
  std::vector<std::string> header;
  std::vector<std::string> row;
  for (const auto& [name, value] : cells) {
    header.push_back(name);
    row.push_back(value);
  }
  return cell_from_list_row(recognise_list_header(header), row, carrier);
}

// Each row is read in full, and only the cell and its technology are compared. Without a
// technology column the identifier itself has to decide: cell id 4096 is taken as lte, while 1234
// is too little to go on and gives no cell.
TEST(CellFromListRow, IdentifiesTheCellAndItsTechnology) {
  // The expected numbers can be worked out by hand. Hexadecimal 1A2B3C4 is 27440068, and nine F
  // digits are 2^36 - 1 = 68719476735. An LTE "1234-5" is 1234 × 256 + 5 = 315909, while the same
  // text under GSM stays as written behind its area, 100. Node 1000 with cell 2 gives 1000 × 1024
  // + 2 for att on NR, and × 4096 or × 16384 for tmobile or verizon. The wrapping case is (2^64 -
  // 1) × 256 + 3, which leaves 2^64 - 253.
  const std::vector<RowCase> cases = {
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "310410-1A2B3C4"}}, "att", "27440068", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "311480-FFFFFFFFF"}}, "verizon", "68719476735", "nr"},
      // Hexadecimal past 64 bits, or not hexadecimal: a table PLMN is still
      // dropped from a long CGI, and a short one is the cell as it stands.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "310410-1FFFFFFFFFFFFFFFF"}}, "att", "-1FFFFFFFFFFFFFFFF", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "310410-12G"}}, "att", "310410-12G", "lte"},
      // A table PLMN in front of a decimal cell is dropped; another is kept.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "31041000012345678"}}, "att", "12345678", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "99999900012345678"}}, "att", "99999900012345678", "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "3.10410E+14"}}, "att", std::nullopt, ""},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "3104101234567890"}}, "att", "3104101234567890", "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "1234-5"}, {"technology", "LTE"}}, "att", "315909", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "1234-5"}, {"technology", "GSM"}, {"lac", "0100"}},
       "att",
       "100-1234-5",
       "gsm"},
      // A 2G cell without its area is no cell at all.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "12345"}, {"technology", "GSM"}}, "att", std::nullopt, ""},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "310410-1A2B3C4"}, {"technology", "UMTS"}}, "att", std::nullopt, ""},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "1234"}}, "att", std::nullopt, ""},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "4096"}}, "att", "4096", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "0004096"}}, "att", "4096", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"ecgi", "0000"}}, "att", std::nullopt, ""},
      // Node and cell number, multiplied per carrier for NR.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enb", "1000"}, {"cell number", "2"}, {"technology", "5G NR"}},
       "att",
       "1024002",
       "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enb", "1000"}, {"cell number", "2"}, {"technology", "5G NR"}},
       "tmobile",
       "4096002",
       "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enb", "1000"}, {"cell number", "2"}, {"technology", "5G NR"}},
       "verizon",
       "16384002",
       "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enb", "1000"}, {"cell number", "2"}}, "verizon", "256002", "lte"},
      // node × M wraps at 64 bits; a node-only number saturates.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enb", "18446744073709551615"}, {"cell number", "3"}, {"technology", "LTE"}},
       "att",
       "18446744073709551363",
       "lte"},
      // Only a node: the whole eNodeB or gNodeB.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"gnodeb_id", "107183.0"}}, "att", "gnb:107183", "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enodeb id", "107183"}}, "att", "enb:107183", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enodeb id", "107183"}, {"technology", "NR"}}, "att", "gnb:107183", "nr"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enodeb id", "1e30"}}, "att", "enb:18446744073709551615", "lte"},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enodeb id", "0.5"}}, "att", std::nullopt, ""},
      {{{"lat", "40.5"}, {"lon", "-75"}, {"enodeb id", "12.5"}}, "att", std::nullopt, ""},
      // CDMA switch, site and sector, behind the market.
      {{{"lat", "40.5"},
        {"lon", "-75"},
        {"technology", "CDMA"},
        {"switch name", "Chicago MTX 03"},
        {"site id", "45"},
        {"sector", "2"}},
       "sprint",
       "chicagomtx3-45-2",
       "cdma"},
      {{{"lat", "40.5"},
        {"lon", "-75"},
        {"technology", "CDMA"},
        {"switch name", "MTX07"},
        {"market sid", "0012"},
        {"site id", "0045"},
        {"sector", "2"}},
       "sprint",
       "12:7-45-2",
       "cdma"},
      {{{"lat", "40.5"},
        {"lon", "-75"},
        {"technology", "1xRTT"},
        {"switch number", "A7"},
        {"site id", "0045"},
        {"sector", "02"}},
       "sprint",
       "a7-45-2",
       "cdma"},
      // No technology, but a switch, site and sector: a CDMA cell.
      {{{"lat", "40.5"},
        {"lon", "-75"},
        {"switch number", "007"},
        {"switch name", "-"},
        {"site id", "45"},
        {"sector", "3"}},
       "sprint",
       "7-45-3",
       "cdma"},
      // A blank word is no value.
      {{{"lat", "40.5"}, {"lon", "-75"}, {"cell id", "N/A"}, {"enodeb id", "#N/A"}}, "att", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The carrier is passed separately because the same node and cell number give different NR
    // cells for different carriers.
    const auto row = read_row(c.cells, c.carrier);
    // Labels a failure with the value of the third pair. Cases can share a label: the three NR
    // ones for node 1000 all print "1000", so the printed cell is needed to tell them apart.
    const std::string where = c.cells.size() > 2 ? c.cells[2].second : "";
    // An assertion and not an expectation, because the lines below dereference both optionals. It
    // ends the whole test at the first case that wrongly gives or lacks a cell.
    ASSERT_EQ(row.has_value(), c.cell.has_value()) << where << " gave " << (row ? row->site.cell : "nothing");
    // Past the assertion both sides agree, so an empty row here is an expected one with nothing
    // left to compare.
    if (!row) continue;
    EXPECT_EQ(row->site.cell, *c.cell) << where;
    EXPECT_EQ(row->site.tech, c.tech) << where;
  }
}

// Covers what a row gives besides its cell: rounding, trimming, blank words, the joined address,
// and which column wins when two could supply the same value.
TEST(CellFromListRow, ReadsThePlacementAndItsTexts) {
  const auto row = read_row({{"Latitude", "'40.12345678"},
                             {"Longitude", " -75.00000006 "},
                             {"Azimuth", "120"},
                             {"Beamwidth", "abc"},
                             {"ECGI", "310410-1A2B3C4"},
                             {"Site ID", "PH0012"},
                             {"Site Name", "Tower A"},
                             {"Address", "1 Main St"},
                             {"City", "null"},
                             {"State", "PA"},
                             {"Zip", "19103"},
                             {"USEID", "a.b.3"},
                             {"Sector", "1"},
                             {"List Date", " 2024-06-01 "}},
                            "att");
  ASSERT_TRUE(row);
  // 40.12345678 rounds at the seventh decimal to 40.1234568, after the leading apostrophe is
  // dropped. The comparison is exact, so the rounding has to end on the same double as the
  // literal.
  EXPECT_EQ(row->site.latitude, 40.1234568);
  EXPECT_EQ(row->site.longitude, -75.0000001);
  EXPECT_EQ(row->site.azimuth, 120.0);
  // A beamwidth that is no number is left out without costing the row its cell.
  EXPECT_EQ(row->site.beamwidth, std::nullopt);
  EXPECT_EQ(row->site.site_id, "PH0012");
  EXPECT_EQ(row->site.site_name, "Tower A");
  // Street, city, state and zip are joined with commas. The city is the word "null", which counts
  // as blank, so it leaves no empty place between the commas.
  EXPECT_EQ(row->site.address, "1 Main St, PA, 19103");
  // The third part of the USEID "a.b.3" wins over the sector column's "1".
  EXPECT_EQ(row->site.sector, "3");
  // No PLMN columns here: it is taken from the digits in front of the ECGI's dash.
  EXPECT_EQ(row->plmn, "310410");
  EXPECT_EQ(row->list_date, "2024-06-01");

  // The same readings from other columns: the PLMN comes from mcc and mnc, and the short mnc "26"
  // is padded to three digits, giving 310026. The USEID "a.3" has only two parts, so the sector
  // column's "7" stands.
  const auto plain = read_row({{"lat", "40"},
                               {"lon", "-75"},
                               {"cid", "5000"},
                               {"mcc", "310"},
                               {"mnc", "26"},
                               {"useid", "a.3"},
                               {"sector", "7"},
                               {"az", "90"}},
                              "tmobile");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->plmn, "310026");
  EXPECT_EQ(plain->site.sector, "7");
  EXPECT_EQ(plain->site.azimuth, 90.0);

  // A node-only cell has no direction, whatever the row says.
  const auto node =
      read_row({{"lat", "40"}, {"lon", "-75"}, {"gnb", "107183"}, {"azimuth", "90"}, {"bw", "65"}}, "att");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->site.cell, "gnb:107183");
  EXPECT_EQ(node->site.azimuth, std::nullopt);
  EXPECT_EQ(node->site.beamwidth, std::nullopt);
}

// A place must be two finite numbers within range, and not the point 0, 0. The first pair shows
// that this is judged after rounding: 0.0000000001 becomes 0 at seven decimals and is refused,
// while 0.000001 below survives the rounding and is accepted. The cell id 5000 is usable
// throughout, so only the coordinates can cause a refusal.
TEST(CellFromListRow, RefusesPlacesThatAreNoPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0.0000000001"}, {"91", "10"}, {"10", "-180.5"}, {"", "10"}, {"inf", "10"}, {"nan", "10"}, {"1,5", "10"},
  };
  for (const auto& [lat, lon] : cases)
    EXPECT_FALSE(read_row({{"lat", lat}, {"lon", lon}, {"cid", "5000"}}, "att")) << lat << " " << lon;
  // The limit itself belongs to the range: -180 is taken where -180.5 is not. The latitude also
  // shows that a plus sign may follow the apostrophe.
  EXPECT_TRUE(read_row({{"lat", "'+40.5"}, {"lon", "-180"}, {"cid", "5000"}}, "att"));
  EXPECT_TRUE(read_row({{"lat", "0"}, {"lon", "0.000001"}, {"cid", "5000"}}, "att"));
}

// The header has seven columns and the row eight cells, so one join is enough to line them up
// again.
TEST(ReadListRowCells, JoinsTheCellsAnUnquotedCommaSplit) {
  const ColumnMap map = recognise_list_header({"lat", "lon", "address", "city", "lac", "cid", "technology"});
  // "12 Main St, Unit 4" in two cells pushes the area into the cell column
  // and the cell into the technology's: read as it stands, no cell.
  const std::vector<std::string> row = {"40.5", "-75", "12 Main St", " Unit 4", "Reno", "0100", "1234", "GSM"};
  // Shows that the plain reading fails, so the cell found below can only come from the repair.
  ASSERT_FALSE(cell_from_list_row(map, row, "att"));
  const auto repaired = read_list_row_cells(map, row, "att");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->cell.site.cell, "100-1234");
  EXPECT_EQ(repaired->cell.site.tech, "gsm");
  // The rejoined street is one part of the address and the city, now back in its own column,
  // follows it.
  EXPECT_EQ(repaired->cell.site.address, "12 Main St, Unit 4, Reno");
  // The rebuilt row is as wide as the header again, so the same map fits it. The blank that led "
  // Unit 4" does not become a second one after the comma.
  EXPECT_EQ(repaired->cells,
            (std::vector<std::string>{"40.5", "-75", "12 Main St, Unit 4", "Reno", "0100", "1234", "GSM"}));

  // Only rows wider than the header are repaired, and only where a joined
  // cell still leaves a cell to read.
  EXPECT_FALSE(read_list_row_cells(map, {"40.5", "-75", "12 Main St", "Reno", "0100", "1234", "GSM"}, "att"));
  // Joining "a" with "b", or "b" with "c", puts "e" in the cell column and "f" in the technology's
  // either way, which is no cell.
  const std::vector<std::string> hopeless = {"40.5", "-75", "a", "b", "c", "d", "e", "f"};
  EXPECT_FALSE(read_list_row_cells(map, hopeless, "att"));
}

// Typed text has no columns to lean on, so its shape decides. Fifteen digits starting with 310410
// lose that PLMN and then the leading zero: 310410012345678 becomes 12345678. Where the leading
// digits are no PLMN of the table, the number is kept whole. The node prefix is case-sensitive,
// and compound parts lose their zeros one by one.
TEST(NormaliseCellId, GivesTheStoredForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0012345", "12345"},
      {"310410012345678", "12345678"},
      {"  0012345678 ", "12345678"},
      {"310410012", "310410012"},  // too short to carry a PLMN
      {"999999012345678", "999999012345678"},
      {"enb:00107", "enb:107"},
      {"gnb:5", "gnb:5"},
      {"enb:", ""},
      {"enb:000", "enb:0"},
      {"ENB:12", "ENB:12"},
      {"0012-0034", "12-34"},
      {"ABC-0012", "abc-12"},
      {"0012-A0034", "12-a34"},
      {"1234-0", "1234-0"},
      {"-12", "-12"},
      {"012:03-0145-2", "12:3-145-2"},
      {"12:34", ""},
      {"12:1-2-3-4", ""},
      {"a12:1-2-3", "a121-2-3"},  // not the market form: a compound id
      {"   ", ""},
      {"", ""},
      {"000", "0"},
  };
  for (const auto& [text, stored] : cases) EXPECT_EQ(normalise_cell_id(text), stored) << text;
  // "ENB:4" is left out for its capitals and "gnb:" for having no number. The plain cell 12345 is
  // no node, and the rest keep their order.
  EXPECT_EQ(node_ids({"enb:007", "12345", "gnb:3", "ENB:4", "gnb:"}), (std::vector<std::string>{"enb:7", "gnb:3"}));
}

// Some names count inside a longer word and others only as a whole: VoLTE is lte, but NRX, EDGES
// and CATM1 name nothing. WCDMA must come out as umts although it contains CDMA.
TEST(TechFromText, NamesTheTechnology) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5G NR", "nr"},  {"nr", "nr"},      {"NR-SA", "nr"},   {"NRX", ""},          {"LTE", "lte"},    {"VoLTE", "lte"},
      {"LTE-M", "lte"}, {"NB-IoT", "lte"}, {"4G", "lte"},     {"CATM", "lte"},      {"CAT-M", ""},     {"CAT M", ""},
      {"CATM1", ""},    {"WCDMA", "umts"}, {"HSPA+", "umts"}, {"3G", "umts"},       {"GSM", "gsm"},    {"EDGE", "gsm"},
      {"gprs", "gsm"},  {"EDGES", ""},     {"CDMA", "cdma"},  {"1x EV-DO", "cdma"}, {"1xRTT", "cdma"}, {"EVDO", "cdma"},
      {"", ""},         {"unknown", ""},
  };
  for (const auto& [text, tech] : cases) EXPECT_EQ(tech_from_text(text), tech) << text;
  // Unlike tech_from_text, this neither folds case nor trims: "LTE" and "nr " both give empty.
  EXPECT_EQ(canonical_tech("lte"), "lte");
  EXPECT_EQ(canonical_tech("LTE"), "");
  EXPECT_EQ(canonical_tech("nr "), "");
}

// The day is checked against the calendar, so 29 February passes in 2024 and fails in 2023.
// Nothing is trimmed here, and months and days need both digits.
TEST(IsValidAsOf, TakesDaysAndMonths) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2024-07", true},     {"2024-13", false}, {"2024-7-01", false},
      {"2024-04-31", false}, {"2024-00", false},    {"2024/07/01", false}, {"", false},        {"2024-07-01 ", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_as_of(text), valid) << text;
}

TEST(CellIdBuildingBlocks, ReadAsListsWriteThem) {
  EXPECT_EQ(strip_leading_zeros("000"), "0");
  EXPECT_EQ(strip_leading_zeros(""), "");
  EXPECT_EQ(strip_leading_zeros(" 012"), " 012");
  // Separators go first and zeros afterwards, so digits on both sides of a blank form one run: "a
  // 001 02" becomes a00102 and then a102, keeping the inner zero.
  EXPECT_EQ(compact_alnum("N-0012 B"), "N12B");
  EXPECT_EQ(compact_alnum("a 001 02"), "a102");
  EXPECT_EQ(compact_alnum("00"), "0");
  EXPECT_EQ(normalise_compound_id("0012-A0034"), "12-a34");
  // An empty part stays empty and a lone zero stays a zero, so the number of parts does not
  // change.
  EXPECT_EQ(normalise_compound_id("a--0"), "a--0");
  EXPECT_EQ(cdma_cell_id("12", "7", "0045", "2"), "12:7-45-2");
  EXPECT_EQ(cdma_cell_id("", "7", "0045", "2"), "7-45-2");
  // The exponent's sign is what marks a mangled number. "1E5" has none and is kept, as the cases
  // below show.
  EXPECT_EQ(blank_if_scientific("3.10410E+14"), "");
  EXPECT_EQ(blank_if_scientific(" 1e-3 "), "");
  EXPECT_EQ(blank_if_scientific("1E5"), "1E5");    // no sign: could be an id
  EXPECT_EQ(blank_if_scientific("E-12"), "E-12");  // no number
  EXPECT_EQ(list_number("''  -4.5e1"), -45.0);
  EXPECT_EQ(list_number("+.5"), 0.5);
  // One sign at most, and the whole text must be a number: "0x10" is refused instead of being read
  // as 0. A value too large for a double, such as 1e400, gives nothing and not infinity.
  EXPECT_EQ(list_number("+-5"), std::nullopt);
  EXPECT_EQ(list_number("1e400"), std::nullopt);
  EXPECT_EQ(list_number("0x10"), std::nullopt);
  EXPECT_EQ(list_number("infinity"), std::nullopt);
  EXPECT_EQ(carrier_of_plmn("313340"), "dish");
  // The whole text must match, so a PLMN with a digit too many finds no carrier.
  EXPECT_EQ(carrier_of_plmn("3133401"), std::nullopt);
  EXPECT_EQ(node_multiplier("nr", "dish"), 4096u);
  // The carrier matters only for nr. With no technology the multiplier is 256, even for verizon.
  EXPECT_EQ(node_multiplier("", "verizon"), 256u);
}

}  // namespace
}  // namespace zarvo::cell_site_db
