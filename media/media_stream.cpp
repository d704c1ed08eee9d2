#include "media/media_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "media/byte_range.hpp"
#include "media/media_types.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::media {

namespace {
// An open range of audio or video is answered in pieces of this size, so a
// player that only wants to start does not make the server send the rest.
constexpr std::uint64_t kOpenRangeCap = 1024 * 1024;

using Fields = std::vector<std::pair<std::string, std::string>>;

void write_media_stream_log(const std::string& line) { (void)shell::append_log_line(shell::kMediaStreamLog, line); }

HttpAnswer answer(unsigned status, Fields fields) {
  HttpAnswer out;
  out.status = status;
  out.fields = std::move(fields);
  return out;
}

// No fields of the server's own; the length only frames the connection.
HttpAnswer bodiless(unsigned status) { return answer(status, {{"Content-Length", "0"}}); }

// The value as the log shows it: between double quotes, with quotes,
// backslashes and control characters escaped.
std::string log_quoted(std::string_view value) {
  std::string storage;
  value = text::utf8_lossy_view(value, storage);
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

std::string range_text(const std::optional<std::string>& range) {
  return range ? "Some(" + log_quoted(*range) + ")" : "None";
}

// The first field of that name, in any letter case.
std::optional<std::string> field_of(const HttpRequestHead& request, std::string_view wanted) {
  for (const auto& [name, value] : request.fields)
    if (text::ascii_equal_ignoring_case(name, wanted)) return value;
  return std::nullopt;
}

// The request's Origin when it is the program's page, for the
// access-control fields; nothing for any other origin or none.
std::optional<std::string> page_origin_of(const MediaStreamRegistry& registry, const HttpRequestHead& request) {
  auto origin = field_of(request, "Origin");
  if (origin && registry.is_page_origin(*origin)) return origin;
  return std::nullopt;
}
}  // namespace

MediaStreamRegistry::MediaStreamRegistry() : secret_(crypto::random_hex(16)) {}

std::expected<void, std::string> MediaStreamRegistry::ensure_server() {
  // Held while starting, so that two first registrations start one server.
  const std::lock_guard lock(port_lock_);
  if (port_) return {};
  LoopbackServerOptions options;
  options.thread_name = "media-stream";
  // A listener that failed for good gives its port up, so the next
  // registration starts a new server.
  options.on_stopped = [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      const std::lock_guard stopped(self->port_lock_);
      self->port_.reset();
    }
  };
  auto started = start_loopback_server(
      [self = shared_from_this()](const HttpRequestHead& request) { return serve_media_request(*self, request); },
      std::move(options));
  if (!started) {
    switch (started.error().stage) {
      case LoopbackStartStage::bind:
        return std::unexpected(fmt::format("Failed to bind media stream server: {}", started.error().text));
      case LoopbackStartStage::address:
        return std::unexpected(fmt::format("Failed to inspect media stream server address: {}", started.error().text));
      case LoopbackStartStage::start:
        return std::unexpected(fmt::format("Failed to start media stream server: {}", started.error().text));
    }
  }
  port_ = *started;
  return {};
}

std::optional<std::uint16_t> MediaStreamRegistry::port() const {
  const std::lock_guard lock(port_lock_);
  return port_;
}

void MediaStreamRegistry::insert(std::string id, std::string path) {
  const std::lock_guard lock(entries_lock_);
  entries_.insert_or_assign(std::move(id), std::move(path));
}

std::optional<std::string> MediaStreamRegistry::path_of(std::string_view id) const {
  const std::lock_guard lock(entries_lock_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::string MediaStreamRegistry::stream_id(std::string_view path, const struct stat* metadata) const {
  return media_stream_id(secret_, path, metadata);
}

void MediaStreamRegistry::set_page_origins(std::vector<std::string> origins) {
  const std::lock_guard lock(origins_lock_);
  origins_ = std::move(origins);
}

bool MediaStreamRegistry::is_page_origin(std::string_view origin) const {
  const std::lock_guard lock(origins_lock_);
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

const std::shared_ptr<MediaStreamRegistry>& media_stream_registry() {
  static const auto registry = std::make_shared<MediaStreamRegistry>();
  return registry;
}

std::string media_stream_id(std::string_view secret, std::string_view path, const struct stat* metadata) {
  std::string key = std::string(secret) + text::utf8_lossy(path);
  if (metadata) {
    key += std::to_string(static_cast<std::uint64_t>(metadata->st_size));
    if (metadata->st_mtim.tv_sec >= 0) key += std::to_string(metadata->st_mtim.tv_sec);
  }
  const crypto::Sha256Digest digest = crypto::sha256(key);
  return crypto::hex_text(std::span(digest).first(16));
}

std::expected<std::string, std::string> register_media_stream(MediaStreamRegistry& registry, std::string_view path,
                                                              const shell::PathResolver& resolve) {
  if (auto started = registry.ensure_server(); !started) return std::unexpected(started.error());
  const std::string resolved = resolve(path);
  struct stat st{};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("Media file not found: {}", resolved));
  const std::string id = registry.stream_id(resolved, &st);
  registry.insert(id, resolved);
  const auto port = registry.port();
  if (!port) return std::unexpected(std::string("Media stream server is not running."));
  const std::string_view last = text::final_path_component(resolved);
  const std::string_view name = !last.empty() && text::is_valid_utf8(last) ? last : "media";
  std::string url = fmt::format("http://127.0.0.1:{}/media/{}/{}", *port, id, name);
  write_media_stream_log(fmt::format("register size={} url={} file={}", static_cast<std::uint64_t>(st.st_size), url,
                                     text::utf8_lossy(resolved)));
  return url;
}

std::expected<std::string, std::string> register_media_stream(std::string_view path,
                                                              const shell::PathResolver& resolve) {
  return register_media_stream(*media_stream_registry(), path, resolve);
}

HttpAnswer serve_media_request(const MediaStreamRegistry& registry, const HttpRequestHead& request) {
  const auto origin = page_origin_of(registry, request);
  if (request.method == "OPTIONS") {
    if (!origin) return answer(204, {{"Vary", "Origin"}});
    return answer(204, {{"Access-Control-Allow-Origin", *origin},
                        {"Vary", "Origin"},
                        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                        {"Access-Control-Allow-Headers", "Range"}});
  }
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return bodiless(405);

  constexpr std::string_view kPrefix = "/media/";
  const std::string_view target = std::string_view(request.target).substr(0, request.target.find('?'));
  if (!target.starts_with(kPrefix)) return bodiless(404);
  const std::string_view rest = target.substr(kPrefix.size());
  const std::string_view id = rest.substr(0, rest.find('/'));
  if (id.empty()) return bodiless(404);
  const auto path = registry.path_of(id);
  if (!path) return bodiless(404);
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return bodiless(404);
  const auto total = static_cast<std::uint64_t>(st.st_size);
  const std::string extension = media_path_extension(*path);
  const std::string_view type = media_mime_type(extension);
  const std::string method = head ? "Head" : "Get";
  const std::string file = text::utf8_lossy(*path);

  const std::optional<std::string> range = field_of(request, "Range");
  unsigned status = 200;
  std::uint64_t start = 0;
  std::uint64_t end = total == 0 ? 0 : total - 1;
  if (range) {
    const auto wanted = parse_byte_range(*range, total);
    if (!wanted) {
      write_media_stream_log(fmt::format("416 method={} url={} range={} total={} file={}", method,
                                         text::utf8_lossy(request.target), range_text(range), total, file));
      Fields fields{{"Content-Range", fmt::format("bytes */{}", total)}, {"Accept-Ranges", "bytes"}};
      if (origin) fields.emplace_back("Access-Control-Allow-Origin", *origin);
      fields.emplace_back("Vary", "Origin");
      fields.emplace_back("Content-Length", "0");
      return answer(416, std::move(fields));
    }
    status = 206;
    start = wanted->start;
    end = wanted->end;
    if ((type.starts_with("video/") || type.starts_with("audio/")) && is_open_byte_range(*range))
      end = std::min(end, start + (kOpenRangeCap - 1));
  }
  const std::uint64_t length = total == 0 ? 0 : end - start + 1;

  Fields fields{{"Content-Type", std::string(type)}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}};
  if (origin) {
    fields.emplace_back("Access-Control-Allow-Origin", *origin);
    fields.emplace_back("Access-Control-Allow-Headers", "Range");
    fields.emplace_back("Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
  }
  fields.emplace_back("Vary", "Origin");
  if (status == 206) fields.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", start, end, total));
  fields.emplace_back("Content-Length", std::to_string(length));

  // The offline map reads its tile archive in many small ranges.
  if (!text::ascii_equal_ignoring_case(extension, "pmtiles"))
    write_media_stream_log(
        fmt::format("serve status={} method={} range={} start={} end={} length={} total={} type={} file={}", status,
                    method, range_text(range), start, end, length, total, type, file));
  if (head) return answer(status, std::move(fields));

  auto opened = desktop::open_regular_file(*path);
  if (!opened) return bodiless(404);
  process::UniqueFd fd(*opened);
  if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) return bodiless(500);
  HttpAnswer out = answer(status, std::move(fields));
  if (length > 0) {
    out.body = std::move(fd);
    out.body_length = length;
  }
  return out;
}

}  // namespace zarvo::media
