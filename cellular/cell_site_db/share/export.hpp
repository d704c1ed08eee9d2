#pragma once
// Exporting chosen lists with every place they hold to one list export file,
// for another computer's database to import. The file is written beside its
// path under "<path>.partial" and renamed onto it only once complete, so the
// path holds a whole export or what it held before.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::cell_site_db {

struct ExportResult {
  bool cancelled = false;
  std::uint64_t lists = 0;
  std::uint64_t cells = 0;
  std::uint64_t size = 0;  // of the file at `path`; 0 when it cannot be read
  std::string path;
};
json to_json(const ExportResult& result);

// Where the export tells the support log what it left out.
using DiagnosticWriter = std::function<void(json record)>;

// The part of a stored path after its last separator of either style; empty
// when the path ends with one.
std::string shared_file_name(std::string_view path);

// Writes the lists of `ids` (ids of no list ignored) and their places to
// `path`. A place whose latitude or longitude is not a finite number cannot
// be written as the format asks; it is left out and counted in one
// diagnostic record. The cancel flag is looked at every
// kShareCheckpointRows places, from the first on; a cancelled export leaves
// no temporary file and answers `cancelled`.
Outcome<ExportResult> export_cell_site_lists(sql::Connection& db, const std::vector<std::int64_t>& ids,
                                             const std::string& path, const std::atomic<bool>& cancel,
                                             const StageReporter& report,
                                             const DiagnosticWriter& diagnostic = shell::append_diagnostic_record);

}  // namespace zarvo::cell_site_db
