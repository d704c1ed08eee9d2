#pragma once
// The header row of a carrier's cell-site list: which column holds which kind
// of value. Every reader of list rows goes through this map.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::cell_site_db {

// The kinds a list header can name. The numbers cross between list intake and
// the cell reading, so their order is fixed.
enum class ColumnKind : std::size_t {
  Latitude = 0,
  Longitude = 1,
  Azimuth = 2,
  Beamwidth = 3,
  SiteId = 4,
  SiteName = 5,
  Address = 6,
  City = 7,
  State = 8,
  Zip = 9,
  Technology = 10,
  Cgi = 11,
  CellId = 12,
  NodeId = 13,
  CellNumber = 14,
  UseId = 15,
  Mcc = 16,
  Mnc = 17,
  ListDate = 18,
  LacTac = 19,
  SwitchNumber = 20,
  SwitchName = 21,
  MarketSid = 22,
  Sector = 23,
};
inline constexpr std::size_t kColumnKindCount = 24;

// For each kind, the 0-based index of the header cell that holds it. With 24
// kinds a slot per kind is the cheapest lookup, and every list row reads
// through it.
class ColumnIndexes {
 public:
  std::optional<std::size_t> find(ColumnKind kind) const { return slots_[static_cast<std::size_t>(kind)]; }
  bool contains(ColumnKind kind) const { return find(kind).has_value(); }
  void set(ColumnKind kind, std::size_t index) { slots_[static_cast<std::size_t>(kind)] = index; }
  void erase(ColumnKind kind) { slots_[static_cast<std::size_t>(kind)].reset(); }
  bool empty() const;

 private:
  std::array<std::optional<std::size_t>, kColumnKindCount> slots_{};
};

struct ColumnMap {
  ColumnIndexes columns;
  std::size_t width = 0;  // cells of the header row, recognised or not
  bool five_g = false;    // the node column's header names gNodeB ids
};

// Recognises one header row exactly as a reader produced it (untrimmed, any
// case, empty cells included). It cannot fail: a row of nothing it knows gives
// a map without columns.
ColumnMap recognise_list_header(const std::vector<std::string>& cells);

// Whether a row may be a list's header: its map has a latitude column. Every
// reader offers such rows, and only them, to its sink.
bool is_list_header_candidate(const std::vector<std::string>& cells);

}  // namespace zarvo::cell_site_db
