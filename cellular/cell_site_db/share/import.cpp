/*
 * Reads the header line of a compressed list export, compares its lists with those in the
 * database, and merges the chosen lists and their places into it. Preview and import both start
 * with read_share_header, which leaves the reader at the first place line. The import then gives
 * each missing list a new id inside one transaction and turns the header positions on a place line
 * into bits for those ids. The commit comes after the end line and the end of the stream have been
 * checked, so the order of the steps after the loop matters.
 */
#include "cellular/cell_site_db/share/import.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

json to_json(const SharedFile& file) {
  return {{"name", file.name}, {"member", file.member}, {"sha256", file.sha256},
          {"size", file.size}, {"rows", file.rows},     {"cells", file.cells}};
}

std::unexpected<std::string> damaged() { return std::unexpected<std::string>(kDamagedExport); }

// A month ("2026-05") matches each of its days, and a day the month it lies in.
bool same_date(std::string_view a, std::string_view b) {
  // Two different days of one month do not match: "2026-05-03" and "2026-05-04" both have ten
  // characters, so neither length test below applies.
  if (a == b) return true;
  if (a.size() == 7 && b.substr(0, 7) == a) return true;
  return b.size() == 7 && a.substr(0, 7) == b;
}

// The lists and files of the chosen positions that the database does not
// hold yet; answers the new id of each position (0 where none was given).
struct ListsAdded {
  // Indexed by header position, so a place line can look its lists up directly. A chosen list that
  // is already held also stays 0, which keeps its places from being stored again for it.
  std::vector<std::int64_t> new_ids;
  std::vector<std::string> labels;
  std::uint64_t already = 0;
};

// Runs inside the caller's transaction and may fail with some lists already inserted, so the
// caller has to roll back on an error.
Outcome<ListsAdded> add_lists(sql::Connection& db, const ShareHeader& header, const std::vector<std::uint64_t>& chosen,
                              const std::string& source) {
  // Flags make a repeated position count once and let the loop below keep the header's order: {1,
  // 0, 1, 7} over two lists marks 0 and 1 and drops 7.
  std::vector<bool> is_chosen(header.lists.size(), false);
  for (const std::uint64_t position : chosen)
    if (position < is_chosen.size()) is_chosen[position] = true;
  ListsAdded out;
  out.new_ids.assign(header.lists.size(), 0);
  auto held = db.prepare("SELECT id FROM lists WHERE carrier = ?1 AND as_of = ?2 AND fingerprint = ?3");
  if (!held) return sql_failure(held.error());
  auto insert = db.prepare(
      "INSERT INTO lists(id, carrier, as_of, precision, label, list_date, date_differs, source, added_at, rows, "
      "cells, skipped, techs, note, fingerprint) VALUES (?15, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)");
  if (!insert) return sql_failure(insert.error());
  auto file_insert = db.prepare(
      "INSERT INTO list_files(list_id, path, member, sha256, size, rows, cells, copy) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '')");
  if (!file_insert) return sql_failure(file_insert.error());
  const std::string added_at = time::rfc3339_utc(std::chrono::system_clock::now());
  for (std::size_t p = 0; p < header.lists.size(); ++p) {
    if (!is_chosen[p]) continue;
    const SharedList& list = header.lists[p];
    // A found row leaves the statement in mid-step, and SQLite takes no new bindings until it is
    // reset.
    held->reset();
    if (auto bound = held->bind_all({list.carrier, list.as_of, list.fingerprint}); !bound)
      return sql_failure(bound.error());
    // Asked anew for each list, after the earlier inserts, so of two header lists with the same
    // carrier, date and fingerprint the second finds the first and counts as already held.
    auto found = held->step();
    if (!found) return sql_failure(found.error());
    if (*found) {
      ++out.already;
      continue;
    }
    auto id = prepare_next_list_id(db);
    if (!id) return std::unexpected(std::move(id.error()));
    std::string techs;
    append_share_value(techs, list.techs);
    // The precision is read off the length of the date: "2026-04-30" has ten characters and gives
    // "day", "2026-05" gives "month".
    if (auto bound = insert->bind_all({list.carrier, list.as_of, list.as_of.size() == 10 ? "day" : "month", list.label,
                                       list.list_date, std::int64_t{list.date_differs ? 1 : 0}, source, added_at,
                                       list.rows, list.cells, list.skipped, techs, list.note, list.fingerprint, *id});
        !bound)
      return sql_failure(bound.error());
    if (auto run = insert->run(); !run) return sql_failure(run.error());
    for (const SharedFile& file : list.files) {
      if (auto bound =
              file_insert->bind_all({*id, file.name, file.member, file.sha256, file.size, file.rows, file.cells});
          !bound)
        return sql_failure(bound.error());
      if (auto run = file_insert->run(); !run) return sql_failure(run.error());
    }
    // Id and label are recorded together, so empty labels tell the caller that no position
    // received an id.
    out.new_ids[p] = *id;
    out.labels.push_back(list.label);
  }
  return out;
}

}  // namespace

Outcome<ShareHeaderRead> read_share_header(const std::string& path, std::uint64_t& counter) {
  auto lines = ShareLineReader::open(path, counter);
  if (!lines) return std::unexpected(std::move(lines.error()));
  ShareHeaderRead read{.header = {}, .lines = std::move(*lines)};
  std::string line;
  // The format is judged before the version, so the advice to update is given only for a file that
  // names itself as this kind of export. The lists are validated last, once the version and hash
  // rule are known to match.
  if (read.lines->next(line, kShareHeaderLineCap) != ShareLineReader::Read::line ||
      !read_share_header_line(line, read.header) || read.header.format != kShareFormatName)
    return std::unexpected(kNotAnExport);
  if (read.header.version != kShareFormatVersion || read.header.hash != kHashRule)
    return std::unexpected(kOtherExportVersion);
  for (const SharedList& list : read.header.lists)
    if (!is_valid_shared_list(list)) return std::unexpected(kNotAnExport);
  return read;
}

json to_json(const ShareImportResult& result) {
  return {{"cancelled", result.cancelled},
          {"added", result.added},
          {"already", result.already},
          {"cells", result.cells},
          {"new_places", result.new_places}};
}

Outcome<ShareImportResult> import_cell_site_share(sql::Connection& db, const std::string& path,
                                                  const std::vector<std::uint64_t>& chosen,
                                                  const std::atomic<bool>& cancel, const StageReporter& report) {
  // Done before the import's own transaction begins, so a later refusal or cancel does not roll it
  // back.
  if (auto updated = bring_cell_site_db_up_to_date(db, up_to_date_progress(report)); !updated)
    return std::unexpected(std::move(updated.error()));
  std::error_code size_error;
  const auto file_size = std::filesystem::file_size(path, size_error);
  // Declared before `file`, whose reader keeps a reference to it: locals are destroyed in reverse
  // order, so the counter outlives the reader.
  std::uint64_t bytes_read = 0;
  auto file = read_share_header(path, bytes_read);
  if (!file) return std::unexpected(std::move(file.error()));
  const ShareHeader& header = file->header;

  // Every way out before the commit rolls this back.
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  auto lists = add_lists(db, header, chosen, "Imported from " + path_file_name(text::utf8_lossy(path)));
  if (!lists) return std::unexpected(std::move(lists.error()));
  ShareImportResult result;
  result.already = lists->already;
  // With nothing to add, the places are not read: a damaged body is then no fault.
  if (lists->labels.empty()) return result;

  // Counted within the transaction and before the first place is stored, so the later difference
  // is the number of rows this import added.
  auto before = db.query_int64("SELECT count(*) FROM cells");
  if (!before) return sql_failure(before.error());
  StageProgress progress;
  progress.stage = "Adding";
  progress.bytes_total = size_error ? 0 : static_cast<std::uint64_t>(file_size);
  report(progress);
  // A place already held under the same carrier, cell and h keeps its other columns and only gains
  // bits: x'20' joined with x'C0' becomes x'E0'.
  auto upsert = db.prepare(
      "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, "
      "lists) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
      "ON CONFLICT(carrier, cell, h) DO UPDATE SET lists = or_lists(lists, excluded.lists)");
  if (!upsert) return sql_failure(upsert.error());

  result.added = std::move(lists->labels);
  std::string line;
  SharedCell cell;
  Bytes bits;
  std::uint64_t places = 0;
  // `places` counts the place lines read, including those skipped below, because the end line is
  // compared with it. The break comes before the increment, so the end line itself is not counted.
  for (;; ++places) {
    if (file->lines->next(line, kSharePlaceLineCap) != ShareLineReader::Read::line) return damaged();
    if (line.starts_with('{')) break;
    // True for the first place as well, so a cancel set beforehand stores no place. `rows` names
    // the place about to be handled: 1, then 200001 with an interval of 200000.
    if (places % kShareCheckpointRows == 0) {
      if (cancel.load()) {
        // A cancel is answered as a success. The rollback takes the new lists back, so their
        // labels and the place count are cleared, while `already` stays as counted.
        result.cancelled = true;
        result.added.clear();
        result.cells = 0;
        return result;
      }
      progress.rows = places + 1;
      // Compressed bytes, to match the file size in bytes_total. The reader fetches them in
      // chunks, so the figure runs ahead of the lines handled.
      progress.bytes_done = bytes_read;
      report(progress);
    }
    const cellular::CellSite& site = cell.site;
    // Checked before anything is skipped, so a fault in a place of an unchosen list refuses the
    // file too.
    if (!read_shared_cell_line(line, cell) || !std::isfinite(site.latitude) || !std::isfinite(site.longitude) ||
        site.cell.empty())
      return damaged();
    bits.clear();
    for (const std::uint32_t position : cell.lists) {
      // The range test has to come first, as it guards the index after it. A place may name only
      // lists of its own carrier.
      if (position >= header.lists.size() || header.lists[position].carrier != cell.carrier) return damaged();
      if (const std::int64_t id = lists->new_ids[position]; id > 0) set_list_bit(bits, static_cast<std::uint64_t>(id));
    }
    // None of its lists is being added, so there is nothing to store, but the line still counts in
    // `places`.
    if (bits.empty()) continue;
    const sql::Value values[] = {cell.carrier,
                                 site.cell,
                                 canonical_tech(site.tech),
                                 site.latitude,
                                 site.longitude,
                                 number_or_null(site.azimuth),
                                 number_or_null(site.beamwidth),
                                 site.site_id,
                                 site.site_name,
                                 site.address,
                                 site.sector,
                                 cell.h};
    sql::Result<> stored;
    for (int i = 0; stored && i < 12; ++i) stored = upsert->bind(i + 1, values[i]);
    if (stored) stored = upsert->bind_blob(13, bits);
    if (stored) stored = upsert->run();
    if (!stored) return std::unexpected("A place could not be stored: " + sql_error_text(stored.error()));
    // Also counts places merged into a row that was already there, so it can be larger than
    // new_places.
    ++result.cells;
  }
  ShareEnd end;
  if (!read_share_end_line(line, end) || end.end != places) return damaged();
  // Asking for one more line makes the reader run to the end of the gzip stream, which it reports
  // only when the last member is whole. Even a blank line after the end line comes back as a line
  // and is refused.
  if (file->lines->next(line, kSharePlaceLineCap) != ShareLineReader::Read::end) return damaged();

  auto after = db.query_int64("SELECT count(*) FROM cells");
  if (!after) return sql_failure(after.error());
  progress.stage = "Saving";
  report(progress);
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected("The lists could not be saved: " + sql_error_text(committed.error()));
  result.new_places = *after > *before ? static_cast<std::uint64_t>(*after - *before) : 0;
  return result;
}

ShareListStatus classify_shared_list(const SharedList& list, const std::vector<HeldList>& held) {
  for (const HeldList& h : held)
    if (h.carrier == list.carrier && h.as_of == list.as_of && h.fingerprint == list.fingerprint)
      return {"held", h.label};
  for (const HeldList& h : held)
    if (h.carrier == list.carrier && same_date(h.as_of, list.as_of)) return {"same_date", h.label};
  return {"new", ""};
}

json to_json(const SharePreview& preview) {
  json lists = json::array();
  for (const SharePreviewList& entry : preview.lists) {
    const SharedList& list = entry.list;
    json files = json::array();
    for (const SharedFile& file : list.files) files.push_back(to_json(file));
    lists.push_back({{"index", entry.index},
                     {"status", entry.status.status},
                     {"held_label", entry.status.held_label},
                     {"carrier", list.carrier},
                     {"as_of", list.as_of},
                     {"label", list.label},
                     {"list_date", list.list_date},
                     {"date_differs", list.date_differs},
                     {"rows", list.rows},
                     {"cells", list.cells},
                     {"skipped", list.skipped},
                     {"techs", list.techs},
                     {"note", list.note},
                     {"fingerprint", list.fingerprint},
                     {"files", std::move(files)}});
  }
  return {{"exported_at", preview.exported_at}, {"lists", std::move(lists)}};
}

Outcome<SharePreview> preview_share(sql::Connection& db, const std::string& path) {
  std::uint64_t unread = 0;
  auto file = read_share_header(path, unread);
  if (!file) return std::unexpected(std::move(file.error()));
  file->lines.reset();
  std::vector<HeldList> held;
  auto statement = db.prepare("SELECT carrier, as_of, fingerprint, label FROM lists");
  if (!statement) return sql_failure(statement.error());
  for (;;) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    held.push_back({std::string(statement->column_text(0)), std::string(statement->column_text(1)),
                    std::string(statement->column_text(2)), std::string(statement->column_text(3))});
  }
  SharePreview preview{.exported_at = file->header.exported_at, .lists = {}};
  for (std::size_t p = 0; p < file->header.lists.size(); ++p) {
    SharedList& list = file->header.lists[p];
    // Braced initialisers are evaluated from left to right, so the status is worked out before the
    // list is moved away.
    preview.lists.push_back({.index = p, .status = classify_shared_list(list, held), .list = std::move(list)});
  }
  return preview;
}

}  // namespace zarvo::cell_site_db
