/*
 * Expands the given paths into files, sets copies aside, and runs a sample of the kept files
 * through one InspectRowSink, which tallies network codes, list dates and cell ids. Every kept
 * file's name is searched for a date, whether the file is read or not. The tallies are settled
 * only after the last file, where the most frequent entries give the carrier and the date.
 */
#include "cellular/cell_site_db/intake/inspect_lists.hpp"

#include <utility>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/intake/expand_list_file.hpp"
#include "cellular/cell_site_db/intake/list_dates.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/list_row_store.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"

namespace zarvo::cell_site_db {

namespace {

using Tally = std::unordered_map<std::string, std::uint64_t>;

// The text counted most often; among equal counts the smallest text, so the
// answer does not hang on the hash order. Empty for an empty tally.
std::string most_frequent(const Tally& tally) {
  // The key is const in this pair type to match the map's own elements, so the pointer refers to
  // an entry in the map and not to a converted copy. With "a" and "b" both counted twice the
  // answer is "a".
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : tally)
    if (!best || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
      best = &entry;
  return best ? best->first : std::string();
}

StageProgress opening(std::string file) { return StageProgress{.stage = "Opening", .file = std::move(file)}; }

}  // namespace

json to_json(const ListInspection& inspection) {
  return json{{"carrier", inspection.carrier},      {"cells", inspection.cells},
              {"skipped", inspection.skipped},      {"date", inspection.date},
              {"list_date", inspection.list_date},  {"files_skipped", to_json(inspection.files_skipped)},
              {"files", inspection.files},          {"named_files", inspection.named_files},
              {"date_files", inspection.date_files}};
}

// A refused header leaves the map in force as it was. An accepted one replaces it but does not
// reset rows_, so the row limit covers all sheets of a file together.
bool InspectRowSink::accept_header(const ListCells& cells) {
  ColumnMap map = recognise_list_header(cells);
  if (!can_place_cells(map) || is_call_record_header(cells)) return false;
  // Each sheet of a workbook brings its own header.
  map_ = std::move(map);
  return true;
}

std::expected<void, std::string> InspectRowSink::accept_row(const ListCells& cells) {
  if (!map_) return {};
  // The limit is reported as an error because that is how a sink stops the reader;
  // inspect_list_files takes this one text for success. Row 20,001 is the first to be turned away.
  if (rows_ == kInspectRowsPerFile) return std::unexpected(std::string(kListReadEnough));
  ++rows_;
  std::optional<CellRow> cell = cell_from_list_row(*map_, cells, "");
  // The repairing reader is tried only when the plain one finds no cell. A row that fails both
  // counts as skipped but has already used up one of the file's rows.
  if (!cell) {
    if (auto repaired = read_list_row_cells(*map_, cells, "")) cell = std::move(repaired->cell);
  }
  if (!cell) {
    ++seen_.skipped;
    return {};
  }
  if (!cell->plmn.empty()) ++seen_.codes[cell->plmn];
  if (!cell->list_date.empty()) ++seen_.dates[cell->list_date];
  // The id is moved out last, after the other fields were read. Codes and dates are counted once
  // per row, while a repeated id stays a single entry in the set.
  seen_.cells.insert(std::move(cell->site.cell));
  return {};
}

// Must run before each file. Without the fresh snapshot a restart would also throw away what
// earlier files had added.
void InspectRowSink::start_file() {
  map_.reset();
  rows_ = 0;
  before_file_ = seen_;
}

// A reading tried again another way must not count the first try's rows twice.
void InspectRowSink::restart_file() {
  map_.reset();
  rows_ = 0;
  // Copied and not moved, so that the same file can be restarted more than once.
  seen_ = before_file_;
}

std::expected<ListInspection, std::string> inspect_list_files(const std::vector<std::string>& paths,
                                                              const std::atomic<bool>& cancel,
                                                              const StageReporter& report, const ListFileReader& read) {
  std::vector<ListFileRef> files;
  for (const std::string& path : paths) {
    report(opening(path_file_name(path)));
    auto expanded = expand_list_file(path);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    std::move(expanded->begin(), expanded->end(), std::back_inserter(files));
    if (cancel.load()) return std::unexpected(std::string(kListReadCanceled));
  }

  // The ids in copies are positions in files written as text, so files must keep its order and
  // content from here on.
  const ListCopies copies = list_file_copies(files);

  ListInspection inspection;
  for (const DroppedListFile& dropped : copies.dropped)
    inspection.files_skipped.push_back({files[std::stoull(dropped.id)].path, dropped.reason});

  InspectRowSink sink;
  Tally name_dates;
  std::uint64_t read_files = 0;
  for (const std::string& id : copies.kept) {
    if (cancel.load()) return std::unexpected(std::string(kListReadCanceled));
    const ListFileRef& file = files[std::stoull(id)];
    const std::string name = list_file_name(file);
    // Judged anew before each file. If the first code turns up in the third file, three readings
    // already exceed the lower limit of two and the fourth file is not opened.
    const bool sample_full = sink.network_codes().empty() || sink.cells().empty()
                                 ? read_files >= kInspectMostFiles
                                 : read_files >= kInspectFilesOnceKnown;
    if (!sample_full) {
      ++read_files;
      report(opening(name));
      sink.start_file();
      auto done = read ? read(file, sink) : read_list_file(file, sink);
      if (!done && !is_list_read_enough(done.error())) return std::unexpected(std::move(done.error()));
    }
    if (std::string date = date_from_file_name(name); !date.empty()) ++name_dates[std::move(date)];
  }

  const std::string code = most_frequent(sink.network_codes());
  if (const auto carrier = carrier_of_plmn(code)) inspection.carrier = std::string(*carrier);
  inspection.cells = sink.cells().size();
  inspection.skipped = sink.skipped();
  // The winner is chosen among the texts as tallied and only then turned into a date, so two
  // different texts for one day compete as separate entries.
  if (!sink.list_dates().empty()) inspection.list_date = list_date_from_cell(most_frequent(sink.list_dates()));
  for (const auto& [date, count] : name_dates) inspection.named_files += count;
  inspection.date = name_dates.empty() ? inspection.list_date : most_frequent(name_dates);
  // With any name dates, inspection.date was just taken from this tally, so at() finds its key.
  inspection.date_files = name_dates.empty() ? 0 : name_dates.at(inspection.date);
  inspection.files = copies.kept.size();
  return inspection;
}

}  // namespace zarvo::cell_site_db
