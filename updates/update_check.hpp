#pragma once
// Asking the release server whether a newer Zarvo exists: one GET of the
// update manifest ("/latest.json"), answered as an UpdateCheckResult that
// carries its failure inside, never as a command failure.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::updates {

struct UpdateCheckResult {
  bool ok = false;
  std::string current_version;
  std::string latest_version;
  bool update_available = false;
  std::string download_url;
  std::string notes;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::string published_at;
  std::string error;
};

// The reply's JSON, its members in their fixed order.
shell::WrittenJson written_update_check(const UpdateCheckResult& result);

UpdateCheckResult failed_update_check(std::string_view running_version, std::string error);

// How the body of an answer is read: whole, as one wait, or piece by piece,
// each piece a wait of its own however long the whole body takes.
enum class BodyReading { whole, pieces };

// The client of the check and the download: the "Zarvo/{version} update
// check" user agent, and `limit` on each wait. The error is the cause.
std::expected<http::Client, std::string> update_http_client(std::chrono::seconds limit, BodyReading reading);

// The manifest's address: ZARVO_UPDATE_MANIFEST_URL when set (an https
// address, or an http one on 127.0.0.1 or ::1, for tests and mirrors), else
// the address this build was configured with. The error is the cause.
std::expected<std::string, std::string> update_manifest_url();

// The whole check; every failure is inside the result.
UpdateCheckResult check_for_update(std::string_view running_version);

// The installer's address for a manifest's `stable_url` and `version`.
std::string installer_download_url(std::string_view stable_url, std::string_view version);

}  // namespace zarvo::updates
