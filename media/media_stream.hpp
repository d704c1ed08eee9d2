#pragma once
// The media streaming server: files registered by the program, served to the
// web view over HTTP on 127.0.0.1 in byte ranges, as
// "http://127.0.0.1:{port}/media/{stream id}/{file name}". Audio, video,
// thumbnails and the offline map's tile archive are read this way. Only
// registered files are served; a URL never names a path of its own.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/loopback_server.hpp"
#include "shell/files/system_opener.hpp"

namespace zarvo::media {

// The registered files, the port of the running server and the origins of
// the program's page, each behind its own lock. No two locks are held
// together, and none while a file is read or an answer sent. Entries are
// added or replaced, never removed.
class MediaStreamRegistry : public std::enable_shared_from_this<MediaStreamRegistry> {
 public:
  // With a secret of 16 random bytes, drawn here for the registry's life.
  MediaStreamRegistry();

  // Starts the server on the first call, at most once even when called from
  // several threads at a time; a started server runs until the process ends.
  std::expected<void, std::string> ensure_server();
  std::optional<std::uint16_t> port() const;

  // The id of a file under this registry's secret (`media_stream_id`).
  std::string stream_id(std::string_view path, const struct stat* metadata) const;
  void insert(std::string id, std::string path);
  std::optional<std::string> path_of(std::string_view id) const;

  // The origins of the page that is running (the window's, or the automation
  // transport's under both its names): only a page of one of them may read a
  // stream's bytes from a script. None until a transport names its own.
  void set_page_origins(std::vector<std::string> origins);
  bool is_page_origin(std::string_view origin) const;

 private:
  const std::string secret_;
  mutable std::mutex port_lock_;
  std::optional<std::uint16_t> port_;
  mutable std::mutex entries_lock_;
  std::map<std::string, std::string, std::less<>> entries_;
  mutable std::mutex origins_lock_;
  std::vector<std::string> origins_;
};

// The process-wide registry, made on first use.
const std::shared_ptr<MediaStreamRegistry>& media_stream_registry();

// 32 lower-case hex digits: the first 16 bytes of SHA-256 over the secret,
// the path text (UTF-8, bad bytes as U+FFFD), the size and the modified time
// in whole Unix seconds (left out before 1970), both in decimal; only the
// secret and the path when `metadata` is null. An unchanged file keeps its
// URL for the life of the secret, and a page that knows the file's path,
// size and time cannot work its URL out without the secret.
std::string media_stream_id(std::string_view secret, std::string_view path, const struct stat* metadata);

// Registers the file that `resolve` finds for `path` (a moved source, or a
// member recovered from its return archive) and answers its media URL; the
// file name in it is not percent-encoded, and is "media" when it is not
// UTF-8. Fails with "Media file not found: {}" for anything but a regular
// file, or with the server's start failure.
std::expected<std::string, std::string> register_media_stream(MediaStreamRegistry& registry, std::string_view path,
                                                              const shell::PathResolver& resolve);
// The same on the process-wide registry.
std::expected<std::string, std::string> register_media_stream(std::string_view path,
                                                              const shell::PathResolver& resolve);

// One request to the server: OPTIONS 204 for any target, GET and HEAD of a
// registered stream 200 or 206 (an open range of audio or video cut to
// 1 MiB), 416 for a Range the server does not take, 404 for anything not
// registered or a file that is gone, 405 for other methods, 500 when the
// file cannot be positioned. HEAD never opens the file. The access-control
// fields name the request's Origin when it is the page's, and are left out
// for any other, so a page of another origin cannot read what it is sent.
// Writes the serve and 416 lines of the media-stream log.
HttpAnswer serve_media_request(const MediaStreamRegistry& registry, const HttpRequestHead& request);

}  // namespace zarvo::media
