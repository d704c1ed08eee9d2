#pragma once
// The records the cell-site queries answer with and the progress of a
// cell-site job, each turned into a JSON object with every key present (null
// for a missing value) and its members in ascending byte order of their keys.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cellular/cell_site.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

struct CellSiteListFile {
  std::string path;
  std::string member;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t rows = 0;
  std::int64_t cells = 0;
  std::string copy;
};

struct CellSiteList {
  std::int64_t id = 0;
  std::string carrier;
  std::string as_of;
  std::string precision;
  std::string label;
  std::string list_date;
  bool date_differs = false;
  std::string source;
  std::string added_at;
  std::int64_t rows = 0;
  std::int64_t cells = 0;
  std::int64_t skipped = 0;
  json techs;  // the stored text read as JSON; null when it is not JSON
  std::string note;
  std::vector<CellSiteListFile> files;
};

// A stored place and the ids of the lists that hold it.
struct CellSiteCell {
  cellular::CellSite site;
  std::vector<std::int64_t> lists;
};

// One dot on a map: the places of a carrier at one rounded position.
struct MapSite {
  double latitude = 0;
  double longitude = 0;
  std::string site_name;
  std::string address;
  std::int64_t cells = 0;
};

struct SitesInView {
  std::vector<MapSite> sites;
  bool more = false;
};

struct CellDetails {
  std::vector<std::int64_t> lists;
  std::vector<std::string> columns;
  std::vector<std::string> values;
};

struct StageProgress {
  std::string stage;
  std::string list;
  std::string file;
  std::uint64_t rows = 0;
  std::uint64_t cells = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // 0: the stage has no byte measure
};

// Where a job's worker sends its stage reports.
using StageReporter = std::function<void(const StageProgress&)>;

json to_json(const CellSiteListFile& file);
json to_json(const CellSiteList& list);
json to_json(const CellSiteCell& cell);
json to_json(const MapSite& site);
json to_json(const SitesInView& view);
json to_json(const CellDetails& details);
json to_json(const StageProgress& progress);

// A JSON array of the records.
template <class Record>
json to_json(const std::vector<Record>& records) {
  json out = json::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace zarvo::cell_site_db
