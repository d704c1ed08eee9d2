/*
 * Holds the cancel flag and turns a run's stage and file progress into JSON records, sent to the
 * event sink under the run's event name. Stage records and forced file records go straight out;
 * unforced ones first pass a time check kept per file name.
 */
#include "providers/apple_warrant_download/progress.hpp"

#include "platform/json/json.hpp"

namespace zarvo::providers {

std::atomic<bool> apple_download_cancel{false};

void cancel_apple_warrant_download() { apple_download_cancel.store(true); }

AppleProgressReporter::AppleProgressReporter(std::shared_ptr<shell::EventSink> events, std::string event_name,
                                             Clock clock)
    : events_(std::move(events)), event_name_(std::move(event_name)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void AppleProgressReporter::report_stage(std::string_view stage, std::string_view message) {
  ordered_json record;
  record["kind"] = "stage";
  record["stage"] = stage;
  record["message"] = message;
  events_->emit_written(event_name_, shell::written_json(record));
}

void AppleProgressReporter::report_file(const AppleFileProgress& file, bool force) {
  if (!force) {
    const auto now = clock_();
    // Checking and storing the time under one lock lets one of several racing threads through. A
    // record sent at 1000.000 s blocks one at 1000.199 s but not one at 1000.200 s; dropped
    // records do not move the stored time.
    const std::lock_guard guard(lock_);
    const auto last = last_file_event_.find(file.name);
    if (last != last_file_event_.end()) {
      // A clock that went backwards counts as no time passed.
      if (now < last->second || now - last->second < std::chrono::milliseconds(200)) return;
      last->second = now;
    } else {
      last_file_event_.emplace(std::string(file.name), now);
    }
  }
  ordered_json record;
  record["kind"] = "file";
  record["name"] = file.name;
  record["data_type"] = file.data_type;
  record["stage"] = file.stage;
  record["received"] = file.received;
  record["size"] = file.size ? ordered_json(*file.size) : ordered_json(nullptr);
  record["error"] = file.error;
  events_->emit_written(event_name_, shell::written_json(record));
}

}  // namespace zarvo::providers
