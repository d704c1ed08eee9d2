#pragma once
// A small HTTP client over libcurl: GET and POST, redirects followed up to 10
// hops over http and https only (never from https down to plain http), or
// hop by hop as the caller decides, TLS certificates and host names verified,
// and the proxy variables (http_proxy, https_proxy, all_proxy, no_proxy)
// honoured as libcurl reads them. An address's "#" part never leaves the
// program: it is cut off before libcurl sees the address.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::http {

using Milliseconds = std::chrono::milliseconds;
using Fields = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  std::string user_agent{};
  // Zero means no limit. `total` covers a whole request, redirects included;
  // `answer` the wait until the final status and headers have arrived;
  // `body` the reading of the body after them; `stall` each wait for more of
  // the body, however long the body takes as a whole. libcurl lets the client
  // look at the last three about once a second, so each may run over by that
  // much.
  Milliseconds total{0};
  Milliseconds answer{0};
  Milliseconds body{0};
  Milliseconds stall{0};
  // The wait for a connection to be made, each hop anew.
  Milliseconds connect{0};
  // Plain http refused altogether, redirects included.
  bool https_only = false;
  // A PEM file of the certificates trusted in place of the system's (the
  // checks stay on), for a test's stand-in service; empty for the system's.
  std::string ca_file{};
};

// The certificates a test names in ZARVO_TEST_CA_FILE, read only when
// ZARVO_TEST_DATA_ROOT is set too, so that an installed program always checks
// against the system's; empty otherwise.
std::string test_trust_file();

// The redirects a request follows besides the rule that holds for all: none
// from https to plain http.
enum class Redirects {
  any_host,
  // Only to the host of the address asked for, so that a server cannot hand
  // the request on to another one.
  same_host,
  // None: a redirect is the answer, for callers that decide on it themselves.
  none,
};

// The caller's decision on one redirect: `to` is the absolute address it
// leads to (without a "#" part), `visited` every address the request has
// been sent to so far, the first included. Nothing follows it; a text
// refuses it, and the request fails with that text (Failure::
// redirect_refused) before anything is sent to `to`.
using RedirectDecision =
    std::function<std::optional<std::string>(const std::string& to, const std::vector<std::string>& visited)>;

struct Request {
  std::string method = "GET";  // "GET", or "POST" to send `body`
  std::string url{};
  Redirects redirects = Redirects::any_host;
  // When set, libcurl follows no redirect by itself: each one that `redirects`
  // allows is put to this decision, and a followed one is a fresh request to
  // the new address (the body of the redirect is never read).
  RedirectDecision follow{};
  Fields headers{};  // sent in this order, after the user agent
  std::optional<std::string> body{};
  // When set, an answer whose status lies outside 200 to 299 ends the
  // transfer at its headers: its body is never read.
  bool body_only_on_success = false;
  // When set, every answer ends the transfer at its headers (a probe that
  // wants the status and the final address only).
  bool skip_body = false;
  // When set, the most body bytes taken: an answer that declares a longer
  // body ends at its headers, before any of the body is read, and a body
  // that goes on past it ends as soon as more has arrived (FailureKind::
  // too_large either way).
  std::optional<std::uint64_t> max_body_bytes{};
  // When set, each piece of the body goes here as it arrives rather than into
  // Response::body; false ends the transfer (FailureKind::refused_by_sink).
  std::function<bool(std::string_view)> body_sink{};
  // When set, called once the final answer's status and headers have arrived
  // and its body is about to be read, with the declared Content-Length (if
  // any) and the answer's header lines; false ends the transfer there
  // (FailureKind::refused_by_sink).
  std::function<bool(long status, std::optional<std::uint64_t> declared_length, const Fields& headers)> on_body_start{};
};

struct Response {
  long status = 0;
  std::string body;  // empty when it was not read, or went to the sink
  // The final answer's Content-Type as sent; nothing when it had none.
  std::optional<std::string> content_type;
  // The address the final answer came from, after any redirects, without a
  // "#" part.
  std::string final_url;
  // The final answer's header lines, names and values as sent (values
  // trimmed), in order.
  Fields headers;

  // The first header of that name, in any case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class FailureKind { could_not_connect, timed_out, in_transit, too_large, refused_by_sink, other };

struct Failure {
  FailureKind kind = FailureKind::other;
  // The failure came while the body was being read, after the status.
  bool reading_body = false;
  // When reading_body: the answer's status and headers, without a body.
  Response answer{};
  // A redirect was refused, by the rules of `Request::redirects` or by the
  // caller's decision (the kind is then `other`).
  bool redirect_refused = false;
  std::string message;  // libcurl's description
  // too_large: the declared length, or the bytes received when the body
  // itself ran past the limit.
  std::uint64_t body_bytes = 0;
};

class Client {
 public:
  // The error is the cause's description.
  static std::expected<Client, std::string> create(ClientOptions options);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // One request; one client may send several in turn (never at once).
  std::expected<Response, Failure> send(const Request& request);

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::expected<Response, Failure> perform(const Request& request, const std::string& url);
  std::unique_ptr<State> state_;
};

// Why a redirect from the address `from` to `location` (a Location header's
// value, absolute or relative to `from`) is not followed under `rule`;
// nothing when it may be. A refused redirect ends the request as a failure
// of kind `other` before any body is read.
std::optional<std::string> refused_redirect(std::string_view from, std::string_view location, Redirects rule);

// `base` followed by `path` and the query of `params` form-urlencoded (see
// below), checked by libcurl's URL parser; the error is the parser's text.
std::expected<std::string, std::string> build_url(std::string_view base, std::string_view path, const Fields& params);

// application/x-www-form-urlencoded as HTML forms write it: letters, digits
// and "*-._" kept, a space as "+", every other byte as %XX; pairs joined
// with "&".
std::string form_urlencode(const Fields& params);

}  // namespace zarvo::http
