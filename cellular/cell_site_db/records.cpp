/*
 * Turns the cell-site records into JSON, one to_json overload per record type. A record that holds
 * a vector of other records passes it to the array template in the header, which calls the
 * overload for each element. Doubles go through number(), so a value JSON cannot carry becomes
 * null.
 */
#include "cellular/cell_site_db/records.hpp"

#include <cmath>

namespace zarvo::cell_site_db {

namespace {

// A float that is not finite has no JSON form.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
// An empty optional and a NaN or infinity inside a filled one both end as null, so a reader of the
// JSON cannot tell them apart.
json number(const std::optional<double>& value) { return value ? number(*value) : json(nullptr); }

}  // namespace

json to_json(const CellSiteListFile& file) {
  return {{"path", file.path}, {"member", file.member}, {"sha256", file.sha256}, {"size", file.size},
          {"rows", file.rows}, {"cells", file.cells},   {"copy", file.copy}};
}

json to_json(const CellSiteList& list) {
  // techs is JSON already and goes in as a nested value, not as a quoted string.
  return {{"id", list.id},
          {"carrier", list.carrier},
          {"as_of", list.as_of},
          {"precision", list.precision},
          {"label", list.label},
          {"list_date", list.list_date},
          {"date_differs", list.date_differs},
          {"source", list.source},
          {"added_at", list.added_at},
          {"rows", list.rows},
          {"cells", list.cells},
          {"skipped", list.skipped},
          {"techs", list.techs},
          {"note", list.note},
          {"files", to_json(list.files)}};
}

json to_json(const CellSiteCell& cell) {
  // The site's fields are laid flat beside "lists"; the object has no nested "site".
  const cellular::CellSite& site = cell.site;
  return {{"cell", site.cell},
          {"tech", site.tech},
          {"latitude", number(site.latitude)},
          {"longitude", number(site.longitude)},
          {"azimuth", number(site.azimuth)},
          {"beamwidth", number(site.beamwidth)},
          {"site_id", site.site_id},
          {"site_name", site.site_name},
          {"address", site.address},
          {"sector", site.sector},
          {"lists", cell.lists}};
}

json to_json(const MapSite& site) {
  return {{"latitude", number(site.latitude)},
          {"longitude", number(site.longitude)},
          {"site_name", site.site_name},
          {"address", site.address},
          {"cells", site.cells}};
}

json to_json(const SitesInView& view) { return {{"sites", to_json(view.sites)}, {"more", view.more}}; }

json to_json(const CellDetails& details) {
  return {{"lists", details.lists}, {"columns", details.columns}, {"values", details.values}};
}

json to_json(const StageProgress& progress) {
  // A bytes_total of 0 goes out as 0, not null, so whoever works out a percentage must test for it
  // before dividing.
  return {{"stage", progress.stage},
          {"list", progress.list},
          {"file", progress.file},
          {"rows", progress.rows},
          {"cells", progress.cells},
          {"bytes_done", progress.bytes_done},
          {"bytes_total", progress.bytes_total}};
}

}  // namespace zarvo::cell_site_db
