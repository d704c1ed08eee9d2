#pragma once
// Which Instagram profile a numeric user ID belongs to, asked of the site as
// the investigator who signed in through the sign-in window: the ID address,
// its redirect followed by hand to the profile page, the page checked to name
// the ID and read. Seven outcomes; a 429 pauses every lookup for 15 minutes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "providers/instagram_session.hpp"

namespace zarvo::providers {

// Unix seconds now; tests step it over the pause.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

// The whole lookup of an ID the caller has trimmed: the reply as compact
// JSON text with its keys in ascending byte order, or the refusal's text.
std::expected<std::string, std::string> lookup_instagram_page(std::string_view profile_id,
                                                              const UnixClock& clock = unix_now);

// The refusal while a pause runs at `now`, naming its end in local time.
std::optional<std::string> instagram_pause_message(std::int64_t now);
// Pauses every lookup until 900 seconds after `now`, replacing any pause.
void start_instagram_pause(std::int64_t now);
// Ends the pause, as a restart of the program does.
void clear_instagram_pause();

// "3:07 PM": the hour on the 12-hour clock, in the local time zone.
std::string local_clock_text(std::int64_t unix_seconds);

// The Cookie header: trimmed "name=value" pairs of the cookies with both
// parts, joined with "; ".
std::string instagram_cookie_header(const StoredInstagramSession& session);
// The GET with its eight headers in order; an error (naming no value) when a
// stored value holds a control character that would change the request.
std::expected<http::Request, std::string> build_instagram_page_request(const StoredInstagramSession& session,
                                                                       std::string url, bool same_site);

// The handle a redirect names when it goes to a one-piece profile path on
// the site's domain over https.
std::optional<std::string> profile_handle_from_location(std::string_view location);
// "signedOut", "challenge" or "failed" for a redirect that names no handle.
std::string classify_instagram_redirect(std::string_view location);

}  // namespace zarvo::providers
