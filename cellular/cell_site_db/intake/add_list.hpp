#pragma once
// Adding one carrier list to the cell-site database: the request checked,
// the list files found behind its paths (other copies and market cuts set
// aside), fingerprinted and, when asked, copied into the database folder;
// then, in one transaction, every file read into the database, the list's
// places made and marked, its counts and notes written and where each cell
// came from packed. A failure or a cancellation leaves nothing of the list.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "cellular/cell_site_db/intake/list_names.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"
#include "stores/sqlite/statement_cache.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kHeldListReadAgainNote =
    "This list was already in the database. Its other columns were added; its places did not change.";

struct ListAddResult {
  std::int64_t id = 0;  // 0 when cancelled
  bool already = false;
  bool cancelled = false;
  std::uint64_t rows = 0;
  std::uint64_t cells = 0;
  std::uint64_t skipped_rows = 0;
  // Cells listed again at another place than their first (which is kept), and the first few of them.
  std::uint64_t moved_cells = 0;
  std::vector<std::string> moved_cells_named;
  std::uint64_t new_places = 0;
  std::string list_date;
  bool date_differs = false;
  std::string note;
  std::vector<Skipped> files_skipped;
  bool operator==(const ListAddResult&) const = default;
};
json to_json(const ListAddResult& result);

// Runs on the job's thread with the job's connection; the cancel flag is
// read while hashing ("Canceled." fails the add) and while reading (a
// cancelled outcome).
Outcome<ListAddResult> add_cell_site_list(sql::Connection& db, const std::string& folder, const ListSpec& spec,
                                          const std::atomic<bool>& cancel, const StageReporter& report);

// Whether the list's other columns are stored.
Outcome<bool> list_has_other_columns(sql::Connection& db, std::int64_t list_id);
// The earliest file row of a held list with that digest and member.
Outcome<std::optional<std::int64_t>> find_held_list_file(sql::StatementCache& cache, std::int64_t list_id,
                                                         std::string_view sha256, std::string_view member);

// "path > member > inner member", the name a list file is shown by.
std::string list_file_display_name(const ListFileRef& file);
// The innermost member's name, or the path's, without folders.
std::string list_file_name(const ListFileRef& file);
// Which of the expanded files are copies of one another, each file named by
// its place in `files`.
ListCopies list_file_copies(const std::vector<ListFileRef>& files);
std::vector<Skipped> skipped_list_files(const std::vector<DroppedListFile>& dropped,
                                        const std::vector<ListFileRef>& files);
std::vector<ListFileRef> kept_list_files(const std::vector<std::string>& kept, const std::vector<ListFileRef>& files);

}  // namespace zarvo::cell_site_db
