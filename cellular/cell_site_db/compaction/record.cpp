/*
 * Keeps the outcome of the last compaction in one JSON file and works out its state afresh on each
 * read. The state cannot simply be stored, because an interrupted job leaves "running" true and
 * only the caller knows whether a job is live. Stage reports also pass through here, thinned to
 * one log line per change of phase.
 */
#include "cellular/cell_site_db/compaction/record.hpp"

#include <fstream>
#include <system_error>

#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::cell_site_db {

namespace fs = std::filesystem;

fs::path compact_record_path() {
  const fs::path logs = shell::logs_dir();
  // A bare name such as "logs" has an empty parent and a root such as "/" has no relative path;
  // both fall back to the logs path itself.
  const fs::path parent = logs.has_relative_path() ? logs.parent_path() : logs;
  return (parent.empty() ? logs : parent) / kCompactRecordFileName;
}

void write_compact_record(const json& record) {
  // Whole, in place: a reader meeting a half-written file reads no record.
  std::ofstream out(compact_record_path(), std::ios::binary | std::ios::trunc);
  out << json_text(record);
}

std::string compact_record_state(const json& record, bool compacting) {
  const auto running = record.find("running");
  // Tested first, so a record still marked running never falls through to "done" for want of an
  // error or an outcome.
  if (running != record.end() && running->is_boolean() && running->get<bool>())
    return compacting ? "running" : "stopped";
  const auto error = record.find("error");
  if (error != record.end() && !error->is_null()) return "failed";
  const auto outcome = record.find("outcome");
  if (outcome != record.end() && outcome->is_object()) {
    const auto cancelled = outcome->find("cancelled");
    if (cancelled != outcome->end() && cancelled->is_boolean() && cancelled->get<bool>()) return "canceled";
  }
  return "done";
}

json read_compact_record(bool compacting) {
  auto text = desktop::read_whole_file(compact_record_path());
  if (!text) return nullptr;
  auto record = parse_json(*text);
  // Only the compaction writes the file, and always an object.
  if (!record || !record->is_object()) return nullptr;
  (*record)["state"] = compact_record_state(*record, compacting);
  return *record;
}

bool dismiss_compact_record(bool compacting) {
  if (compacting) return false;
  // With the error code an absent file does not throw, and the answer stays true.
  std::error_code ec;
  fs::remove(compact_record_path(), ec);
  return true;
}

void log_compact_stage(std::string& last_phase, const StageReporter& report, const StageProgress& progress) {
  const std::string_view stage = progress.stage;
  // Without a colon, find gives npos and substr keeps the whole stage.
  const std::string phase(text::trim_unicode_whitespace(stage.substr(0, stage.find(':'))));
  if (phase != last_phase) {
    shell::append_diagnostic_record({{"phase", "cellSiteCompactStage"}, {"stage", phase}});
    last_phase = phase;
  }
  if (report) report(progress);
}

}  // namespace zarvo::cell_site_db
