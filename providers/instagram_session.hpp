#pragma once
// The one kept Instagram web session of this installation:
// "instagram-session.json" in the data folder, written by the sign-in watcher
// and read by the profile lookup. Its cookie values are sign-in credentials:
// they live in this file and in the lookup's requests, nowhere else.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::providers {

inline constexpr std::string_view kInstagramSessionFile = "instagram-session.json";

struct StoredInstagramCookie {
  std::string name;
  std::string value;
  bool operator==(const StoredInstagramCookie&) const = default;
};

struct StoredInstagramSession {
  std::string captured_at;  // RFC 3339 in UTC, "+00:00"
  std::string user_agent;   // the sign-in view's, sent again by the lookup
  std::vector<StoredInstagramCookie> cookies;
  bool operator==(const StoredInstagramSession&) const = default;
};

// Nothing when no session is kept; the error is the user-facing sentence.
using InstagramSessionReading = std::expected<std::optional<StoredInstagramSession>, std::string>;

// The file's text read strictly: one object with all three keys (and both
// keys in every cookie), each key once per object, keys of other names
// ignored, only JSON white space after it. The error names the key, line and
// column of the fault.
std::expected<StoredInstagramSession, std::string> parse_instagram_session(std::string_view text);
// Compact, keys in the order captured_at, user_agent, cookies.
std::expected<std::string, std::string> encode_instagram_session(const StoredInstagramSession& session);

InstagramSessionReading read_instagram_session();
// Replaces the file whole through "instagram-session.json.partial"; both are
// readable by the user only.
std::expected<void, std::string> write_instagram_session(const StoredInstagramSession& session);

// The reply of `instagram_session_status`: {"signedIn","capturedAt","accountId"}
// in that order, as JSON text.
std::expected<std::string, std::string> instagram_session_status();

}  // namespace zarvo::providers
