/*
 * Searches a list's files again for given cells and notes the sheet and row where each one stands.
 * The words of earlier finds rank the entries, each path is resolved to a readable file, and each
 * entry is then streamed into a LocateRowSink of its own. These sinks write into one shared map of
 * finds, so a later file only has to supply what earlier ones lacked. The sinks stop a reading by
 * returning an error text, which the search tells apart from a real failure. A file that fails
 * adds a problem text and the search goes on.
 */
#include "cellular/cell_site_db/intake/find_list_cells.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/intake/list_row_store.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

constexpr std::string_view kMemberSeparator = " > ";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits a stored member text into the names that lead through nested zips: "inner.zip > a.csv"
// gives {"inner.zip", "a.csv"}. An empty text gives no names, which stands for a file outside a
// zip.
std::vector<std::string> member_chain(std::string_view member) {
  std::vector<std::string> members;
  if (member.empty()) return members;
  for (std::size_t start = 0;;) {
    const std::size_t at = member.find(kMemberSeparator, start);
    members.emplace_back(member.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + kMemberSeparator.size();
  }
  return members;
}

// Stored paths are Windows or POSIX texts; on this system only a root makes
// one absolute, so "C:\lists\x.csv" is a name and nothing more.
bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// A copy made on Windows reads "originals\att\..."; the folders are ours, so
// the separators are too.
std::string copy_place(const std::string& folder, std::string_view copy) {
  std::string place(copy);
  std::replace(place.begin(), place.end(), '\\', '/');
  // Tested after the separators are converted, so a leading backslash counts as a root too.
  // "C:\x.csv" becomes "C:/x.csv", which has no root here and is joined to the folder.
  if (is_absolute_path(place)) return place;
  if (folder.empty()) return place;
  return folder.back() == '/' ? folder + place : folder + "/" + place;
}

// Adds one for each distinct word of the text, since name_words returns a set; a word repeated
// within one text counts once.
void add_words(WordCounts& counts, std::string_view text) {
  for (const std::string& word : name_words(text)) ++counts[word];
}

// The words of this carrier's files where cells were found before.
Outcome<WordCounts> source_word_counts(sql::Connection& db, const std::string& carrier) {
  auto statement =
      db.prepare("SELECT s.path, s.member FROM cell_sources s JOIN lists l ON l.id = s.list_id WHERE l.carrier = ?1");
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({std::string_view(carrier)}); !bound) return sql_failure(bound.error());
  WordCounts counts;
  while (true) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    const std::string_view path = statement->column_text(0);
    const std::string_view member = statement->column_text(1);
    // Without a member, the file name's words count twice, within the path and again alone:
    // "West.csv" adds 2 to "west". With a member, the member's words and the zip's name add 1
    // each.
    add_words(counts, member.empty() ? path : member);
    add_words(counts, path_file_name(path));
  }
  return counts;
}

// The file the reading has open: the stored path and how its check went.
struct OpenFile {
  // Kept as stored, not as resolved, because it is compared with the next entry's path to decide
  // whether this check still serves.
  std::string path;
  std::expected<CheckedListFile, std::string> check;
};

}  // namespace

Outcome<std::vector<ListFileEntry>> read_list_file_entries(sql::Connection& db, std::int64_t list_id) {
  auto statement =
      db.prepare("SELECT path, member, sha256, size, copy FROM list_files WHERE list_id = ?1 ORDER BY rowid");
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({list_id}); !bound) return sql_failure(bound.error());
  std::vector<ListFileEntry> entries;
  while (true) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    const auto& r = *statement;
    entries.push_back({.path = std::string(r.column_text(0)),
                       .member = std::string(r.column_text(1)),
                       .sha256 = std::string(r.column_text(2)),
                       .size = r.column_int64(3),
                       .copy = std::string(r.column_text(4))});
  }
  return entries;
}

std::string entry_display_name(const ListFileEntry& entry) {
  std::string name = path_file_name(entry.path);
  if (!entry.member.empty()) name += fmt::format("{}{}", kMemberSeparator, entry.member);
  return name;
}

// Bytes outside ASCII letters and digits all separate, those of accented letters included.
// "v2_North-12.csv" splits into "v2", "North", "12" and "csv", of which "north" and "csv" remain.
NameWords name_words(std::string_view text) {
  NameWords words;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && is_ascii_alnum(text[end])) ++end;
    const std::string_view piece = text.substr(start, end - start);
    if (piece.size() >= 3 && std::any_of(piece.begin(), piece.end(), is_ascii_letter))
      words.insert(text::ascii_lower(piece));
    // Steps over one separator. Two in a row give an empty piece, which the length test drops.
    start = end + 1;
  }
  return words;
}

std::vector<NameWords> entry_name_words(const std::vector<ListFileEntry>& entries) {
  std::vector<NameWords> all;
  all.reserve(entries.size());
  for (const ListFileEntry& entry : entries) {
    NameWords words = name_words(path_file_name(entry.path));
    words.merge(name_words(entry.member));
    all.push_back(std::move(words));
  }
  return all;
}

// An entry scores the sum of the counts of its words that are not common to the whole list. Paths
// are ranked by their best entry, then entries within a path by their own score. A single entry
// has only common words and scores 0.
std::vector<std::size_t> entry_reading_order(const std::vector<ListFileEntry>& entries, const WordCounts& counts) {
  const std::vector<NameWords> words = entry_name_words(entries);
  // Words every file of the list has tell its files apart no better than none.
  NameWords common = words.empty() ? NameWords{} : words.front();
  for (const NameWords& set : words)
    std::erase_if(common, [&](const std::string& word) { return !set.contains(word); });
  const auto entry_score = [&](std::size_t position) {
    std::uint64_t score = 0;
    for (const std::string& word : words[position]) {
      if (common.contains(word)) continue;
      if (const auto found = counts.find(word); found != counts.end()) score += found->second;
    }
    return score;
  };
  std::vector<std::uint64_t> scores(entries.size());
  // The keys are views into the paths of `entries`, which outlives this map.
  std::map<std::string_view, std::pair<std::uint64_t, std::size_t>> by_path;  // best score, first position
  for (std::size_t position = 0; position < entries.size(); ++position) {
    scores[position] = entry_score(position);
    auto [at, fresh] = by_path.try_emplace(entries[position].path, scores[position], position);
    // Only the best score is raised. Positions are visited in ascending order, so the one stored
    // at insertion is already the path's first.
    if (!fresh) at->second.first = std::max(at->second.first, scores[position]);
  }
  // Larger scores first, earlier positions first.
  const auto file_order_key = [&](std::size_t position) {
    // Complementing an unsigned score reverses its order, so a plain ascending comparison puts 4
    // before 2. `first` differs between paths and so keeps two paths with equal best scores from
    // mixing. The position at the end makes each key unique, so the result does not depend on
    // std::sort being unstable.
    const auto& [best, first] = by_path.at(entries[position].path);
    return std::tuple(~best, first, ~scores[position], position);
  };
  std::vector<std::size_t> order(entries.size());
  for (std::size_t position = 0; position < order.size(); ++position) order[position] = position;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return file_order_key(a) < file_order_key(b); });
  return order;
}

std::expected<CheckedListFile, std::string> resolve_list_file(const std::string& folder, std::string_view path,
                                                              std::string_view copy, std::int64_t size,
                                                              const desktop::OnlineOnlyCheck& online_only) {
  const std::string name = path_file_name(path);
  std::string candidate;
  struct stat st{};
  if (!copy.empty()) {
    std::string place = copy_place(folder, copy);
    // A copy that is gone is no error: `candidate` stays empty and the stored path gets its turn.
    if (::stat(place.c_str(), &st) == 0) candidate = std::move(place);
  }
  if (candidate.empty()) {
    // A bare name would be looked up in the working directory of the process, where an unrelated
    // file could carry the same name.
    if (!is_absolute_path(path))
      return std::unexpected(fmt::format(
          "{} was added before Zarvo kept the row each cell came from, and the database keeps only file names, not "
          "where they are. Add the list again to fill in its rows.",
          name));
    candidate = std::string(path);
  }
  if (::stat(candidate.c_str(), &st) != 0)
    return std::unexpected(fmt::format("{} is not where the list was read from any more", name));
  // A stored size of 0 or less tells nothing to compare with, so the file is then taken at
  // whatever size it has.
  if (size > 0 && static_cast<std::int64_t>(st.st_size) != size)
    return std::unexpected(fmt::format("{} is not the file the list was read from (it is another size now)", name));
  return CheckedListFile{.file = text::utf8_lossy(candidate), .online_only = online_only(candidate)};
}

bool LocateRowSink::accept_header(const ListCells& cells) {
  ColumnMap map = recognise_list_header(cells);
  // Being able to place cells is not enough, as a header of call records is turned down too. On
  // refusal `map_` stays as it was, so a map from an earlier header remains in use.
  if (!can_place_cells(map) || is_call_record_header(cells)) return false;
  // A later sheet brings its own header.
  map_ = std::move(map);
  return true;
}

// Has to come before accept_row for the same row, which copies `sheet_` and `row_` into the
// sighting. The sheet name is copied only when it changes.
void LocateRowSink::note_position(std::string_view sheet, std::uint64_t row) {
  if (sheet != sheet_) sheet_ = std::string(sheet);
  row_ = row;
}

// Takes back only what this sink added, so the finds of other entries stay in the shared map.
void LocateRowSink::restart_file() {
  map_.reset();
  sheet_.clear();
  row_ = 0;
  rows_ = 0;
  // The file is read again from its start: its sightings come again.
  for (const std::string& cell : sighted_) setup_.found->erase(cell);
  sighted_.clear();
}

std::expected<void, std::string> LocateRowSink::accept_row(const ListCells& cells) {
  if (!map_) return {};
  // Rows are counted before the blank test, so a long run of blank rows still reaches the cancel
  // check.
  if (++rows_ % kRowsPerCheck == 0) {
    if (setup_.cancel->load()) return std::unexpected(std::string(kListReadCanceled));
    setup_.progress.rows = rows_;
    setup_.progress.cells = setup_.found->size();
    (*setup_.report)(setup_.progress);
  }
  if (std::all_of(cells.begin(), cells.end(),
                  [](const std::string& cell) { return text::trim_unicode_whitespace(cell).empty(); }))
    return {};
  std::optional<CellRow> row = cell_from_list_row(*map_, cells, setup_.carrier);
  if (!row) {
    if (auto repaired = read_list_row_cells(*map_, cells, setup_.carrier)) row = std::move(repaired->cell);
  }
  if (!row) return {};
  const auto sought = setup_.cells->find(row->site.cell);
  // The same cell at another placement is passed over, and a later row may still match.
  if (sought == setup_.cells->end() || sought->second != stored_hash(placement_hash(row->site))) return {};
  // The first sighting of a cell is where it came from.
  if (!setup_.found->try_emplace(row->site.cell, FoundInFile{.sheet = sheet_, .entry = setup_.entry, .row = row_})
           .second)
    return {};
  // Noted only after a successful insertion; otherwise restart_file would erase a cell that
  // another entry had found.
  sighted_.push_back(row->site.cell);
  // Only sought cells enter the map, so equal sizes mean that none is missing. An error value is
  // the way to stop the reader here; find_cells_in_list_files treats this one as success.
  if (setup_.found->size() >= setup_.cells->size()) return std::unexpected(std::string(kListReadEnough));
  return {};
}

Outcome<CellsInFiles> find_cells_in_list_files(sql::Connection& db, const std::string& folder,
                                               const std::string& carrier, const std::string& label,
                                               const std::vector<ListFileEntry>& entries, const CellsToFind& cells,
                                               const std::atomic<bool>& cancel, const StageReporter& report,
                                               const CloudPlaceholders& cloud) {
  auto counts = source_word_counts(db, carrier);
  if (!counts) return std::unexpected(std::move(counts.error()));
  CellsInFiles answer;
  std::optional<OpenFile> open;
  // A placeholder stays downloaded only while its entries are read.
  const auto hand_back_open_file = [&] {
    // A file that was already downloaded before the search is left alone, and so is a path whose
    // check failed.
    if (open && open->check && open->check->online_only) cloud.make_online_only(open->check->file);
  };
  for (const std::size_t position : entry_reading_order(entries, *counts)) {
    if (cells.empty() || answer.found.size() >= cells.size()) break;
    if (cancel.load()) {
      answer.cancelled = true;
      break;
    }
    const ListFileEntry& entry = entries[position];
    // The reading order keeps entries of one path together, so a change of path means the previous
    // file is done with. A failed check is remembered as well and not repeated for the path's next
    // entry.
    if (!open || open->path != entry.path) {
      hand_back_open_file();
      open = OpenFile{.path = entry.path,
                      .check = resolve_list_file(folder, entry.path, entry.copy, entry.size, cloud.online_only)};
    }
    if (!open->check) {
      // Entries sharing a path that failed would repeat the same text, so it is listed once.
      if (std::find(answer.problems.begin(), answer.problems.end(), open->check.error()) == answer.problems.end())
        answer.problems.push_back(open->check.error());
      continue;
    }
    const StageProgress progress{.stage = kFindingCellsStage, .list = label, .file = entry_display_name(entry)};
    report(progress);
    LocateRowSink sink({.carrier = carrier,
                        .cells = &cells,
                        .found = &answer.found,
                        .cancel = &cancel,
                        .report = &report,
                        .progress = progress,
                        .entry = position});
    const auto read =
        read_list_file(ListFileRef{.path = open->check->file, .members = member_chain(entry.member)}, sink);
    // After "enough" the test at the top of the loop ends the search.
    if (read || is_list_read_enough(read.error())) continue;
    if (is_list_read_canceled(read.error())) {
      answer.cancelled = true;
      break;
    }
    // Cells sighted before the failure stay in the answer, and the next entry is still read.
    answer.problems.push_back(fmt::format("{}: {}", entry_display_name(entry), read.error()));
  }
  hand_back_open_file();
  return answer;
}

}  // namespace zarvo::cell_site_db
