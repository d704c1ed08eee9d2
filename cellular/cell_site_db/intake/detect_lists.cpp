/*
 * Decides which dropped paths are carrier lists by reading only the head of each candidate file.
 * detect_each_path passes every path to detect_list_path, which examines a file directly and sends
 * a folder, or its dated subfolders, through detect_list_folder. That walk filters by name first,
 * lets describe_list_copy choose among copies, and opens only what is left. examine_list_file is
 * where all routes meet: it feeds read_list_file into a DetectRowSink, then takes the carrier from
 * the rows the sink kept. Failures along the way become empty results, not errors.
 */
#include "cellular/cell_site_db/intake/detect_lists.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/list_row_store.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/folder_walks.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/reader.hpp"

namespace zarvo::cell_site_db {

namespace fs = std::filesystem;

namespace {

bool is_document_name(std::string_view name) {
  const std::string ext = list_path_extension(name);
  return ext == "pdf" || ext == "doc" || ext == "docx";
}

// A folder that cannot be listed has no entries here.
std::vector<desktop::ListedEntry> listed_entries(const fs::path& folder) {
  return desktop::sorted_entries(folder.string()).value_or(std::vector<desktop::ListedEntry>{});
}

// The list file a zip stands for: one list member beside documents only.
std::optional<ListFileRef> zip_list_member(const std::string& path) {
  auto archive = zip::Archive::open_file(path);
  if (!archive) return std::nullopt;
  const auto& entries = archive->entries();
  // Counted before any name is looked at, so 200 entries pass and 201 do not.
  if (entries.size() > kDetectZipEntries) return std::nullopt;
  std::optional<std::string> member;
  bool any_list_member = false;
  for (const zip::Entry& entry : entries) {
    // Without this, a folder entry such as "docs/" would fail both name tests below and reject the
    // whole zip.
    if (entry.name.ends_with('/')) continue;
    if (!is_list_member_name(entry.name)) {
      // A single file that is neither list nor document, a nested zip included, rejects the
      // archive.
      if (!is_document_name(entry.name)) return std::nullopt;
      continue;
    }
    any_list_member = true;
    // The first list member that is not skipped wins, in archive order. Later entries still go
    // through the name tests above.
    if (!member && !is_skipped_list_path(entry.name)) member = entry.name;
  }
  if (!any_list_member || !member) return std::nullopt;
  return ListFileRef{.path = path, .members = {std::move(*member)}};
}

}  // namespace

json to_json(const DetectedPath& found) {
  json object = json::object();
  object["path"] = found.path;
  object["carrier"] = found.carrier;
  if (!found.group.empty()) object["group"] = found.group;
  return object;
}

bool is_list_member_name(std::string_view name) {
  // A bare "csv" has no dot and so is no list name, whatever extension list_path_extension would
  // give it.
  if (name.find('.') == std::string_view::npos) return false;
  const std::string ext = list_path_extension(name);
  return ext == "csv" || ext == "txt" || ext == "xls" || ext == "xlsx" || ext == "xlsm";
}

bool DetectRowSink::accept_header(const ListCells& cells) {
  // The first accepted header stays until restart_file, because the kept rows are read through its
  // columns.
  if (map_) return false;
  ColumnMap map = recognise_list_header(cells);
  // A call-record header is refused even when its columns could place cells: IMSI beside Latitude,
  // Longitude and CellID is no list.
  if (!can_place_cells(map) || is_call_record_header(cells)) return false;
  map_ = std::move(map);
  return true;
}

std::expected<void, std::string> DetectRowSink::accept_row(const ListCells& cells) {
  // Tested before the push, so rows 1 to 40 are kept and the 41st is answered with the "enough"
  // error, which is not a failure to examine_list_file.
  if (rows_.size() >= kDetectRows) return std::unexpected(std::string(kListReadEnough));
  rows_.push_back(cells);
  return {};
}

void DetectRowSink::restart_file() {
  // Map and rows go together: a map left behind would make accept_header refuse the next header,
  // and old rows would be read through the wrong columns.
  map_.reset();
  rows_.clear();
}

std::optional<DetectedPath> examine_list_file(const std::string& path) {
  const std::string_view last = text::final_path_component(path);
  if (last.empty()) return std::nullopt;
  // Lower case serves the name tests only; the file is opened by the path as given.
  const std::string name = text::unicode_lower(text::utf8_lossy(last));
  if (name.find("_processed") != std::string::npos) return std::nullopt;
  if (name.find('.') == std::string::npos) return std::nullopt;
  const std::string ext = list_path_extension(name);
  std::optional<ListFileRef> file;
  if (ext == "zip") {
    file = zip_list_member(path);
  } else if (is_list_member_name(name)) {
    // A text file whose name starts with "report" is passed over unread, while "Reports.csv" and
    // "my report.txt" are still examined.
    if (!(ext == "txt" && name.starts_with("report"))) file = ListFileRef{.path = path};
  }
  if (!file) return std::nullopt;

  DetectRowSink sink;
  // An error or "enough" both leave the sink with what it saw.
  (void)read_list_file(*file, sink);
  // The header alone makes a list. A file with no usable rows under it is still returned, with an
  // empty carrier.
  if (!sink.header()) return std::nullopt;
  DetectedPath found{.path = path};
  // The first row whose network code is known settles the carrier. Rows that give no cell or an
  // unknown network are passed over, within the 40 kept.
  for (const ListCells& row : sink.rows()) {
    const auto cell = cell_from_list_row(*sink.header(), row, "");
    if (!cell) continue;
    if (const auto carrier = carrier_of_plmn(cell->plmn)) {
      found.carrier = std::string(*carrier);
      break;
    }
  }
  return found;
}

bool collect_folder_files(const fs::path& folder, std::size_t depth, std::vector<fs::path>& files) {
  // The dropped folder is depth 0, so it and six levels below it are listed. Meeting a folder at
  // depth 7 ends the whole walk, even if that folder is empty.
  if (depth == kDetectFolderLevels) return false;
  for (desktop::ListedEntry& entry : listed_entries(folder)) {
    if (entry.folder) {
      if (!collect_folder_files(entry.path, depth + 1, files)) return false;
      continue;
    }
    files.push_back(std::move(entry.path));
    // Tested after the push: 3,000 files pass and the 3,001st gives up. The files gathered by then
    // stay in the vector, so the caller must heed the return value.
    if (files.size() > kDetectFolderFiles) return false;
  }
  return true;
}

std::vector<DetectedPath> detect_list_folder(const std::string& folder) {
  std::vector<fs::path> files;
  if (!collect_folder_files(folder, 0, files)) return {};
  std::vector<CopyCandidate> candidates;
  for (const fs::path& file : files) {
    const std::string full = file.string();
    const std::string rel = text::utf8_lossy(path_below_folder(full, folder));
    if (is_skipped_list_path(rel)) continue;
    // Files of other kinds are no candidates and do not count against the folder.
    if (auto candidate = list_copy_candidate(text::utf8_lossy(full), text::utf8_lossy(file.filename().string()), rel))
      candidates.push_back(std::move(*candidate));
  }
  const ListCopies copies = describe_list_copy(std::move(candidates));
  std::vector<DetectedPath> found;
  const std::string group = text::utf8_lossy(folder);
  // The kept ids are used as paths here, so a candidate's id has to remain the full path given to
  // list_copy_candidate.
  for (const std::string& id : copies.kept) {
    auto list = examine_list_file(id);
    // One kept file that is no list discards those already found: with two lists and a third file
    // that fails, the result is empty, not two.
    if (!list) return {};
    list->group = group;
    found.push_back(std::move(*list));
  }
  return found;
}

std::vector<DetectedPath> detect_list_path(const std::string& path) {
  if (!desktop::is_folder(path)) {
    auto found = examine_list_file(path);
    return found ? std::vector<DetectedPath>{std::move(*found)} : std::vector<DetectedPath>{};
  }
  std::vector<fs::path> dated;
  for (desktop::ListedEntry& entry : listed_entries(path)) {
    const std::string name = entry.path.filename().string();
    // The UTF-8 test comes first so that split_dated_folder_name gets valid text only. Just the
    // direct children are looked at.
    if (entry.folder && text::is_valid_utf8(name) && split_dated_folder_name(name))
      dated.push_back(std::move(entry.path));
  }
  if (dated.empty()) return detect_list_folder(path);
  std::vector<DetectedPath> found;
  // Each dated folder is judged by itself and is its own group, so one that yields nothing does
  // not cost the others their lists.
  for (const fs::path& folder : dated) {
    auto lists = detect_list_folder(folder.string());
    std::move(lists.begin(), lists.end(), std::back_inserter(found));
  }
  return found;
}

std::vector<DetectedPath> detect_each_path(const std::vector<std::string>& paths) {
  std::vector<DetectedPath> found;
  for (const std::string& path : paths) {
    auto lists = detect_list_path(path);
    std::move(lists.begin(), lists.end(), std::back_inserter(found));
  }
  return found;
}

}  // namespace zarvo::cell_site_db
