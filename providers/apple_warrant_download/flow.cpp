/*
 * Carries one Apple return from the pasted link to the finished download log.
 * download_warrant_return checks the request, probes the link, makes the return's folders, fetches
 * and unpacks the production file, and reads from it the list of further files. After a check of
 * the free space, download_listed_files shares those files out among a few threads. Each file ends
 * as an AppleFileOutcome, the production file first and the others in list order, and both the
 * reports and the result's counts come from these. The cancel flag is only read here, so it must
 * be cleared elsewhere before a new run.
 */
#include "providers/apple_warrant_download/flow.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/desktop/disk_space.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"
#include "providers/apple_warrant_download/file_list.hpp"
#include "providers/apple_warrant_download/link_download.hpp"
#include "providers/apple_warrant_download/pipeline.hpp"
#include "providers/apple_warrant_download/reports.hpp"

namespace zarvo::providers {

namespace {

constexpr std::size_t kMaxWorkers = 3;
constexpr std::uint64_t kSpareBytes = 512ull << 20;
constexpr std::string_view kNoList =
    "The download had no list of further files (Account_Data_Links). Everything Apple sent is in Admin.";

// Looks at the ending, since the text may have other words before the cancel message.
bool ends_canceled(std::string_view text) { return text.ends_with(kCanceledText); }

// The link as pasted, white space and any quotes or angle brackets around it
// taken off.
std::string_view cleaned_link(std::string_view link) {
  link = text::trim_unicode_whitespace(link);
  constexpr std::string_view kWrapping = "\"'<>";
  // Takes off any run of these characters at both ends, so <"link"> loses both pairs. Text made of
  // nothing else, or empty, gives an empty link.
  const auto first = link.find_first_not_of(kWrapping);
  if (first == std::string_view::npos) return {};
  return link.substr(first, link.find_last_not_of(kWrapping) - first + 1);
}

// Puts a parsed link back into one text. Port, query and fragment are written only when present,
// and a query that is present but empty still gets its "?". The fragment is kept so that
// split_link_key receives the whole link.
std::string serialized(const url::Url& link) {
  std::string out = link.scheme + ":";
  if (link.host) {
    out += "//";
    if (!link.username.empty() || !link.password.empty()) {
      out += link.username;
      if (!link.password.empty()) out += ":" + link.password;
      out += "@";
    }
    out += *link.host;
    if (link.port) out += fmt::format(":{}", *link.port);
  }
  out += link.path;
  if (link.query) out += "?" + *link.query;
  if (link.fragment) out += "#" + *link.fragment;
  return out;
}

// The error_code form makes a path that cannot be examined count as no folder instead of throwing.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// The listed files' shared queue and result slots.
class ListedWork {
 public:
  // The queue holds positions, not entries. Each position has its own slot, which keeps the
  // outcomes in list order however the threads finish.
  explicit ListedWork(std::size_t count) : slots_(count) {
    for (std::size_t i = 0; i < count; ++i) queue_.push_back(i);
  }
  // Nothing is queued after construction, so nullopt means the work is over and the calling worker
  // can end.
  std::optional<std::size_t> next() {
    std::lock_guard lock(queue_lock_);
    if (queue_.empty()) return std::nullopt;
    const std::size_t position = queue_.front();
    queue_.pop_front();
    return position;
  }
  void store(std::size_t position, AppleFileOutcome outcome) {
    std::lock_guard lock(slots_lock_);
    slots_[position] = std::move(outcome);
  }
  // Once every worker has ended.
  std::vector<std::optional<AppleFileOutcome>>& slots() { return slots_; }

 private:
  std::mutex queue_lock_;
  std::deque<std::size_t> queue_;
  std::mutex slots_lock_;
  // A slot is empty until its file's outcome is stored. Whoever reads the slots relies on every
  // position having been taken and stored.
  std::vector<std::optional<AppleFileOutcome>> slots_;
};

// Fetches the listed files on min(max(n, 1), 3) threads, each with its own
// client; the outcomes in list order. A worker that throws ends the run
// abnormally once the others are done.
std::expected<std::vector<AppleFileOutcome>, std::string> download_listed_files(
    const std::vector<AppleListEntry>& entries, const std::vector<DerivedNames>& names, const ReturnFolders& folders,
    const DownloadRequest& request, AppleProgressReporter& reporter, const http::ClientOptions& options,
    const Sleeper& sleep) {
  // No entries give one worker, which finds the queue empty and ends; 2 entries give two workers
  // and 50 give three.
  const std::size_t workers = std::min(std::max<std::size_t>(entries.size(), 1), kMaxWorkers);
  // All clients are made before the first thread starts. An early return with threads running
  // would destroy joinable std::thread objects, which ends the program, and growing this vector
  // later could move clients the workers refer to.
  std::vector<http::Client> clients;
  for (std::size_t i = 0; i < workers; ++i) {
    auto client = apple_http_client(options);
    if (!client) return std::unexpected(fmt::format("Could not prepare the download: {}", client.error()));
    clients.push_back(std::move(*client));
  }
  ListedWork work(entries.size());
  std::mutex failure_lock;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    // `w` is copied because the loop goes on changing it. The rest is held by reference, which
    // holds good because the threads are joined before this function returns.
    threads.emplace_back([&, w] {
      try {
        const PipelineContext context{.client = clients[w], .folders = folders, .reporter = reporter, .sleep = sleep};
        while (const auto position = work.next()) {
          const AppleListEntry& entry = entries[*position];
          // After a cancel the workers still empty the queue, giving each remaining file a
          // cancelled outcome. Leaving the loop instead would leave empty slots, which are
          // dereferenced at the end. The reporter is called from several threads at once here.
          if (apple_download_cancel.load()) {
            reporter.report_file({.name = entry.file_name,
                                  .data_type = entry.data_type,
                                  .stage = "cancelled",
                                  .size = std::nullopt,
                                  .error = kCanceledText},
                                 true);
            AppleFileOutcome outcome;
            outcome.entry = entry;
            outcome.download = "Canceled";
            outcome.problem = kCanceledText;
            work.store(*position, std::move(outcome));
            continue;
          }
          // `names` runs parallel to `entries`, so one position serves both.
          work.store(*position, download_warrant_file(context, entry, names[*position], request.passphrase));
        }
      } catch (...) {
        // An exception that left the thread function would end the program. The first one is kept
        // for the caller; this worker stops while the others go on with the queue.
        std::lock_guard lock(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Rethrown only after all joins. Past this line no worker has failed, so every slot is filled
  // and can be dereferenced below.
  if (failure) std::rethrow_exception(failure);
  std::vector<AppleFileOutcome> outcomes;
  outcomes.reserve(entries.size());
  for (auto& slot : work.slots()) outcomes.push_back(std::move(*slot));
  return outcomes;
}

}  // namespace

ordered_json to_ordered_json(const AppleDownloadResult& result) {
  ordered_json failures = ordered_json::array();
  for (const auto& failure : result.failures) failures.push_back(to_ordered_json(failure));
  return ordered_json{{"root", result.root},     {"files_total", result.files_total}, {"succeeded", result.succeeded},
                      {"failed", result.failed}, {"cancelled", result.cancelled},     {"failures", std::move(failures)},
                      {"notes", result.notes}};
}

// "123_production_20260131.zip.gpg" becomes "Apple 123 - 2026-01-31"; whatever follows the eight
// digits is ignored. Other names lose ".gpg" endings first and then ".zip" endings, so
// "records.zip.gpg" becomes "Apple records". The order matters, as ".zip" is not at the end until
// ".gpg" is gone.
std::string return_folder_name(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  constexpr std::string_view kMiddle = "_production_";
  const auto is_date = [&](std::string_view rest) {
    return rest.size() >= 8 && std::all_of(rest.begin(), rest.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
  };
  // The size test comes first because substr throws when it starts past the end of the name. The
  // dated form is built from digits and fixed text alone, so it does not go through
  // windows_safe_name.
  if (digits > 0 && name.size() >= digits + kMiddle.size() &&
      text::ascii_equal_ignoring_case(name.substr(digits, kMiddle.size()), kMiddle) &&
      is_date(name.substr(digits + kMiddle.size()))) {
    const std::string_view date = name.substr(digits + kMiddle.size(), 8);
    return fmt::format("Apple {} - {}-{}-{}", name.substr(0, digits), date.substr(0, 4), date.substr(4, 2),
                       date.substr(6, 2));
  }
  while (name.ends_with(".gpg")) name.remove_suffix(4);
  while (name.ends_with(".zip")) name.remove_suffix(4);
  return windows_safe_name(fmt::format("Apple {}", name));
}

// Works on the parsed path, so a query never gets into the name. Decoding comes after the cut, so
// an encoded "%2F" does not count as a separator. A path without "/" is taken whole, since npos +
// 1 is 0. The caller has to make the result fit for a file name.
std::string file_name_from_link(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed || parsed->path.empty()) return {};
  const std::string_view path = parsed->path;
  return percent_decode(path.substr(path.rfind('/') + 1));
}

// Failures come back as the error text. A cancel is not a failure: it gives a result with
// `cancelled` set.
std::expected<AppleDownloadResult, std::string> download_warrant_return(const DownloadRequest& request,
                                                                        AppleProgressReporter& reporter,
                                                                        const Sleeper& sleep) {
  // The request, checked before anything is sent or written.
  const auto link = url::parse(cleaned_link(request.link));
  if (!link)
    return std::unexpected(std::string("That does not look like a link. Paste the whole link from Apple's email."));
  if (!is_apple_link(*link)) return std::unexpected(not_apple_link_text());
  if (request.passphrase.empty())
    return std::unexpected(std::string("Enter the passphrase from Apple's second email."));
  const std::string destination(text::trim_unicode_whitespace(request.destination));
  if (!is_folder(destination)) return std::unexpected(std::string("Choose a folder to save the return in."));

  // Kept because the listed files' workers make their own clients from the same options.
  const http::ClientOptions options = apple_client_options();
  auto client = apple_http_client(options);
  if (!client) return std::unexpected(fmt::format("Could not prepare the download: {}", client.error()));
  reporter.report_stage("production", "Contacting Apple");
  // The address is what gets requested. The key stays apart from it and goes on to
  // download_production_file.
  const LinkParts parts = split_link_key(serialized(*link));

  // One byte of the first file, for its status and where it really lies.
  http::Request probe = apple_get(parts.address);
  probe.headers.emplace_back("Range", "bytes=0-0");
  // Just the status and final address are used below, so the body is not wanted even from a server
  // that ignores the range and answers 200.
  probe.skip_body = true;
  const auto answer = client->send(probe);
  if (!answer) {
    const http::Failure& failure = answer.error();
    // A failed connection or a timeout gets the same text as a link that does not open, without a
    // status. A refused redirect is kept out of that and explained by download_error_text.
    if (!failure.redirect_refused &&
        (failure.kind == http::FailureKind::could_not_connect || failure.kind == http::FailureKind::timed_out))
      return std::unexpected(link_open_error_text(std::nullopt));
    return std::unexpected(download_error_text(failure));
  }
  if (answer->status < 200 || answer->status > 299) return std::unexpected(link_open_error_text(answer->status));
  // The address after redirects. It names the file, and through it the return's folder, and is the
  // one the download uses.
  const std::string production_address = answer->final_url;
  std::string production_name = windows_safe_name(file_name_from_link(production_address));
  if (production_name == "_") production_name = "production.zip.gpg";

  // The folder name depends only on the production file's name, so a second run with the same
  // destination comes to the same folder and can carry on there.
  const ReturnFolders folders = ReturnFolders::at(fs::path(destination) / return_folder_name(production_name));
  if (auto made = create_return_folders(folders); !made) return std::unexpected(made.error());
  if (auto written = write_download_request(folders, request, production_name); !written)
    return std::unexpected(written.error());
  const auto log = [&](std::string_view text) { append_download_log(folders.log, text); };
  // The link is logged only up to "#", leaving the fragment out. Without a "#" the whole link is
  // logged.
  const std::string_view pasted = text::trim_unicode_whitespace(request.link);
  log(fmt::format("Started. Link {} leads to {}.", pasted.substr(0, pasted.find('#')), production_name));

  AppleDownloadResult result{.root = folders.root.string()};
  std::vector<AppleFileOutcome> outcomes(1);
  // Refers into `outcomes`, so it must not be used once the listed outcomes are added below, which
  // may move the elements.
  AppleFileOutcome& production = outcomes.front();
  production.entry = {.data_type = "Production",
                      .file_name = production_name,
                      .link = production_address,
                      .encryption_type = "GPG_ZIP_PWD"};
  production.started = utc_now_text();
  const PipelineContext context{.client = *client, .folders = folders, .reporter = reporter, .sleep = sleep};
  auto unpacked = download_production_file(context, production, production_address, parts.key, request.passphrase);
  production.finished = utc_now_text();
  if (!unpacked) {
    const std::string& text = unpacked.error();
    reporter.report_file({.name = production_name,
                          .data_type = "Production",
                          .stage = ends_canceled(text) ? "cancelled" : "failed",
                          .error = text},
                         true);
    // The reports are written for a failed or cancelled production file too. Whether that works is
    // ignored, so the download's own error stays the one the caller sees.
    production.problem = text;
    (void)write_download_reports(folders.log, outcomes);
    log(fmt::format("Stopped: {}", text));
    if (!ends_canceled(text))
      return std::unexpected(fmt::format("The first download (from the link) could not be completed. {}", text));
    result.files_total = 1;
    result.cancelled = true;
    return result;
  }

  // Apple's list of the further files.
  std::vector<AppleListEntry> entries;
  // A production file without a list is no error. The run goes on with no entries, adds a note to
  // the result and still writes its reports.
  if (const auto list = find_apple_list_file(*unpacked); !list) {
    result.notes.emplace_back(kNoList);
  } else {
    auto bytes = desktop::read_whole_file(*list);
    if (!bytes) return std::unexpected(fmt::format("Could not read Apple's list of files: {}", bytes.error()));
    // Bytes that are not valid UTF-8 are replaced, so one bad character does not lose the whole
    // list.
    auto read = read_apple_file_list(text::utf8_lossy(*bytes));
    if (!read) return std::unexpected(read.error());
    entries = std::move(*read);
  }
  // One more for the production file, which the list does not count here.
  result.files_total = entries.size() + 1;
  log(fmt::format("Apple's list has {} file(s).", entries.size()));
  for (const auto& entry : entries) {
    // A size of 0 is reported as unknown. All files are announced as queued before the first one
    // starts.
    const std::uint64_t size = parse_size_text(entry.apple_size);
    reporter.report_file({.name = entry.file_name,
                          .data_type = entry.data_type,
                          .stage = "queued",
                          .size = size > 0 ? std::optional(size) : std::nullopt},
                         true);
  }

  // Room for what is still missing, with a tenth and 512 MiB to spare.
  const std::vector<DerivedNames> names = derived_names(entries);
  const std::uint64_t need = estimate_space_needed(entries, names, folders);
  // When the free space cannot be told, the check is passed over and the download goes on.
  if (const auto free = desktop::free_disk_bytes(folders.root)) {
    log(fmt::format("The rest of this return needs about {}; {} is free.", size_text(need), size_text(*free)));
    // A need of 10 GiB asks for 10 + 1 + 0.5 = 11.5 GiB free. A need of 0 passes even on a full
    // drive.
    const std::uint64_t required = need + need / 10 + kSpareBytes;
    if (need > 0 && *free < required) {
      const std::string text = fmt::format(
          "Not enough space: the rest of this return needs about {} (with some room to spare, {}), and {} is free on "
          "this drive. Free up space, or choose a folder on another drive. What has downloaded so far is kept: "
          "running again with this folder carries on from here.",
          size_text(need), size_text(required), size_text(*free));
      log(fmt::format("Stopped: {}", text));
      return std::unexpected(text);
    }
  }

  reporter.report_stage("files", fmt::format("Downloading {} files", entries.size()));
  auto listed = download_listed_files(entries, names, folders, request, reporter, options, sleep);
  if (!listed) return std::unexpected(listed.error());
  // Appended behind the production file, which therefore stays first in the reports and counts.
  std::move(listed->begin(), listed->end(), std::back_inserter(outcomes));

  reporter.report_stage("log", "Writing the download log");
  if (auto written = write_download_reports(folders.log, outcomes); !written) return std::unexpected(written.error());
  result.cancelled = apple_download_cancel.load();
  // Cancelled files count neither as succeeded nor as failed, so the two need not add up to the
  // total. With 10 files, 6 complete, 1 failed and 3 cancelled, the log says "Canceled: 6 of 10
  // file(s) complete, 1 failed."
  for (const auto& outcome : outcomes) {
    if (outcome.problem.empty()) {
      ++result.succeeded;
    } else if (outcome.problem != kCanceledText) {
      ++result.failed;
      result.failures.push_back(
          {.file_name = outcome.entry.file_name, .data_type = outcome.entry.data_type, .error = outcome.problem});
    }
  }
  log(fmt::format("{}: {} of {} file(s) complete, {} failed.", result.cancelled ? "Canceled" : "Finished",
                  result.succeeded, result.files_total, result.failed));
  for (const auto& failure : result.failures) log(fmt::format("  {} - {}", failure.file_name, failure.error));
  // Reported only once the reports are written. The earlier returns, including the one for a
  // cancelled production file, end without this stage.
  reporter.report_stage("done", "");
  return result;
}

}  // namespace zarvo::providers
