/*
 * Turns JSON into the text items handed to the scanner, and paces and cancels a running
 * extraction. A bad item is refused by throwing, while a cancellation comes back as an error
 * value. An id added to the process-wide set ends that job's next progress call, and the job's
 * destructor takes it out again.
 */
#include "analysis/contact_records.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zarvo::analysis {

namespace {

[[noreturn]] void refuse_item(std::string text) { throw std::invalid_argument(std::move(text)); }

std::string item_text(const json& value) {
  if (!value.is_string()) refuse_item(fmt::format("invalid type: {}, expected a string", json_type_description(value)));
  return value.get<std::string>();
}

}  // namespace

void from_json(const json& value, TextItem& item) {
  // Paired by index with the names below, so both tables must change together; id and text stay
  // first because i < 2 marks the required members.
  std::string TextItem::* const fields[] = {&TextItem::id,     &TextItem::text,   &TextItem::time,     &TextItem::who,
                                            &TextItem::source, &TextItem::thread, &TextItem::direction};
  const char* const names[] = {"id", "text", "time", "who", "source", "thread", "direction"};
  // Filled apart from item, so a refusal halfway leaves the caller's item as it was.
  TextItem read;
  if (value.is_array()) {
    if (value.size() < 2 || value.size() > 7)
      refuse_item(fmt::format("invalid length {}, expected struct TextItem with 2 to 7 elements", value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) read.*fields[i] = item_text(value[i]);
    item = std::move(read);
    return;
  }
  if (!value.is_object())
    refuse_item(fmt::format("invalid type: {}, expected struct TextItem", json_type_description(value)));
  for (std::size_t i = 0; i < 7; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end()) {
      if (i < 2) refuse_item(fmt::format("missing field `{}`", names[i]));
      continue;
    }
    read.*fields[i] = item_text(*it);
  }
  item = std::move(read);
}

shell::CancelledJobs& cancelled_contact_jobs() {
  static shell::CancelledJobs jobs;
  return jobs;
}

// id_ is declared before events_, so the emptiness test reads the stored id, not the moved-from
// parameter.
ContactJob::ContactJob(std::string id, std::shared_ptr<shell::EventSink> events, SteadyClock clock)
    : id_(std::move(id)), events_(id_.empty() ? nullptr : std::move(events)), clock_(std::move(clock)) {}

ContactJob::~ContactJob() {
  if (!id_.empty()) cancelled_contact_jobs().remove(id_);
}

std::expected<void, std::string> report_contact_progress(ContactJob& job, std::string_view phase, std::uint64_t done,
                                                         std::uint64_t total) {
  // Comes before the pacing, so a call that sends no event still notices a cancellation.
  if (!job.id_.empty() && cancelled_contact_jobs().contains(job.id_))
    return std::unexpected(std::string(kContactsCanceledText));
  auto now = job.clock_();
  if (job.last_event_) {
    // A clock reading before the last one counts as no time passed.
    if (now < *job.last_event_) now = *job.last_event_;
    // With the last event at 1000 ms, 3 of 10 at 1100 ms sends nothing, but 10 of 10 is sent.
    if (now - *job.last_event_ < kContactProgressInterval && done < total) return {};
  }
  job.last_event_ = now;
  if (job.events_) {
    ordered_json payload = ordered_json::object();
    payload["job"] = job.id_;
    payload["phase"] = phase;
    payload["done"] = done;
    payload["total"] = total;
    job.events_->emit_written(kContactProgressEvent, shell::written_json(payload));
  }
  return {};
}

}  // namespace zarvo::analysis
