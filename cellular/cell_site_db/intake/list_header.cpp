/*
 * Turns a list's header row into a map from column kind to cell index. Cells are trimmed and
 * lower-cased, then compared whole with a table of aliases; two later steps depend on the finished
 * map, one moving a cell number column to the site id and one deciding whether the node column
 * holds gNodeB ids. is_list_header_candidate runs the same recognition, so the two cannot disagree
 * about a row.
 */
#include "cellular/cell_site_db/intake/list_header.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

// Per kind, in kind order, the aliases in the order they are tried. An earlier
// alias beats a later one wherever the two cells stand.
const std::array<std::initializer_list<std::string_view>, kColumnKindCount>& header_aliases() {
  // The position in this array is the ColumnKind number, so a new kind needs its entry at the same
  // place as in the enum. Aliases have to be lower-case and without outer blanks, since they are
  // compared with normalised cells.
  static const std::array<std::initializer_list<std::string_view>, kColumnKindCount> aliases{{
      {"latitude", "lat", "site_latitude", "e-911 latitude degrees (nad83)", "tower latitude", "celltowerlatitude",
       "sector_latitude", "site lat", "sector lat"},
      {"longitude", "lon", "long", "lng", "site_longitude", "e-911 longitude degrees (nad83)", "tower longitude",
       "celltowerlongitude", "sector_longitude", "site long", "sector long"},
      {"sector_orientation", "azimuth", "azimuth (deg)", "azimuthdeg", "az", "orientation", "sector azimuth",
       "sectororientation", "bearing"},
      {"horizontal_beamwidth", "horizontal_bw", "antenna h-bw (deg)", "antennahbwdeg", "beamwidth", "bw", "beam width",
       "horizontal beamwidth", "horizontal bw"},
      {"usid", "site_id", "site id", "site number", "siteid", "cell site id", "cell#"},
      {"site_name", "site name", "cell_name", "name", "location name"},
      {"site_adress", "site_address", "street address", "address", "street", "site address"},
      {"site_city", "city"},
      {"site_state", "state"},
      {"site_zip", "zip code", "zip", "zipcode", "postal code"},
      {"cdma channel type", "technology", "sector_technology", "channel type", "techtype", "tech", "network type",
       "networktype", "rat", "type"},
      {"ecgi", "ncgi", "cgi", "e/cgi", "lte_ci"},
      {"cid", "eci", "nci", "cellid", "cell id", "cell_id", "lac/cid:ecgi", "cell"},
      {"enbid", "enodeb id", "nodeb_id", "enb", "enb-id", "enb id", "gnbid", "gnodeb", "gnb", "gnb id", "enodeb",
       "enodeb_id", "e/g nodeb id", "gnodeb_id", "enodebid"},
      {"cell_number", "lcrid", "cell number", "sector number"},
      {"useid"},
      {"mcc"},
      {"mnc"},
      {"list_date", "list date", "as of", "as_of"},
      {"lac", "tac", "lac_id", "location area code", "lac/tac"},
      {"switch number", "switch_number", "switch"},
      {"switch name", "switch_name"},
      {"market sid", "market_sid", "marketsid"},
      {"sector"},
  }};
  return aliases;
}

}  // namespace

// Tells whether no kind was recognised; a row of unknown cells is empty here although its width is
// not 0.
bool ColumnIndexes::empty() const {
  return std::none_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot.has_value(); });
}

ColumnMap recognise_list_header(const std::vector<std::string>& cells) {
  std::vector<std::string> normalised;
  normalised.reserve(cells.size());
  // One entry per cell, blank ones included, so that a position in normalised is also the column
  // index in the list's rows.
  for (const auto& cell : cells) normalised.push_back(text::unicode_lower(text::trim_unicode_whitespace(cell)));

  ColumnMap map;
  map.width = cells.size();
  const auto& aliases = header_aliases();
  for (std::size_t kind = 0; kind < kColumnKindCount; ++kind) {
    for (std::string_view alias : aliases[kind]) {
      // Finds the leftmost cell for this alias, and the break below keeps later aliases from
      // replacing it. In {"Type", "Name", "Technology"} the Technology kind gets column 2, because
      // "technology" is tried before "type".
      const auto found = std::find(normalised.begin(), normalised.end(), alias);
      if (found == normalised.end()) continue;
      map.columns.set(static_cast<ColumnKind>(kind), static_cast<std::size_t>(found - normalised.begin()));
      break;
    }
  }
  // Some CDMA lists number the site in their cell number column, beside the
  // switch, and carry no other site id.
  if (map.columns.contains(ColumnKind::SwitchNumber) && !map.columns.contains(ColumnKind::SiteId) &&
      !map.columns.contains(ColumnKind::Cgi)) {
    // The column is moved, not shared: afterwards CellNumber has no index. find returns a copy, so
    // the index survives the erase.
    if (const auto cell_number = map.columns.find(ColumnKind::CellNumber)) {
      map.columns.erase(ColumnKind::CellNumber);
      map.columns.set(ColumnKind::SiteId, *cell_number);
    }
  }
  if (const auto node = map.columns.find(ColumnKind::NodeId)) {
    const std::string& header = normalised[*node];
    // "gnb id" and "gnodeb" set the flag, "enb" and "e/g nodeb id" do not. Without a node column
    // it stays false.
    map.five_g = header.starts_with('g') || header.find("gnodeb") != std::string::npos;
  }
  return map;
}

// Latitude alone decides; a row with a longitude but no latitude is not offered.
bool is_list_header_candidate(const std::vector<std::string>& cells) {
  return recognise_list_header(cells).columns.contains(ColumnKind::Latitude);
}

}  // namespace zarvo::cell_site_db
