/*
 * Finds the update manifest's address, fetches it with one client call and turns the JSON into an
 * UpdateCheckResult. The address comes from the environment or from the build, and passes the same
 * validation either way, with loopback http allowed only for the environment. Failures at each
 * step become a result with ok false and a sentence in its error, so callers have a single type to
 * handle. The HTTP client setup is shared with the installer download, which picks another way of
 * limiting the body.
 */
#include "updates/update_check.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/url/url.hpp"
#include "shell/folders/app_info.hpp"
#include "updates/update_manifest_url.hpp"
#include "updates/version_id.hpp"

namespace zarvo::updates {

namespace {

// Applied to the wait for the answer and again to the reading of the body, so a check can last
// longer than this in total.
constexpr std::chrono::seconds kCheckLimit{10};
constexpr std::string_view kManifestName = "/latest.json";
constexpr const char* kManifestVariable = "ZARVO_UPDATE_MANIFEST_URL";

// An address the manifest may be fetched from; plain http only where the
// caller allows it, and then only to this machine.
bool manifest_address_ok(std::string_view text, bool loopback_http) {
  auto parsed = url::parse(text);
  if (!parsed || !parsed->host || !parsed->username.empty() || !parsed->password.empty()) return false;
  // Only the end of the path is fixed, so a mirror may put folders before it: "/zarvo/latest.json"
  // passes and "/latest.json.txt" does not.
  if (!parsed->path.ends_with(kManifestName) || parsed->query || parsed->fragment) return false;
  if (parsed->scheme == "https") return true;
  // The host is compared as written, with no name lookup, so "localhost" is refused; an IPv6 host
  // keeps its brackets.
  return loopback_http && parsed->scheme == "http" && (*parsed->host == "127.0.0.1" || *parsed->host == "[::1]");
}

// Gives a shared null value when the member is missing or no object, so lookups can be chained
// without a test between them. The reference points into the document passed in and must not
// outlive it.
const json& object_member(const json& object, const char* key) {
  static const json nothing;
  if (!object.is_object()) return nothing;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : nothing;
}

// Only a whole number written as such: 1.5e9, -1 and "10" are no size.
std::uint64_t size_member(const json& object) {
  if (!object.is_object()) return 0;
  auto it = object.find("size");
  if (it == object.end() || !it->is_number_integer()) return 0;
  // Unsigned values are taken first, so one above the signed 64-bit maximum is not forced through
  // the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::string check_failure_text(const http::Failure& failure) {
  return failure.reading_body ? fmt::format("Could not read the update manifest: {}", failure.message)
                              : fmt::format("Could not reach the update server: {}", failure.message);
}

}  // namespace

// ordered_json writes members in the order they are inserted, so moving a line here changes the
// text of the reply.
shell::WrittenJson written_update_check(const UpdateCheckResult& r) {
  ordered_json out;
  out["ok"] = r.ok;
  out["currentVersion"] = r.current_version;
  out["latestVersion"] = r.latest_version;
  out["updateAvailable"] = r.update_available;
  out["downloadUrl"] = r.download_url;
  out["notes"] = r.notes;
  out["sizeBytes"] = r.size_bytes;
  out["sha256"] = r.sha256;
  out["publishedAt"] = r.published_at;
  out["error"] = r.error;
  return shell::written_json(out);
}

UpdateCheckResult failed_update_check(std::string_view running_version, std::string error) {
  UpdateCheckResult result;
  result.current_version = std::string(running_version);
  result.error = std::move(error);
  return result;
}

// The same limit means different things: with whole it bounds the entire body, with pieces only
// the gap between pieces, so a large installer may take far longer than the limit while data keeps
// coming.
std::expected<http::Client, std::string> update_http_client(std::chrono::seconds limit, BodyReading reading) {
  http::ClientOptions options;
  options.user_agent = fmt::format("Zarvo/{} update check", shell::kAppVersion);
  options.answer = limit;
  if (reading == BodyReading::whole)
    options.body = limit;
  else
    options.stall = limit;
  return http::Client::create(std::move(options));
}

std::expected<std::string, std::string> update_manifest_url() {
  // An empty variable counts as unset. One that is set but refused ends in an error and does not
  // fall back to the built-in address, so a mistyped mirror is noticed.
  if (const char* value = std::getenv(kManifestVariable); value && *value) {
    if (manifest_address_ok(value, /*loopback_http=*/true)) return std::string(value);
    return std::unexpected(
        fmt::format("{} must be an https address, or an http one on 127.0.0.1 or ::1, whose path ends in {} ({})",
                    kManifestVariable, kManifestName, value));
  }
  const std::string_view built = kBuiltUpdateManifestUrl;
  if (built.empty()) return std::unexpected(std::string("this build of Zarvo names no update server"));
  if (!manifest_address_ok(built, /*loopback_http=*/false))
    return std::unexpected(fmt::format("this build's update manifest address is not an https address ending in {} ({})",
                                       kManifestName, built));
  return std::string(built);
}

std::string installer_download_url(std::string_view stable_url, std::string_view version) {
  // An address that already has a query is returned unchanged, as a second "?" would not start a
  // new one. Otherwise ".../z.deb" with version 0.2.1 becomes ".../z.deb?v=0.2.1".
  if (stable_url.find('?') != std::string_view::npos) return std::string(stable_url);
  return fmt::format("{}?v={}", stable_url, url::percent_encode(version));
}

UpdateCheckResult check_for_update(std::string_view running_version) {
  auto fail = [&](std::string text) { return failed_update_check(running_version, std::move(text)); };
  auto address = update_manifest_url();
  if (!address) return fail(fmt::format("Could not prepare the update request: {}", address.error()));
  auto client = update_http_client(kCheckLimit, BodyReading::whole);
  if (!client) return fail(fmt::format("Could not prepare the update request: {}", client.error()));

  // The manifest carries the installer's checksum: only the host named may answer it.
  auto answer = client->send({.url = *address, .redirects = http::Redirects::same_host, .body_only_on_success = true});
  if (!answer) return fail(check_failure_text(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return fail(fmt::format("Update server returned HTTP {}", answer->status));

  auto manifest = read_json(answer->body);
  if (!manifest) return fail(fmt::format("Could not parse the update manifest: {}", manifest.error()));
  const auto version = manifest->is_object() ? json_string_member(*manifest, "version") : std::nullopt;
  // The version is the one member the manifest must have; one that carries nothing else still
  // gives an ok result.
  if (!version || version->empty()) return fail("The update manifest has no version in it.");

  const json& release = object_member(*manifest, "zarvo");
  const std::string stable_url = json_string_field(release, "stable_url");
  UpdateCheckResult result;
  result.ok = true;
  result.current_version = std::string(running_version);
  result.latest_version = std::string(*version);
  result.update_available = is_newer_version(*version, running_version);
  // The platform entry supplies the download address only when the release has no stable_url, and
  // that address is used without a version added.
  const json& platform = object_member(object_member(*manifest, "platforms"), "linux-x86_64");
  result.download_url =
      stable_url.empty() ? json_string_field(platform, "url") : installer_download_url(stable_url, *version);
  result.notes = json_string_field(*manifest, "notes");
  result.size_bytes = size_member(release);
  result.sha256 = json_string_field(release, "sha256");
  result.published_at = json_string_field(*manifest, "pub_date");
  return result;
}

}  // namespace zarvo::updates
