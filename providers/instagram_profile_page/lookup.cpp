/*
 * Finds the profile behind a numeric ID with at most two GETs: the ID address first, then the
 * profile page its redirect names. Both requests are built with redirects turned off, so each
 * status and Location is judged here before anything more is asked. A classified answer becomes a
 * JSON reply through finish_instagram_lookup, which also writes the logs; refusals and transport
 * errors return as plain error text without a log record from here. The pause time is the state
 * that lookups share, and it is checked before the session is read.
 */
#include "providers/instagram_profile_page/lookup.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "platform/time/local_zone.hpp"
#include "platform/url/url.hpp"
#include "providers/instagram_profile_page/page.hpp"
#include "providers/instagram_settings.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::providers {

namespace {

// 900 seconds. kRateLimited's message spells out the same 15 minutes, so the two have to change
// together.
constexpr std::int64_t kPauseSeconds = 15 * 60;
// Goes into two separate client options, answer and body; nothing here sets a limit for the lookup
// as a whole.
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr const char* kNotANumber = "An Instagram user ID is a number.";
constexpr const char* kNotSignedIn =
    "Zarvo is not signed in to Instagram. Open Settings → Online Access → Instagram Lookup and click Sign In.";
constexpr const char* kRequestFailed = "Instagram lookup request failed: {}";

// Process-wide: every lookup is refused until this Unix second. Only
// memory, so a restart ends a pause.
std::atomic<std::int64_t> pause_until{0};

// One result of a lookup: the name goes into the reply and both logs, the message into the reply
// and the error record. The code recognises kFound by its address, so pass these constants by
// reference; a copy of kFound would be reported as not ok.
struct Outcome {
  const char* name;
  const char* message;
};
constexpr Outcome kFound{"found", ""};
// Chosen when the ID address answers 200 and the page shows a signed-in viewer. The same status
// without a viewer means signed out.
constexpr Outcome kNotFound{"notFound",
                            "Instagram shows no account for this ID. The ID may be wrong, or the account may be "
                            "deactivated or deleted; this does not confirm which."};
constexpr Outcome kSignedOut{"signedOut",
                             "Instagram has signed Zarvo out. Sign in again in Settings → Online Access → Instagram "
                             "Lookup."};
constexpr Outcome kChallenge{"challenge",
                             "Instagram wants the signed-in account to confirm it is you. Sign in again in Settings → "
                             "Online Access → Instagram Lookup and follow Instagram's steps."};
constexpr Outcome kRateLimited{"rateLimited",
                               "Instagram is limiting lookups from this account right now. Zarvo will wait 15 minutes "
                               "before asking it again: repeated tries while it is limiting can make the limit last "
                               "longer."};
// The profile page was read with status 200 but does not mention the ID, so its fields are left
// out of the reply.
constexpr Outcome kUnverified{"unverified",
                              "Instagram sent Zarvo to a profile page that does not say it belongs to this ID, so "
                              "Zarvo has not used it."};
constexpr Outcome kFailed{"failed", "Instagram did not answer the lookup the way Zarvo expected."};

// Maps a name from classify_instagram_redirect back to its constant, so that the address
// comparison in finish_instagram_lookup still holds. The text is compared here, not the pointers.
// Any name but these two gives kFailed, even "found".
const Outcome& outcome_named(std::string_view name) {
  for (const Outcome* outcome : {&kSignedOut, &kChallenge}) {
    if (name == outcome->name) return *outcome;
  }
  return kFailed;
}

// The site's own pages, which a one-piece path names instead of a profile.
constexpr std::string_view kSitePages[] = {"p",       "uid",      "web",       "api",      "reel",
                                           "reels",   "legal",    "about",     "direct",   "explore",
                                           "stories", "accounts", "challenge", "developer"};

// Refuses CR, LF, NUL, the other control characters below 0x20 except tab, and 0x7F. The loop
// variable is unsigned so that bytes from 0x80 up pass; as negative signed values they would fall
// below 0x20 and refuse UTF-8 text.
bool is_request_safe(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// One answer as the lookup reads it.
struct Answer {
  long status = 0;
  std::string location;             // empty unless printable ASCII (or tabs)
  // An empty body and no body differ: on the profile page a missing one ends the lookup with an
  // error, while on the ID page it is judged as empty text.
  std::optional<std::string> body;  // nothing when reading it failed
  std::string body_failure;
};

// A missing header and one with a byte outside the accepted range both give an empty string. An
// empty location yields no handle and is classified as "failed".
std::string location_of(const http::Response& answer) {
  const auto value = answer.header("Location");
  if (!value) return {};
  for (unsigned char c : *value)
    if ((c < 32 || c > 126) && c != '\t') return {};
  return std::string(*value);
}

// Sends one GET and sorts failures into two kinds. If only the body could not be read, the status
// and Location are already known, so an Answer still comes back and a 429 or a redirect can be
// acted on. A failure before that point has nothing to judge and returns an error.
std::expected<Answer, std::string> fetch(http::Client& client, const StoredInstagramSession& session,
                                         const std::string& url, bool same_site) {
  auto request = build_instagram_page_request(session, url, same_site);
  if (!request) return std::unexpected(request.error());
  auto sent = client.send(*request);
  if (sent) return Answer{sent->status, location_of(*sent), text::utf8_lossy(sent->body), {}};
  if (!sent.error().reading_body) return std::unexpected(fmt::format(kRequestFailed, sent.error().message));
  const auto& answer = sent.error().answer;
  return Answer{answer.status, location_of(answer), std::nullopt, sent.error().message};
}

// Covers the whole 3xx range, so even a 304 without a Location is handled as a redirect and ends
// as "failed".
bool is_redirect(long status) { return status >= 300 && status <= 399; }

// Writes the diagnostics line and, for every outcome but a found profile, the
// error record; the reply holds addresses only, never a header or cookie.
std::string finish_instagram_lookup(std::string_view profile_id, const std::string& id_url,
                                    const std::string& looked_up_at, const Outcome& outcome, long status,
                                    const std::string& location, const json& extra) {
  (void)shell::append_log_line(
      shell::kDiagnosticsLog,
      json_text(json{{"outcome", outcome.name}, {"phase", "instagramLookup"}, {"status", status}}));
  // Compares addresses, not names, which is why callers must hand in the constants themselves.
  if (&outcome != &kFound)
    shell::append_error_record("instagram-lookup", outcome.name, fmt::format("HTTP {}: {}", status, outcome.message));
  json reply{{"ok", &outcome == &kFound},
             {"outcome", outcome.name},
             {"message", outcome.message},
             {"status", status},
             {"profileId", profile_id},
             {"requestedUrl", id_url},
             {"location", location},
             {"lookedUpAt", looked_up_at},
             {"requestSummary", json{{"method", "GET"}, {"url", id_url}}},
             {"json", nullptr},
             {"body", nullptr}};
  // Keys in extra replace those set above: after a profile page was read, its requestSummary with
  // the list of pages takes the place of the short one, and for a found profile "json" is no
  // longer null.
  for (const auto& [key, value] : extra.items()) reply[key] = value;
  return json_text(reply);
}

}  // namespace

// A system clock set before 1970 would give a negative count; it is raised to 0.
std::int64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

// Falls back to UTC when no local zone is found. With UTC, 47220 seconds is 13 hours and 7 minutes
// into the day, hour % 12 is 1, and the text is "1:07 PM".
std::string local_clock_text(std::int64_t unix_seconds) {
  const date::sys_seconds when{std::chrono::seconds(unix_seconds)};
  const date::time_zone* zone = time::local_time_zone();
  const auto local = zone ? zone->to_local(when).time_since_epoch() : when.time_since_epoch();
  // floor goes to the earlier day for negative times too, so the time of day never turns negative:
  // -3600 seconds lies in day -1 at 23:00.
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::hh_mm_ss clock{local - day};
  const long hour = clock.hours().count();
  // Hours 0 and 12 both leave remainder 0 and are written as 12.
  const long twelve = hour % 12 == 0 ? 12 : hour % 12;
  // Written by hand: the C library's %p would follow the process locale.
  return fmt::format("{}:{:02} {}", twelve, clock.minutes().count(), hour < 12 ? "AM" : "PM");
}

// The end itself is no longer paused: with an end of 1,000,900, a lookup at 1,000,899 is refused
// and one at 1,000,900 goes ahead. The initial value 0 means no pause, as unix_now never goes
// below it.
std::optional<std::string> instagram_pause_message(std::int64_t now) {
  const std::int64_t until = pause_until.load();
  if (now >= until) return std::nullopt;
  return fmt::format(
      "Instagram is limiting lookups from this account, so Zarvo is not asking it again until {}. Repeated tries while "
      "it is limiting can make the limit last longer.",
      local_clock_text(until));
}

// The new end is stored without comparing it to the old one, so a call with a smaller now can
// shorten a running pause.
void start_instagram_pause(std::int64_t now) { pause_until.exchange(now + kPauseSeconds); }

void clear_instagram_pause() { pause_until.store(0); }

// Names and values are trimmed before the test for emptiness, so a cookie whose value is only
// whitespace is dropped. The separator is added after that test, and a skipped cookie therefore
// leaves no stray "; ".
std::string instagram_cookie_header(const StoredInstagramSession& session) {
  std::string header;
  for (const auto& cookie : session.cookies) {
    const std::string_view name = text::trim_unicode_whitespace(cookie.name);
    const std::string_view value = text::trim_unicode_whitespace(cookie.value);
    if (name.empty() || value.empty()) continue;
    if (!header.empty()) header += "; ";
    header += fmt::format("{}={}", name, value);
  }
  return header;
}

std::expected<http::Request, std::string> build_instagram_page_request(const StoredInstagramSession& session,
                                                                       std::string url, bool same_site) {
  // libcurl sends a header's bytes as they are, so a line break in a stored
  // value would start a header of its own: such a session is refused here.
  if (!is_request_safe(session.user_agent))
    return std::unexpected(fmt::format(kRequestFailed, "the stored user agent holds a control character"));
  // The check runs on the joined header, so it covers cookie names as well as values. The error
  // says which part was refused but leaves its text out, since that text is a secret of the
  // session.
  std::string cookies = instagram_cookie_header(session);
  if (!is_request_safe(cookies))
    return std::unexpected(fmt::format(kRequestFailed, "a stored cookie holds a control character"));
  http::Request request;
  request.url = std::move(url);
  // If the client followed redirects itself, the Location would not reach the checks on host and
  // path, and the lookup could not tell a profile from a sign-in page.
  request.redirects = http::Redirects::none;
  request.headers = {{"user-agent", session.user_agent},
                     {"cookie", std::move(cookies)},
                     {"accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                     {"accept-language", "en-US,en;q=0.9"},
                     {"sec-fetch-dest", "document"},
                     {"sec-fetch-mode", "navigate"},
                     {"sec-fetch-site", same_site ? "same-origin" : "none"},
                     {"upgrade-insecure-requests", "1"}};
  return request;
}

// Resolves the location to a full address, checks scheme and host, then wants exactly one
// non-empty path piece that looks like a handle. "/JaneD" becomes the site address plus "/JaneD"
// and gives "JaneD"; "/a/b" has two pieces and gives nothing.
std::optional<std::string> profile_handle_from_location(std::string_view location) {
  auto url = url::parse(location);
  if (!url) {
    // What does not parse as a full address is taken as relative: "//host/x" gets the scheme, "/x"
    // the site in front. A bare "x" is joined to the site's root, not to the path of the request
    // that was answered.
    const std::string site = instagram_site_url();
    std::string resolved;
    if (location.starts_with("//"))
      resolved = "https:" + std::string(location);
    else if (location.starts_with('/'))
      resolved = site + std::string(location);
    else
      resolved = site + "/" + std::string(location);
    url = url::parse(resolved);
  }
  if (!url || url->scheme != "https" || !url->host) return std::nullopt;
  const std::string host = text::ascii_lower(*url->host);
  const std::string domain = text::ascii_lower(instagram_site_domain());
  // The dot before the domain matters: "notsite.test" ends with "site.test" but is a different
  // host, while "m.site.test" is accepted.
  if (host != domain && !host.ends_with("." + domain)) return std::nullopt;
  // The path alone: the parser keeps query and fragment apart.
  std::string_view path = url->path;
  std::optional<std::string_view> piece;
  // Empty parts are skipped, so a leading, trailing or doubled slash makes no difference. A second
  // non-empty part ends the search at once.
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      if (piece) return std::nullopt;
      piece = part;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!piece || piece->size() > 30) return std::nullopt;
  for (unsigned char c : *piece)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
      return std::nullopt;
  // Site pages are compared in lower case, so "/Accounts" is refused too, but the handle is
  // returned with the letters as they came.
  const std::string lowered = text::ascii_lower(*piece);
  for (std::string_view page : kSitePages)
    if (lowered == page) return std::nullopt;
  return std::string(*piece);
}

// Searches the whole location, query included, and the first match wins: one with both
// "/challenge" and "/accounts/login" counts as a challenge.
std::string classify_instagram_redirect(std::string_view location) {
  if (location.find("/challenge") != std::string_view::npos) return kChallenge.name;
  if (location.find("/checkpoint") != std::string_view::npos) return kChallenge.name;
  if (location.find("/accounts/login") != std::string_view::npos) return kSignedOut.name;
  return kFailed.name;
}

// Checks run from cheap to costly: the ID's form, the pause, the stored session, then the network.
// A malformed ID thus gets its own message even during a pause, and a pause is reported even when
// nobody is signed in.
std::expected<std::string, std::string> lookup_instagram_page(std::string_view profile_id, const UnixClock& clock) {
  // Digits only, since the ID goes into the address as it stands. No number is parsed, so leading
  // zeros stay and length cannot overflow.
  if (profile_id.empty() || profile_id.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(std::string(kNotANumber));
  if (auto pause = instagram_pause_message(clock())) return std::unexpected(std::move(*pause));
  auto reading = read_instagram_session();
  if (!reading) return std::unexpected(reading.error());
  // Two levels: an error means the session could not be read, an empty optional that none is
  // stored.
  if (!*reading) return std::unexpected(std::string(kNotSignedIn));
  // Refers into reading, which has to stay alive until the last request is built.
  const StoredInstagramSession& session = **reading;

  http::ClientOptions options;
  options.answer = kTimeLimit;
  options.body = kTimeLimit;
  options.ca_file = http::test_trust_file();
  auto client = http::Client::create(std::move(options));
  if (!client) return std::unexpected(fmt::format("Failed to start the Instagram lookup: {}", client.error()));

  const std::string site = instagram_site_url();
  const std::string id_url = fmt::format("{}/uid/{}/", site, profile_id);
  // Taken once before the first request, so the reply tells when the lookup began, not when it
  // ended.
  const std::string looked_up_at = time::rfc3339_utc(std::chrono::system_clock::now());
  auto finish = [&](const Outcome& outcome, long status, const std::string& location,
                    const json& extra = json::object()) {
    return finish_instagram_lookup(profile_id, id_url, looked_up_at, outcome, status, location, extra);
  };

  auto first = fetch(*client, session, id_url, false);
  if (!first) return std::unexpected(first.error());
  std::optional<std::string> handle;
  // The clock is asked again, so the 15 minutes count from the limiting answer and not from the
  // start of the lookup.
  if (first->status == 429) {
    start_instagram_pause(clock());
    return finish(kRateLimited, 429, first->location);
  }
  if (is_redirect(first->status)) {
    handle = profile_handle_from_location(first->location);
    if (!handle)
      return finish(outcome_named(classify_instagram_redirect(first->location)), first->status, first->location);
  } else if (first->status == 200) {
    // A 200 here means there was no redirect to a profile; only the page can tell an unknown ID
    // from a lost sign-in.
    const bool viewer = page_shows_signed_in_viewer(first->body.value_or(""));
    return finish(viewer ? kNotFound : kSignedOut, 200, first->location);
  } else {
    return finish(kFailed, first->status, first->location);
  }

  const std::string profile_url = fmt::format("{}/{}/", site, *handle);
  auto second = fetch(*client, session, profile_url, true);
  if (!second) return std::unexpected(second.error());
  if (second->status == 429) {
    start_instagram_pause(clock());
    return finish(kRateLimited, 429, second->location);
  }
  // A second redirect is classified but not followed, even if it names another profile. This keeps
  // a lookup to two requests.
  if (is_redirect(second->status))
    return finish(outcome_named(classify_instagram_redirect(second->location)), second->status, second->location);
  // Tested after the 429 and redirect branches, which do not need a body.
  if (!second->body)
    return std::unexpected(fmt::format("Failed reading Instagram's profile page: {}", second->body_failure));
  const std::string& page = *second->body;
  // The hash is taken over the text after utf8_lossy, so it can differ from a hash of the received
  // bytes when the page holds invalid UTF-8.
  json extra{
      {"responseSha256", crypto::hex_text(crypto::sha256(page))},
      {"profileUrl", profile_url},
      {"requestSummary", json{{"method", "GET"}, {"url", id_url}, {"pages", json::array({id_url, profile_url})}}}};
  if (second->status != 200) return finish(kFailed, second->status, second->location, extra);
  // From here on the reply carries the first answer's location, the redirect that led to the
  // profile, while the status is that of the profile page.
  if (!page_mentions_profile_id(page, profile_id)) return finish(kUnverified, 200, first->location, extra);
  extra["json"] = instagram_profile_json(profile_id, read_instagram_profile_page(page, *handle));
  return finish(kFound, 200, first->location, extra);
}

}  // namespace zarvo::providers
