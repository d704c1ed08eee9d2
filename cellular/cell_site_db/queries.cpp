/*
 * Answers which lists exist and what files they came from, where given cells stand, and which dots
 * a map box holds. Each query steps through its rows into structs that own their text, and returns
 * at the first SQLite error. List membership is a bitmap in cells.lists: the lookup decodes it
 * into ids with bitset_list_ids, and the map query tests one bit with has_bit. The map query also
 * tries to add a coordinate index first, and goes on without it if that fails.
 */
#include "cellular/cell_site_db/queries.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/cell_ids.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

namespace {

// Each statement binds the carrier and at most this many ids.
constexpr std::size_t kLookupChunk = 500;

std::unexpected<std::string> failed(const sql::Error& error) { return std::unexpected(sql_error_text(error)); }

// SQLite reads NULL as 0.0, which is also a real azimuth, so the null test must come first.
std::optional<double> optional_real(const sql::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return row.column_double(column);
}

// Copies the text, because a column's bytes last only until the statement steps on.
std::string text_of(const sql::Statement& row, int column) { return std::string(row.column_text(column)); }

// Ensures the coordinate index, without waiting for a writer: while one holds
// the lock the query goes on without it, and a later one tries again.
void ensure_place_index(sql::Connection& db) {
  // A failed count falls through to the attempt below, where IF NOT EXISTS turns a needless one
  // into nothing.
  auto count = db.query_int64("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'cells_place'");
  if (count && *count > 0) return;
  (void)db.set_busy_timeout(0);
  // With the connection's large page cache and temporary store in memory,
  // SQLite sorts the whole index in one run in memory, on one thread; sorted
  // runs in temporary files, several at once, take half the time. Changing
  // the temporary store drops the connection's temporary tables, so a
  // connection that holds one keeps its settings.
  const auto temporary = db.query_int64("SELECT count(*) FROM temp.sqlite_master");
  // A negative cache_size is in KiB, so the sort gets about 2 MB before it spills a run to a file.
  // If the count failed or found a temporary table, the index is made under the connection's own
  // settings.
  const bool resort = temporary && *temporary == 0 &&
                      db.execute("PRAGMA temp_store=DEFAULT; PRAGMA cache_size=-2000; PRAGMA threads=4;");
  (void)db.execute("CREATE INDEX IF NOT EXISTS cells_place ON cells(carrier, lat, lon);");
  // Runs whether or not the index was made, since the settings belong to the connection and would
  // otherwise last beyond this query.
  if (resort) (void)db.execute(fmt::format("{} PRAGMA threads=0;", kCacheSettings));
  (void)db.set_busy_timeout(kBusyTimeoutMs);
}

}  // namespace

// Reads all lists, then all files, and joins them in memory by list id. A list without files keeps
// an empty vector.
Outcome<std::vector<CellSiteList>> list_cell_site_lists(sql::Connection& db) {
  std::vector<CellSiteList> lists;
  {
    auto statement = db.prepare(
        "SELECT id, carrier, as_of, precision, label, list_date, date_differs, source, added_at, rows, cells, "
        "skipped, techs, note FROM lists ORDER BY carrier, as_of, id");
    if (!statement) return failed(statement.error());
    while (true) {
      auto row = statement->step();
      if (!row) return failed(row.error());
      if (!*row) break;
      const auto& r = *statement;
      // The column numbers follow the SELECT above. A techs text that is not valid JSON becomes
      // null instead of failing the whole query, and a date_differs other than 0 reads as true.
      lists.push_back({.id = r.column_int64(0),
                       .carrier = text_of(r, 1),
                       .as_of = text_of(r, 2),
                       .precision = text_of(r, 3),
                       .label = text_of(r, 4),
                       .list_date = text_of(r, 5),
                       .date_differs = r.column_int64(6) != 0,
                       .source = text_of(r, 7),
                       .added_at = text_of(r, 8),
                       .rows = r.column_int64(9),
                       .cells = r.column_int64(10),
                       .skipped = r.column_int64(11),
                       .techs = parse_json(r.column_text(12)).value_or(json(nullptr)),
                       .note = text_of(r, 13),
                       .files = {}});
    }
  }
  // Filled in rowid order, so each vector holds its files as they were added; the order of the map
  // itself plays no part.
  std::map<std::int64_t, std::vector<CellSiteListFile>> files_of;
  auto statement =
      db.prepare("SELECT list_id, path, member, sha256, size, rows, cells, copy FROM list_files ORDER BY rowid");
  if (!statement) return failed(statement.error());
  while (true) {
    auto row = statement->step();
    if (!row) return failed(row.error());
    if (!*row) break;
    const auto& r = *statement;
    files_of[r.column_int64(0)].push_back({.path = text_of(r, 1),
                                           .member = text_of(r, 2),
                                           .sha256 = text_of(r, 3),
                                           .size = r.column_int64(4),
                                           .rows = r.column_int64(5),
                                           .cells = r.column_int64(6),
                                           .copy = text_of(r, 7)});
  }
  for (auto& list : lists) {
    // Files whose list_id matches no list are left behind in the map.
    if (auto found = files_of.find(list.id); found != files_of.end()) list.files = std::move(found->second);
  }
  return lists;
}

// The SQL sets no order, so callers must not rely on one. If no id survives normalising, no
// statement runs and the answer is empty.
Outcome<std::vector<CellSiteCell>> lookup_cells(sql::Connection& db, std::string_view carrier,
                                                const std::vector<std::string>& cells) {
  std::vector<std::string> ids;
  ids.reserve(cells.size());
  for (const auto& cell : cells) {
    std::string id = normalise_cell_id(cell);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  // An id given twice could otherwise fall into two chunks and return its places twice; within one
  // chunk, IN matches a row once anyway.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<CellSiteCell> found;
  // 1001 ids run as three statements, with 500, 500 and 1 ids.
  for (std::size_t start = 0; start < ids.size(); start += kLookupChunk) {
    const std::size_t count = std::min(kLookupChunk, ids.size() - start);
    std::string placeholders;
    // ?1 is the carrier, so the ids start at ?2: three of them make "?2,?3,?4". The binding loop
    // below uses the same offset.
    for (std::size_t i = 0; i < count; ++i) placeholders += fmt::format("{}?{}", i ? "," : "", i + 2);
    auto statement = db.prepare(fmt::format(
        "SELECT cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, lists FROM cells "
        "WHERE carrier = ?1 AND cell IN ({})",
        placeholders));
    if (!statement) return failed(statement.error());
    if (auto bound = statement->bind(1, carrier); !bound) return failed(bound.error());
    for (std::size_t i = 0; i < count; ++i) {
      if (auto bound = statement->bind(static_cast<int>(i + 2), std::string_view(ids[start + i])); !bound)
        return failed(bound.error());
    }
    while (true) {
      auto row = statement->step();
      if (!row) return failed(row.error());
      if (!*row) break;
      const auto& r = *statement;
      std::vector<std::int64_t> lists = bitset_list_ids(r.column_blob(10));
      // A place every list of which was removed keeps its zero bytes.
      if (lists.empty()) continue;
      found.push_back({.site = {.cell = text_of(r, 0),
                                .tech = text_of(r, 1),
                                .latitude = r.column_double(2),
                                .longitude = r.column_double(3),
                                .azimuth = optional_real(r, 4),
                                .beamwidth = optional_real(r, 5),
                                .site_id = text_of(r, 6),
                                .site_name = text_of(r, 7),
                                .address = text_of(r, 8),
                                .sector = text_of(r, 9)},
                       .lists = std::move(lists)});
    }
  }
  return found;
}

// The box is compared with the stored coordinates and rounding comes after, so a dot can lie just
// outside it: latitude 40.123456 on the north edge is drawn at 40.12346. A box with south above
// north, or west above east, matches nothing.
Outcome<SitesInView> sites_in_view_query(sql::Connection& db, std::string_view carrier,
                                         std::optional<std::int64_t> list, const MapBox& box, std::int64_t limit) {
  ensure_place_index(db);
  // SQLite takes a negative LIMIT as no limit at all. Cut to 0, it gives no sites, while more
  // still tells whether there are any.
  limit = std::max<std::int64_t>(limit, 0);
  // max() picks the greatest text, so a named place wins over an empty name. Name and address are
  // chosen separately and may come from different places of the dot.
  auto statement = db.prepare(
      "SELECT round(lat, 5) AS la, round(lon, 5) AS lo, max(site_name), max(address), count(*) FROM cells\n"
      "             WHERE carrier = ?1 AND lat BETWEEN ?2 AND ?3 AND lon BETWEEN ?4 AND ?5 AND (?6 IS NULL OR "
      "has_bit(lists, ?6))\n"
      "             GROUP BY la, lo LIMIT ?7");
  if (!statement) return failed(statement.error());
  // One dot more than asked tells that there are more, without counting them.
  const std::int64_t asked = limit == std::numeric_limits<std::int64_t>::max() ? limit : limit + 1;
  // NULL switches the list test off in the SQL, so one statement serves both kinds of call.
  const sql::Value list_value = list ? sql::Value(*list) : sql::Value(nullptr);
  if (auto bound = statement->bind_all({carrier, box.south, box.north, box.west, box.east, list_value, asked}); !bound)
    return failed(bound.error());
  SitesInView view;
  while (true) {
    auto row = statement->step();
    if (!row) return failed(row.error());
    if (!*row) break;
    const auto& r = *statement;
    view.sites.push_back({.latitude = r.column_double(0),
                          .longitude = r.column_double(1),
                          .site_name = text_of(r, 2),
                          .address = text_of(r, 3),
                          .cells = r.column_int64(4)});
  }
  // With a limit of 2 the statement asked for 3, and a third row is cut here and reported as more.
  // At the largest int64 nothing extra was asked, since adding one would overflow. The limit is
  // not negative by now, so the casts keep its value.
  if (view.sites.size() > static_cast<std::size_t>(limit)) {
    view.sites.resize(static_cast<std::size_t>(limit));
    view.more = true;
  }
  return view;
}

}  // namespace zarvo::cell_site_db
