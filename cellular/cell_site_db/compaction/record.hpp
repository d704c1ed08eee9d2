#pragma once
// The traces a compaction leaves beyond its job: the record of the last
// compaction, "cell-site-compact.json" beside the logs folder, read after a
// restart to tell how it ended; and its lines in the diagnostics log, one at
// its start, one per phase and one at its end.
#include <filesystem>
#include <string>

#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kCompactRecordFileName = "cell-site-compact.json";

// In the parent of the logs folder (the application's data folder), or in
// the logs folder itself when it has none.
std::filesystem::path compact_record_path();
// Replaces the file's contents with the record's compact JSON; a failure is
// not reported.
void write_compact_record(const json& record);

// "running" or "stopped" (the record says running; whether a compaction job
// runs tells them apart), "failed", "canceled" or "done".
std::string compact_record_state(const json& record, bool compacting);
// The record with its "state", or null when there is no record or it does
// not read as a JSON object.
json read_compact_record(bool compacting);
// Deletes the record unless a compaction runs; answers whether it may have.
bool dismiss_compact_record(bool compacting);

// The compaction's progress callback: writes a stage line when the report's
// phase (its stage up to the first ":", trimmed) differs from `last_phase`,
// then hands the report on unchanged.
void log_compact_stage(std::string& last_phase, const StageReporter& report, const StageProgress& progress);

}  // namespace zarvo::cell_site_db
