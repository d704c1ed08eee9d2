/*
 * Writes chosen lists and the places they hold to one file of lines. export_cell_site_lists brings
 * the database up to date, picks the lists, and sends a header line, one line per place and an end
 * line through a ShareGzipWriter into a staged file, which is renamed at the end. shared_lists
 * gives each list its position in the header, and place lines name their lists by that position
 * instead of the database's id. Progress reports and the cancel flag are handled inside the loop
 * over the places.
 */
#include "cellular/cell_site_db/share/export.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "cellular/cell_site_db/queries.hpp"
#include "cellular/cell_site_db/share/format.hpp"
#include "cellular/cell_site_db/share/stream.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/time/civil.hpp"

namespace zarvo::cell_site_db {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> write_failure(const std::string& text) {
  return std::unexpected(fmt::format("The export could not be written: {}", text));
}

// The chosen lists as the header carries them, with each list's position.
struct ChosenLists {
  std::vector<SharedList> lists;
  // From a list's database id to its index in `lists`, so `lists` must keep its order once this is
  // filled.
  std::unordered_map<std::int64_t, std::uint32_t> positions;
};

Outcome<ChosenLists> shared_lists(sql::Connection& db, const std::vector<CellSiteList>& chosen) {
  ChosenLists out;
  auto fingerprint = db.prepare("SELECT fingerprint FROM lists WHERE id = ?1");
  if (!fingerprint) return sql_failure(fingerprint.error());
  for (const CellSiteList& list : chosen) {
    // One prepared statement serves all the lists, so it is reset before each new id is bound.
    fingerprint->reset();
    if (auto bound = fingerprint->bind(1, list.id); !bound) return sql_failure(bound.error());
    auto row = fingerprint->step();
    if (!row) return sql_failure(row.error());
    // A list without a row here ends the export with an error instead of going out without its
    // fingerprint.
    if (!*row) return std::unexpected(sql::kNoRowText);
    auto text = fingerprint->text(0);
    if (!text) return sql_failure(text.error());
    SharedList shared{.carrier = list.carrier,
                      .as_of = list.as_of,
                      .label = list.label,
                      .list_date = list.list_date,
                      .date_differs = list.date_differs,
                      .rows = list.rows,
                      .cells = list.cells,
                      .skipped = list.skipped,
                      .techs = list.techs,
                      .note = list.note,
                      .fingerprint = std::move(*text),
                      .files = {}};
    // Just the last part of a file's path is exported; the folders in front of it are not passed
    // on.
    for (const CellSiteListFile& file : list.files)
      shared.files.push_back({.name = shared_file_name(file.path),
                              .member = file.member,
                              .sha256 = file.sha256,
                              .size = file.size,
                              .rows = file.rows,
                              .cells = file.cells});
    // Taken before the push, so the size is the index this list is about to get: 0 for the first,
    // 1 for the second.
    out.positions.emplace(list.id, static_cast<std::uint32_t>(out.lists.size()));
    out.lists.push_back(std::move(shared));
  }
  return out;
}

// Reads the row's twelve columns into `cell`, reusing its texts.
Outcome<> read_place(const sql::Statement& row, SharedCell& cell) {
  using Site = cellular::CellSite;
  auto carrier = row.utf8_text_view(0);
  if (!carrier) return sql_failure(carrier.error());
  cell.carrier.assign(*carrier);
  Site& site = cell.site;
  // The column numbers follow the SELECT in export_cell_site_lists, so a change of order there has
  // to be made here too. Column 12, the lists, is read by the caller.
  static constexpr std::array kTexts{std::pair{1, &Site::cell},    std::pair{2, &Site::tech},
                                     std::pair{7, &Site::site_id}, std::pair{8, &Site::site_name},
                                     std::pair{9, &Site::address}, std::pair{10, &Site::sector}};
  for (const auto& [column, field] : kTexts) {
    auto text = row.utf8_text_view(column);
    if (!text) return sql_failure(text.error());
    (site.*field).assign(*text);
  }
  for (const auto& [column, field] : {std::pair{3, &Site::latitude}, std::pair{4, &Site::longitude}}) {
    auto number = row.number(column);
    if (!number) return sql_failure(number.error());
    site.*field = *number;
  }
  for (const auto& [column, field] : {std::pair{5, &Site::azimuth}, std::pair{6, &Site::beamwidth}}) {
    if (row.column_is_null(column)) {
      // `cell` is reused from row to row, so a NULL has to clear the field, or the place would
      // keep the azimuth or beamwidth of the one before.
      site.*field = std::nullopt;
      continue;
    }
    auto number = row.number(column);
    if (!number) return sql_failure(number.error());
    site.*field = *number;
  }
  auto h = row.integer(11);
  if (!h) return sql_failure(h.error());
  cell.h = *h;
  return {};
}

}  // namespace

json to_json(const ExportResult& result) {
  return {{"cancelled", result.cancelled},
          {"lists", result.lists},
          {"cells", result.cells},
          {"size", result.size},
          {"path", result.path}};
}

std::string shared_file_name(std::string_view path) {
  // Gives a.csv for both "/lists/a.csv" and "C:\lists\a.csv"; a path without a separator comes
  // back whole.
  const std::size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

Outcome<ExportResult> export_cell_site_lists(sql::Connection& db, const std::vector<std::int64_t>& ids,
                                             const std::string& path, const std::atomic<bool>& cancel,
                                             const StageReporter& report, const DiagnosticWriter& diagnostic) {
  if (auto updated = bring_cell_site_db_up_to_date(db, up_to_date_progress(report)); !updated)
    return std::unexpected(std::move(updated.error()));
  auto all = list_cell_site_lists(db);
  if (!all) return std::unexpected(std::move(all.error()));
  // As a set, an id given twice counts once, and the lists are exported in the order the database
  // returns them, not in that of `ids`.
  const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  std::vector<CellSiteList> chosen;
  for (auto& list : *all)
    if (wanted.contains(list.id)) chosen.push_back(std::move(list));
  // No export file has been touched yet, so a call without a known list leaves the file at `path`
  // and any temporary one as they are.
  if (chosen.empty()) return std::unexpected("Choose at least one list to export.");

  // From here every way out but the end and a failed rename removes the
  // temporary file, even one an earlier export left; once made, the staged
  // file removes it itself.
  const fs::path temporary = path + ".partial";
  auto lists = shared_lists(db, chosen);
  if (!lists) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(std::move(lists.error()));
  }

  auto staged = desktop::StagedFile::create_named(path, temporary);
  if (!staged) return write_failure(staged.error());
  auto writer = ShareGzipWriter::open(*staged);
  if (!writer) return write_failure(writer.error());
  std::string line;
  // The list records are moved into the header, but lists->positions stays behind for the loop
  // below.
  write_share_header(line, {.format = std::string(kShareFormatName),
                            .version = kShareFormatVersion,
                            .hash = kHashRule,
                            .exported_at = time::rfc3339_utc(std::chrono::system_clock::now()),
                            .lists = std::move(lists->lists)});
  if (auto written = (*writer)->write(line); !written) return write_failure(written.error());

  auto total = db.query_int64("SELECT count(*) FROM cells");
  if (!total) return sql_failure(total.error());
  // The byte fields carry table rows here: bytes_total counts all rows, since the loop steps
  // through each of them, while `rows` counts the places written.
  StageProgress progress;
  progress.stage = "Exporting";
  progress.bytes_total = *total > 0 ? static_cast<std::uint64_t>(*total) : 0;
  report(progress);

  auto places = db.prepare(
      "SELECT carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, lists "
      "FROM cells");
  if (!places) return sql_failure(places.error());
  std::uint64_t rows_read = 0;
  std::uint64_t written = 0;
  std::uint64_t left_out = 0;
  SharedCell cell;
  for (;; ++rows_read) {
    auto row = places->step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    // The loop itself steps rows_read, so rows passed over by `continue` count too, and the flag
    // is still looked at when no row belongs to a chosen list.
    if (rows_read % kShareCheckpointRows == 0) {
      if (cancel.load()) return ExportResult{.cancelled = true, .lists = 0, .cells = 0, .size = 0, .path = {}};
      progress.rows = written;
      progress.bytes_done = rows_read + 1;
      report(progress);
    }
    // SQLite would convert a number or a text if asked for a blob, so the stored type is tested
    // first.
    if (places->column_type(12) != SQLITE_BLOB) return std::unexpected("Invalid type");
    cell.lists.clear();
    // Turns ids into header positions and drops lists not chosen. With lists 3 and 7 exported as 0
    // and 1, a place of lists 3, 5 and 7 gets 0 and 1.
    for (const std::int64_t id : bitset_list_ids(places->column_blob(12)))
      if (const auto found = lists->positions.find(id); found != lists->positions.end())
        cell.lists.push_back(found->second);
    // Decided before read_place, so a place of no chosen list is not copied and cannot fail the
    // export by its other columns.
    if (cell.lists.empty()) continue;
    if (auto read = read_place(*places, cell); !read) return std::unexpected(std::move(read.error()));
    if (!std::isfinite(cell.site.latitude) || !std::isfinite(cell.site.longitude)) {
      ++left_out;
      continue;
    }
    line.clear();
    write_shared_cell(line, cell);
    if (auto sent = (*writer)->write(line); !sent) return write_failure(sent.error());
    ++written;
  }
  line.clear();
  // Counts the place lines alone, without those left out, so it can be compared with the lines
  // found on reading.
  write_share_end(line, {.end = written});
  if (auto sent = (*writer)->write(line); !sent) return write_failure(sent.error());
  // The compressed stream has to be closed before the commit gives the file its final name.
  if (auto finished = (*writer)->finish(); !finished) return write_failure(finished.error());
  if (left_out > 0) diagnostic({{"phase", "cellSiteExportLeftOut"}, {"places", left_out}});

  // A rename that fails keeps the complete file under its temporary name.
  if (auto saved = staged->commit(desktop::StagedFile::OnFailedRename::keep); !saved)
    return std::unexpected(fmt::format("The export could not be saved: {}", saved.error()));
  // The export is already saved at this point, so a size that cannot be read is no reason to
  // report a failure.
  std::error_code size_error;
  const auto size = fs::file_size(path, size_error);
  return ExportResult{.cancelled = false,
                      .lists = chosen.size(),
                      .cells = written,
                      .size = size_error ? 0 : static_cast<std::uint64_t>(size),
                      .path = path};
}

}  // namespace zarvo::cell_site_db
