#pragma once
// Everything the Apple download says over HTTP: the client options of a run,
// the rule that Apple's links and every redirect stay on Apple's download
// domain, the texts that explain a failed request, and the download of one
// file link into a ".part" file that resumes after a break.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/url/url.hpp"
#include "providers/apple_warrant_download/helpers.hpp"

namespace zarvo::providers {

inline constexpr std::string_view kAppleUserAgent = "Zarvo/0.2.1-beta.51 Apple warrant download";

// The domain Apple's links lie on, in lower case; ZARVO_APPLE_DOWNLOAD_DOMAIN
// names another (a test's stand-in), read afresh at every call.
std::string apple_download_domain();

// The options every client of a run is made from (a client sends one request
// at a time, so each worker makes its own): https only, 30 s to connect, 90 s
// for each wait for an answer and for each wait for more of a body, never a
// limit on a whole transfer. ZARVO_TEST_CA_FILE names the certificates
// trusted in place of the system's, and is read only when
// ZARVO_TEST_DATA_ROOT is set, so an installed program always checks
// against the system's.
http::ClientOptions apple_client_options();

// A client made from those options; the error is libcurl's reason.
std::expected<http::Client, std::string> apple_http_client(const http::ClientOptions& options = apple_client_options());

// https, a host, and the host equal to apple_download_domain() or under it.
bool is_apple_link(const url::Url& link);

// What the user reads about a link that is_apple_link() refuses.
std::string not_apple_link_text();

// Whether a request follows a redirect to `to` after visiting `visited` (the
// first address included): at most 9 redirects, each to an Apple link.
// Nothing follows; the reason refuses.
std::optional<std::string> apple_redirect_policy(const std::string& to, const std::vector<std::string>& visited);

// A GET of `address` as the download sends it: identity encoding, Apple's
// redirect rule, and "Range: bytes={from}-" when given.
http::Request apple_get(std::string address, std::optional<std::uint64_t> from = std::nullopt);

// What the user reads when the link did not open: the reason for `status`
// (none: no answer at all) and what to check.
std::string link_open_error_text(std::optional<long> status);

// What the user reads for a request that got no answer.
std::string download_error_text(const http::Failure& failure);

// The bytes on disk so far and, when the answer gave its length, the total.
using ResumeProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Downloads `address` (no "#" part) to `target` through "{target}.part",
// resuming from what that file holds; up to four attempts with waits of 2, 4
// and 8 s between them (through `sleep`; tests pass their own). Returns the
// finished file's length, or the last attempt's text. The ".part" file is
// kept on every failure, except that one holding bytes the server did not
// continue from is emptied, since appending to it would corrupt the file.
std::expected<std::uint64_t, std::string> resume_download(http::Client& client, const std::string& address,
                                                          const fs::path& target, const ResumeProgress& progress,
                                                          const Sleeper& sleep = {});

}  // namespace zarvo::providers
