#pragma once
// What the contact extraction's parts share: the texts handed to the scanner,
// the state of one running extraction with its progress events, and the
// process-wide set of extractions whose cancellation was asked for.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "shell/dispatch/cancelled_jobs.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::analysis {

// One text to scan and what is known of where it came from.
struct TextItem {
  std::string id;
  std::string text;
  std::string time;
  std::string who;
  std::string source;
  std::string thread;
  std::string direction;
};

// Reads an item from an object ("id" and "text" required, the other members
// empty when absent, unknown keys ignored) or from an array of 2 to 7 texts
// in the field order above. Every value must be a text; a refusal is thrown
// as std::invalid_argument with the reader's text, which the command's
// argument reader turns into its argument error.
void from_json(const json& value, TextItem& item);

// The answer of an extraction whose cancellation was asked for; the front end
// compares it with this exact sentence.
inline constexpr std::string_view kContactsCanceledText = "Smart Analysis was canceled.";
inline constexpr std::string_view kContactProgressEvent = "contact-analysis-progress";

// The extractions whose cancellation was asked for: the one set of the
// process.
shell::CancelledJobs& cancelled_contact_jobs();

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// One running extraction. An empty id makes it anonymous: it sends no
// events and cannot be cancelled. Ending it, on every path, takes its id out
// of the cancelled set, so the next job with that id runs normally.
class ContactJob {
 public:
  ContactJob(
      std::string id, std::shared_ptr<shell::EventSink> events,
      SteadyClock clock = [] { return std::chrono::steady_clock::now(); });
  ~ContactJob();
  ContactJob(const ContactJob&) = delete;
  ContactJob& operator=(const ContactJob&) = delete;

  const std::string& id() const { return id_; }

 private:
  friend std::expected<void, std::string> report_contact_progress(ContactJob& job, std::string_view phase,
                                                                  std::uint64_t done, std::uint64_t total);
  std::string id_;
  std::shared_ptr<shell::EventSink> events_;  // null for an anonymous job
  SteadyClock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_event_;
};

// Events at most every 150 ms per job.
inline constexpr std::chrono::milliseconds kContactProgressInterval{150};

// Checks for a cancellation on every call ("Smart Analysis was canceled.")
// and sends {"job","phase","done","total"} when the job's first event is
// due, when 150 ms have passed since its last one, or when done has reached
// total. Both phases share the one last event time.
std::expected<void, std::string> report_contact_progress(ContactJob& job, std::string_view phase, std::uint64_t done,
                                                         std::uint64_t total);

}  // namespace zarvo::analysis
