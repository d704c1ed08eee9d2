#pragma once
// One cell as a carrier places it: the cell, the technology it serves and
// where its antenna stands and faces. The cell-site database stores it, lists,
// returns and the list export file give it, and the tower-dump search measures
// a record's reach from it; each of them keeps its own outward names for these
// fields (a file's columns, the keys a page sends) at its edge.
#include <optional>
#include <string>

namespace zarvo::cellular {

struct CellSite {
  std::string cell;     // the identifier; in its stored form once read from a list or the database
  std::string tech;     // "lte", "nr", "umts", "gsm", "cdma" or empty
  double latitude = 0;  // degrees
  double longitude = 0;
  std::optional<double> azimuth;  // degrees
  std::optional<double> beamwidth;
  std::string site_id;
  std::string site_name;
  std::string address;
  std::string sector;

  bool operator==(const CellSite&) const = default;
};

}  // namespace zarvo::cellular
