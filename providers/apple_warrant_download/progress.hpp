#pragma once
// What a running Apple download shares with the front end: the process-wide
// cancel request, and the progress records of the run (stage records, and
// per-file records throttled to one per 200 ms per file name).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/dispatch/event_sink.hpp"

namespace zarvo::providers {

// Set by the cancel command, cleared when a run starts; every step of a run
// that sees it stops with kCanceledText.
extern std::atomic<bool> apple_download_cancel;

// The one text by which a cancellation travels back up a run.
inline constexpr std::string_view kCanceledText = "Canceled.";

// The event a run reports on unless the front end names another.
inline constexpr std::string_view kAppleProgressEvent = "apple-warrant-download-progress";

// The cancel command: sets the request and answers null, run or no run.
void cancel_apple_warrant_download();

// One file record of a progress event.
struct AppleFileProgress {
  std::string_view name;
  std::string_view data_type;
  std::string_view stage;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> size{};
  std::string_view error{};
};

class AppleProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` is the monotonic clock of the throttle; tests pass their own.
  AppleProgressReporter(std::shared_ptr<shell::EventSink> events, std::string event_name, Clock clock = {});

  // Both may be called from any thread of the run.
  void report_stage(std::string_view stage, std::string_view message);
  // Sent unless an unforced record for the same name went out less than
  // 200 ms before; a forced record is always sent and leaves the throttle
  // as it was.
  void report_file(const AppleFileProgress& record, bool force);

 private:
  std::shared_ptr<shell::EventSink> events_;
  std::string event_name_;
  Clock clock_;
  std::mutex lock_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_file_event_;
};

}  // namespace zarvo::providers
