#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the files the web view reads in
// byte ranges. Each connection has a thread of its own that reads a request
// header, hands it to the handler and writes the answer with exactly the
// fields the handler gives, in its order, and a body sent straight from an
// open file; then it waits for the connection's next request.
//
// What it lets in: a Host of "127.0.0.1:PORT" (403 otherwise, so a page that
// rebinds a DNS name to the loopback address reads nothing), a request header
// of at most `header_bytes` that arrives within `receive_timeout`, and at most
// `max_connections` connections at a time: a further one takes the place of
// the connection that has waited longest for a request, and is closed at once
// when every connection is busy with one. A connection whose thread cannot be
// started is closed.
// Request bodies are never read: a request that has one ends its connection
// after the answer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/child.hpp"

namespace zarvo::media {

struct HttpRequestHead {
  std::string method;                                       // as received: "GET", "HEAD", ...
  std::string target;                                       // as received, query included
  std::vector<std::pair<std::string, std::string>> fields;  // in the order received
};

struct HttpAnswer {
  unsigned status = 200;
  // Written in this order and nothing added: a bodiless answer that is not
  // 204 gives "Content-Length" itself.
  std::vector<std::pair<std::string, std::string>> fields;
  // `body_length` bytes of this file from its current offset, or no body.
  process::UniqueFd body;
  std::uint64_t body_length = 0;
};

using HttpHandler = std::function<HttpAnswer(const HttpRequestHead&)>;

struct LoopbackServerOptions {
  std::string thread_name;  // of the accept and connection threads, for panic records
  std::size_t header_bytes = 16 * 1024;
  std::size_t max_connections = 64;
  std::chrono::milliseconds receive_timeout{30'000};
  // Called on the accept thread when the listening socket has failed and the
  // server has stopped for good.
  std::function<void()> on_stopped;
};

enum class LoopbackStartStage { bind, address, start };
struct LoopbackStartError {
  LoopbackStartStage stage;
  std::string text;  // the system's
};

// Listens on 127.0.0.1 at a port the system chooses and starts serving on a
// thread of its own, which is never joined; answers the port.
std::expected<std::uint16_t, LoopbackStartError> start_loopback_server(HttpHandler handler,
                                                                       LoopbackServerOptions options);

}  // namespace zarvo::media
