#pragma once
// Reading a list export made on another computer: its header, what the
// database already holds of its lists, and adding the chosen lists with their
// places in one transaction that is committed only once the whole file has
// been read and found whole.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "cellular/cell_site_db/share/format.hpp"
#include "cellular/cell_site_db/share/stream.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kNotAnExport = "This is not a Zarvo cell site list export, or it is damaged.";
inline constexpr const char* kOtherExportVersion =
    "This export was made by a different version of Zarvo. Update Zarvo on both computers to the same version and "
    "export it again.";
inline constexpr const char* kDamagedExport =
    "This file is damaged or was cut short, so nothing was added. Copy it again and try again.";

struct ShareHeaderRead {
  ShareHeader header;
  std::unique_ptr<ShareLineReader> lines;  // at the start of the second line
};
// Opens the file and reads and checks its header line; `counter` counts the
// compressed bytes read and must outlive the reader.
Outcome<ShareHeaderRead> read_share_header(const std::string& path, std::uint64_t& counter);

struct ShareImportResult {
  bool cancelled = false;
  std::vector<std::string> added;  // labels, in the header's order
  std::uint64_t already = 0;
  std::uint64_t cells = 0;
  std::uint64_t new_places = 0;
};
json to_json(const ShareImportResult& result);

// Adds the lists at the `chosen` positions that the database does not hold
// yet (a position past the header's lists chooses nothing). The lines after
// the header are read only when there is a list to add; every fault in them
// refuses the whole file. The cancel flag is looked at every 200,000 place
// lines, from the first on.
Outcome<ShareImportResult> import_cell_site_share(sql::Connection& db, const std::string& path,
                                                  const std::vector<std::uint64_t>& chosen,
                                                  const std::atomic<bool>& cancel, const StageReporter& report);

// A list of the database as the preview compares it.
struct HeldList {
  std::string carrier;
  std::string as_of;
  std::string fingerprint;
  std::string label;
};
struct ShareListStatus {
  std::string status;  // "held", "same_date" or "new"
  std::string held_label;
};
// "held" for the first held list with the same carrier, date and
// fingerprint anywhere in `held`; else "same_date" for the first of the same
// carrier whose date is the same day or month, a month matching each of its
// days; else "new".
ShareListStatus classify_shared_list(const SharedList& list, const std::vector<HeldList>& held);

struct SharePreviewList {
  std::uint64_t index = 0;
  ShareListStatus status;
  SharedList list;
};
struct SharePreview {
  std::string exported_at;
  std::vector<SharePreviewList> lists;
};
json to_json(const SharePreview& preview);

// Reads the file's header only, so a file whose places are damaged still
// previews, and writes nothing.
Outcome<SharePreview> preview_share(sql::Connection& db, const std::string& path);

}  // namespace zarvo::cell_site_db
