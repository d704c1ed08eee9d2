/*
 * Downloads a file from an Apple link into a part file beside its target, and holds the rules and
 * texts for such requests. resume_download() runs the loop: each pass calls attempt_download(),
 * which measures the part file, asks for the bytes after it and has an Attempt write the body
 * through the request's callbacks. A failure travels back as the user's text, and retried()
 * decides by that text whether another pass follows. The shared apple_download_cancel flag is read
 * before each request and at each piece of a body.
 */
#include "providers/apple_warrant_download/link_download.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "platform/http/status.hpp"
#include "platform/text/utf8.hpp"
#include "providers/apple_warrant_download/progress.hpp"

namespace zarvo::providers {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxVisited = 10;  // the first address and 9 redirects
constexpr int kAttempts = 4;
constexpr std::size_t kWritePiece = 1 << 20;

// retried() knows this text and kNoFile by their opening words, so a change to either beginning
// has to be made there too, or a refused link is asked for four times.
constexpr std::string_view kExpiredFile =
    "Apple refused this file's link. It has most likely expired: Apple's links usually stop working about 90 days "
    "after they are sent. Ask Apple for new links.";
constexpr std::string_view kNoFile = "Apple has no file at that link.";
constexpr std::string_view kWrongRange = "Apple's server sent a different part of the file than Zarvo asked for.";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The first byte of a Content-Range value "bytes FIRST-LAST/LENGTH".
std::optional<std::uint64_t> range_start(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  std::uint64_t first = 0;
  std::size_t digits = 0;
  while (digits < value.size() && digits < 19 && value[digits] >= '0' && value[digits] <= '9')
    first = first * 10 + static_cast<std::uint64_t>(value[digits++] - '0');
  if (digits == 0 || digits >= value.size() || value[digits] != '-') return std::nullopt;
  return first;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// One attempt's answer as it is written into the part file.
struct Attempt {
  Attempt(const fs::path& part, std::optional<std::uint64_t> start, const ResumeProgress& progress)
      : part(part), start(start), progress(progress) {}

  const fs::path& part;
  std::optional<std::uint64_t> start;
  const ResumeProgress& progress;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::unique_ptr<char[]> buffer;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> failure;  // decided while the body came
  bool wrong_range = false;

  std::string write_failure() const {
    return fmt::format("Could not write {}: {}", part.string(), std::strerror(errno));
  }

  bool begin(long status, std::optional<std::uint64_t> declared, const http::Fields& headers) {
    const bool partial = status == 206;
    if (partial) {
      // Bytes from anywhere but where the part file ends would be appended
      // in the wrong place.
      std::optional<std::uint64_t> first;
      for (const auto& [name, value] : headers)
        if (text::ascii_equal_ignoring_case(name, "content-range")) first = range_start(value);
      // A 206 without a readable Content-Range leaves first empty, which also differs from the
      // expected offset, so it is refused like one from the wrong byte. With no start the answer
      // must begin at 0.
      if (first != start.value_or(0)) {
        wrong_range = true;
        return false;
      }
    }
    // A 200 answer to a ranged request carries the file from its first byte, so the old part is
    // truncated and counting starts at 0.
    const bool append = partial && start;
    file.reset(std::fopen(part.c_str(), append ? "ab" : "wb"));
    if (!file) {
      failure = write_failure();
      return false;
    }
    buffer = std::make_unique<char[]>(kWritePiece);
    std::setvbuf(file.get(), buffer.get(), _IOFBF, kWritePiece);  // written to disk in 1 MiB pieces
    count = append ? *start : 0;
    // declared is counted as this body's length alone: a resume at 1000 with 2000 bytes to come
    // totals 3000.
    if (declared) total = count + *declared;
    progress(count, total);
    return true;
  }

  // A cancel is noticed here when the next piece comes; the bytes written before it stay in the
  // part file.
  bool take(std::string_view piece) {
    if (apple_download_cancel.load()) {
      failure = std::string(kCanceledText);
      return false;
    }
    if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) {
      failure = write_failure();
      return false;
    }
    count += piece.size();
    progress(count, total);
    return true;
  }

  // Flushes and closes; false (with the failure set) when the last bytes did
  // not reach the disk.
  bool close() {
    if (!file) return true;
    const bool flushed = std::fflush(file.get()) == 0;
    // release() gives the stream up before fclose, so the unique_ptr does not close it a second
    // time.
    const bool closed = std::fclose(file.release()) == 0;
    if (flushed && closed) return true;
    if (!failure) failure = write_failure();
    return false;
  }
};

// One attempt: the finished length, or its failure text.
std::expected<std::uint64_t, std::string> attempt_download(http::Client& client, const std::string& address,
                                                           const fs::path& part, const ResumeProgress& progress) {
  if (apple_download_cancel.load()) return std::unexpected(std::string(kCanceledText));
  std::error_code ec;
  // A missing file sets ec instead of throwing; it and an empty file both lead to a request for
  // the whole file, with no Range header.
  const auto length = fs::file_size(part, ec);
  Attempt attempt(part, !ec && length > 0 ? std::optional(length) : std::nullopt, progress);

  http::Request request = apple_get(address, attempt.start);
  // begin() truncates the part file for any status but 206, so an error page must not reach it.
  request.body_only_on_success = true;
  request.on_body_start = [&](long status, std::optional<std::uint64_t> declared, const http::Fields& headers) {
    return attempt.begin(status, declared, headers);
  };
  request.body_sink = [&](std::string_view piece) { return attempt.take(piece); };
  auto answer = client.send(request);
  // Closed before anything is judged, whatever the outcome, so that buffered bytes are in the part
  // file when the next attempt measures it.
  const bool written = attempt.close();

  if (attempt.wrong_range) {
    // Start again from the first byte next time.
    std::FILE* emptied = std::fopen(part.c_str(), "wb");
    if (emptied) std::fclose(emptied);
    return std::unexpected(std::string(kWrongRange));
  }
  if (attempt.failure) return std::unexpected(*attempt.failure);
  if (!answer) {
    const http::Failure& failure = answer.error();
    if (!failure.reading_body) return std::unexpected(download_error_text(failure));
    if (failure.kind == http::FailureKind::in_transit && attempt.total && attempt.count < *attempt.total)
      return std::unexpected(
          fmt::format("The download stopped early ({} of {} bytes).", attempt.count, *attempt.total));
    return std::unexpected(fmt::format("The download was interrupted: {}", failure.message));
  }
  if (!written) return std::unexpected(*attempt.failure);
  const long status = answer->status;
  // A part file that already holds 3000 of 3000 bytes asks for bytes=3000-, where the server has
  // nothing to send. That counts as finished, so it is tested before the general status check
  // below.
  if (status == 416 && attempt.start) return *attempt.start;
  if (status == 401 || status == 403) return std::unexpected(std::string(kExpiredFile));
  if (status == 404) return std::unexpected(std::string(kNoFile));
  if (status < 200 || status > 299)
    return std::unexpected(fmt::format("Apple's server answered {} {}.", status, http::reason_phrase(status)));
  // Catches a body that ended short though the client reported no error; returning the count would
  // let the loop move an incomplete file to the target.
  if (attempt.total && attempt.count < *attempt.total)
    return std::unexpected(fmt::format("The download stopped early ({} of {} bytes).", attempt.count, *attempt.total));
  return attempt.count;
}

// A cancel, a refusal and a missing file are final. Other failures, such as "Apple's server
// answered 500 ...", are tried again.
bool retried(std::string_view failure) {
  return failure != kCanceledText && !failure.starts_with("Apple refused") && !failure.starts_with("Apple has no file");
}

}  // namespace

std::string apple_download_domain() {
  const std::string configured = environment("ZARVO_APPLE_DOWNLOAD_DOMAIN");
  // An unset variable and an empty one both leave apple.com. Lower case is needed because
  // is_apple_link() compares the domain with a lowered host.
  return text::ascii_lower(configured.empty() ? std::string("apple.com") : configured);
}

http::ClientOptions apple_client_options() {
  http::ClientOptions options{
      .user_agent = std::string(kAppleUserAgent), .answer = 90s, .stall = 90s, .connect = 30s, .https_only = true};
  options.ca_file = http::test_trust_file();
  return options;
}

std::expected<http::Client, std::string> apple_http_client(const http::ClientOptions& options) {
  return http::Client::create(options);
}

bool is_apple_link(const url::Url& link) {
  if (link.scheme != "https" || !link.host || link.host->empty()) return false;
  const std::string host = text::ascii_lower(*link.host);
  const std::string domain = apple_download_domain();
  // The character before the suffix must be a dot: badexample.com ends with example.com, but its
  // 'd' at index 2 refuses it. The size test comes first so that the index cannot go below zero.
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

std::string not_apple_link_text() {
  return fmt::format("That link is not an Apple link. Apple's links start with https:// and are on {}.",
                     apple_download_domain());
}

std::optional<std::string> apple_redirect_policy(const std::string& to, const std::vector<std::string>& visited) {
  const auto parsed = url::parse(to);
  if (!parsed || !is_apple_link(*parsed)) return std::string("the link redirected away from Apple");
  if (visited.size() >= kMaxVisited) return std::string("too many redirects");
  return std::nullopt;
}

http::Request apple_get(std::string address, std::optional<std::uint64_t> from) {
  // A compressed body would make byte counts and Range offsets differ from those of the file
  // itself, so identity is asked for.
  http::Request request{
      .url = std::move(address), .follow = apple_redirect_policy, .headers = {{"Accept-Encoding", "identity"}}};
  if (from) request.headers.emplace_back("Range", fmt::format("bytes={}-", *from));
  return request;
}

std::string link_open_error_text(std::optional<long> status) {
  std::string reason;
  if (!status)
    reason = "Zarvo could not reach Apple to open this link.";
  else if ((*status >= 300 && *status <= 399) || *status == 401 || *status == 403 || *status == 404 || *status == 410)
    reason = "Apple did not open this link. It has most likely expired.";
  else
    reason = fmt::format("Apple did not open this link (Apple's server answered {}).", *status);
  return fmt::format(
      "{}\n\nPlease check:\n"
      "\u2022 Whether the link has expired. Apple's download links usually stop working about 90 days after Apple "
      "sends them.\n"
      "\u2022 That the link was copied exactly as it appears in Apple's email, from https:// to its last character.\n"
      "\u2022 That this computer is connected to the internet, and that your network does not block {}.\n"
      "\n"
      "If the link still does not open, contact Apple and ask for new download links.",
      reason, apple_download_domain());
}

std::string download_error_text(const http::Failure& failure) {
  // Tested first, so a refused redirect gets this text whatever its kind, also when the limit of
  // nine was the reason.
  if (failure.redirect_refused) return "The link redirected away from Apple, so Zarvo stopped.";
  if (failure.kind == http::FailureKind::timed_out) return "Apple's server stopped responding.";
  if (failure.kind == http::FailureKind::could_not_connect)
    return "Could not reach Apple. Check the internet connection.";
  return fmt::format("The download failed: {}", failure.message);
}

std::expected<std::uint64_t, std::string> resume_download(http::Client& client, const std::string& address,
                                                          const fs::path& target, const ResumeProgress& progress,
                                                          const Sleeper& sleep) {
  fs::path part = target;
  part += ".part";
  std::string failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto done = attempt_download(client, address, part, progress);
    if (done) {
      if (auto moved = move_into_place(part, target); !moved) return std::unexpected(moved.error());
      return *done;
    }
    failure = std::move(done.error());
    if (!retried(failure) || attempt == kAttempts) break;
    // Shifting by the attempt number doubles the wait: 2, 4, then 8 s. The break above comes
    // first, so no wait follows the fourth attempt.
    const std::chrono::milliseconds wait = std::chrono::seconds(1 << attempt);
    if (sleep)
      sleep(wait);
    else
      std::this_thread::sleep_for(wait);
  }
  return std::unexpected(failure);
}

}  // namespace zarvo::providers
