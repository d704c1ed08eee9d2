#pragma once
// Finding given cells of a list in the list's files again, for lists added
// before the row of each cell was kept: the files whose names resemble those
// where this carrier's cells were found before are read first, each stored
// path is checked once, and the reading stops as soon as every cell sought
// was seen at the placement the list holds for it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/desktop/folder_walks.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kFindingCellsStage = "Finding the cells in the list's files";

// Where reading a list's files again found its cells, kept for next time;
// its words tell which files to read first.
inline constexpr const char* kCellSourcesTable =
    "CREATE TABLE IF NOT EXISTS cell_sources(list_id INTEGER NOT NULL, cell TEXT NOT NULL, path TEXT NOT NULL, "
    "member TEXT NOT NULL, sheet TEXT NOT NULL, row INTEGER NOT NULL, PRIMARY KEY(list_id, cell)) WITHOUT ROWID;";

// One file of a list as `list_files` keeps it.
struct ListFileEntry {
  std::string path;  // normally the file name alone
  std::string member;
  std::string sha256;
  std::int64_t size = 0;
  std::string copy;  // the copy kept in the database folder, or empty
  bool operator==(const ListFileEntry&) const = default;
};
// The list's files in the order they were stored.
Outcome<std::vector<ListFileEntry>> read_list_file_entries(sql::Connection& db, std::int64_t list_id);
// The path's file name, then " > " and the member when there is one.
std::string entry_display_name(const ListFileEntry& entry);

using NameWords = std::set<std::string>;
// The lower-cased pieces between characters that are no ASCII letter or
// digit, of at least three characters and one letter.
NameWords name_words(std::string_view text);
// The words of each entry's file name and member.
std::vector<NameWords> entry_name_words(const std::vector<ListFileEntry>& entries);
using WordCounts = std::map<std::string, std::uint64_t, std::less<>>;
// The entry positions in reading order: the paths whose entries best match
// the counted words first, the entries of one path together.
std::vector<std::size_t> entry_reading_order(const std::vector<ListFileEntry>& entries, const WordCounts& counts);

// The file to read for an entry, and whether it was a placeholder before.
struct CheckedListFile {
  std::string file;
  bool online_only = false;
  bool operator==(const CheckedListFile&) const = default;
};
// The kept copy first, else the stored path when it names where the file
// lies; a problem text naming the stored file otherwise, or when the file
// found is not the size the list was read at.
std::expected<CheckedListFile, std::string> resolve_list_file(
    const std::string& folder, std::string_view path, std::string_view copy, std::int64_t size,
    const desktop::OnlineOnlyCheck& online_only = desktop::never_online_only);

// From each cell sought to the placement hash the list holds it at.
using CellsToFind = std::map<std::string, std::int64_t, std::less<>>;
struct FoundInFile {
  std::string sheet;
  std::size_t entry = 0;  // position among the list's entries
  std::uint64_t row = 0;
  bool operator==(const FoundInFile&) const = default;
};
using FoundInFiles = std::map<std::string, FoundInFile, std::less<>>;

// The sink of one entry's reading. A sighting counts only at the placement
// sought; "enough" once every cell is found.
class LocateRowSink final : public ListRowSink {
 public:
  struct Setup {
    std::string carrier;
    const CellsToFind* cells = nullptr;
    FoundInFiles* found = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    const StageReporter* report = nullptr;
    StageProgress progress;
    std::size_t entry = 0;
  };
  explicit LocateRowSink(Setup setup) : setup_(std::move(setup)) {}

  bool accept_header(const ListCells& cells) override;
  std::expected<void, std::string> accept_row(const ListCells& cells) override;
  void note_position(std::string_view sheet, std::uint64_t row) override;
  void restart_file() override;

 private:
  Setup setup_;
  std::optional<ColumnMap> map_;
  std::string sheet_;
  std::uint64_t row_ = 0;
  std::uint64_t rows_ = 0;
  std::vector<std::string> sighted_;  // cells this sink put in `found`
};

// How the reading meets cloud placeholders; tests put in their own.
struct CloudPlaceholders {
  desktop::OnlineOnlyCheck online_only = desktop::never_online_only;
  desktop::MakeOnlineOnly make_online_only = desktop::make_online_only;
};

struct CellsInFiles {
  FoundInFiles found;
  std::vector<std::string> problems;  // files that could not be checked or read, in the order met
  bool cancelled = false;
};

// Fails only with the database's text of the word-count query.
Outcome<CellsInFiles> find_cells_in_list_files(sql::Connection& db, const std::string& folder,
                                               const std::string& carrier, const std::string& label,
                                               const std::vector<ListFileEntry>& entries, const CellsToFind& cells,
                                               const std::atomic<bool>& cancel, const StageReporter& report,
                                               const CloudPlaceholders& cloud = {});

}  // namespace zarvo::cell_site_db
