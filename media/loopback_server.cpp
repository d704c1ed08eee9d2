#include "media/loopback_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/desktop/user_dirs.hpp"
#include "platform/http/loopback_host.hpp"
#include "shell/dispatch/threads.hpp"

namespace zarvo::media {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// The connection's socket as Beast's synchronous stream: reads wait no later
// than the deadline of the request being read, and writes never raise
// SIGPIPE. The socket stays blocking; its send timeout ends a write to a
// client that stopped reading.
class DeadlineSocket {
 public:
  explicit DeadlineSocket(int fd) : fd_(fd) {}

  void read_within(std::chrono::milliseconds timeout) { deadline_ = Clock::now() + timeout; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        ec = net::error::timed_out;
        return 0;
      }
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return fail(ec);
      if (polled == 0) continue;  // the deadline is checked above
      std::array<iovec, 8> pieces{};
      const std::size_t count = gather(buffers, pieces);
      msghdr message{};
      message.msg_iov = pieces.data();
      message.msg_iovlen = count;
      const ssize_t got = ::recvmsg(fd_, &message, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(ec);
      if (got == 0 && count > 0) ec = net::error::eof;
      return static_cast<std::size_t>(got);
    }
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    std::array<iovec, 8> pieces{};
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = gather(buffers, pieces);
    for (;;) {
      const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return fail(ec);
      return static_cast<std::size_t>(sent);
    }
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  template <class Buffers>
  static std::size_t gather(const Buffers& buffers, std::array<iovec, 8>& pieces) {
    std::size_t count = 0;
    for (auto it = net::buffer_sequence_begin(buffers);
         it != net::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
      const auto piece = *it;
      if (piece.size() == 0) continue;
      pieces[count++] = iovec{const_cast<void*>(static_cast<const void*>(piece.data())), piece.size()};
    }
    return count;
  }

  static std::size_t fail(beast::error_code& ec) {
    ec = beast::error_code(errno, boost::system::system_category());
    return 0;
  }

  int fd_;
  Clock::time_point deadline_ = Clock::now();
};

// A connection as the accept thread sees it: idle while it waits for a
// request header (a new connection, or one kept open between requests).
struct OpenConnection {
  int fd;
  bool idle = true;
  Clock::time_point idle_since = Clock::now();
};

struct LoopbackServer {
  LoopbackServer(HttpHandler handler, LoopbackServerOptions options)
      : handler(std::move(handler)), options(std::move(options)) {}

  // Marks the connection idle or busy; false when it was already dropped.
  bool set_idle(const std::shared_ptr<OpenConnection>& connection, bool idle) {
    const std::lock_guard held(lock);
    connection->idle = idle;
    if (idle) connection->idle_since = Clock::now();
    return std::find(open.begin(), open.end(), connection) != open.end();
  }

  // Takes a place for a new connection. When all are taken, the connection
  // that has waited longest for a request is ended to make room, so clients
  // that connect and send nothing cannot keep the page's requests out; with
  // every connection busy the new one is refused.
  std::shared_ptr<OpenConnection> admit(int fd) {
    const std::lock_guard held(lock);
    if (open.size() >= options.max_connections) {
      auto oldest = open.end();
      for (auto it = open.begin(); it != open.end(); ++it)
        if ((*it)->idle && (oldest == open.end() || (*it)->idle_since < (*oldest)->idle_since)) oldest = it;
      if (oldest == open.end()) return nullptr;
      // Its thread sees the connection end and closes the socket; the
      // descriptor stays valid until then, as that thread leaves the list
      // (here, or in `release`) before it closes it.
      ::shutdown((*oldest)->fd, SHUT_RDWR);
      open.erase(oldest);
    }
    auto connection = std::make_shared<OpenConnection>(OpenConnection{fd});
    open.push_back(connection);
    return connection;
  }

  void release(const std::shared_ptr<OpenConnection>& connection) {
    const std::lock_guard held(lock);
    open.remove(connection);
  }

  net::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  HttpHandler handler;
  LoopbackServerOptions options;
  std::mutex lock;
  std::list<std::shared_ptr<OpenConnection>> open;
};

HttpAnswer forbidden() {
  HttpAnswer answer;
  answer.status = 403;
  answer.fields = {{"Content-Length", "0"}};
  return answer;
}

// False when the connection can carry no further answer.
bool send_answer(DeadlineSocket& stream, int socket_fd, const HttpAnswer& answer) {
  http::response<http::empty_body> response(static_cast<http::status>(answer.status), 11);
  for (const auto& [name, value] : answer.fields) response.insert(name, value);
  beast::error_code ec;
  http::write(stream, response, ec);
  if (ec) return false;
  if (!answer.body) return true;
  std::uint64_t left = answer.body_length;
  while (left > 0) {
    const ssize_t sent = ::sendfile(socket_fd, answer.body.get(), nullptr, std::min<std::uint64_t>(left, 1u << 30));
    if (sent < 0 && errno == EINTR) continue;
    // The client went away, stopped reading, or the file ended early: the
    // promised length can no longer be kept.
    if (sent <= 0) return false;
    left -= static_cast<std::uint64_t>(sent);
  }
  return true;
}

void serve_connection(LoopbackServer& server, tcp::socket& socket, const std::shared_ptr<OpenConnection>& place) {
  const int fd = socket.native_handle();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(server.options.receive_timeout);
  const timeval send_timeout{static_cast<time_t>(seconds.count()),
                             static_cast<suseconds_t>((server.options.receive_timeout - seconds).count() * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  // The end of a body goes out at once instead of waiting for the client to
  // acknowledge what came before.
  const int no_delay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
  DeadlineSocket stream(fd);
  beast::flat_buffer buffer(server.options.header_bytes);
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(server.options.header_bytes));
    stream.read_within(server.options.receive_timeout);
    beast::error_code ec;
    // A connection that ends, times out, sends a header over the cap or
    // anything but HTTP is closed without an answer.
    if (!server.set_idle(place, true)) return;
    http::read_header(stream, buffer, parser, ec);
    if (ec || !server.set_idle(place, false)) return;
    const auto& request = parser.get();
    bool keep_alive = request.keep_alive() && parser.is_done();
    const auto host = request[http::field::host];
    HttpAnswer answer;
    if (!zarvo::http::host_names_loopback_server(std::string_view(host.data(), host.size()), server.port, false)) {
      answer = forbidden();
      keep_alive = false;
    } else {
      HttpRequestHead head{std::string(request.method_string()), std::string(request.target()), {}};
      for (const auto& field : request)
        head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
      answer = server.handler(head);
    }
    if (!send_answer(stream, fd, answer) || !keep_alive) return;
  }
}

enum class AcceptFailure { retry, wait, fatal };

AcceptFailure accept_failure(const beast::error_code& ec) {
  switch (ec.value()) {
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case EPERM: return AcceptFailure::retry;
    // Out of descriptors or memory: the connection waits in the backlog until
    // some are given back.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return AcceptFailure::wait;
    default: return AcceptFailure::fatal;
  }
}

void run_accept_loop(const std::shared_ptr<LoopbackServer>& server) {
  for (;;) {
    tcp::socket socket(server->io);
    beast::error_code ec;
    server->acceptor.accept(socket, ec);
    if (ec) {
      const AcceptFailure failure = accept_failure(ec);
      if (failure == AcceptFailure::fatal) break;
      if (failure == AcceptFailure::wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto place = server->admit(socket.native_handle());
    if (!place) continue;  // the socket closes here
    auto connection = std::make_shared<tcp::socket>(std::move(socket));
    const bool started = shell::spawn_named_thread(server->options.thread_name, [server, connection, place] {
      struct Release {
        LoopbackServer& server;
        const std::shared_ptr<OpenConnection>& place;
        ~Release() { server.release(place); }
      } release{*server, place};
      serve_connection(*server, *connection, place);
    });
    if (!started) server->release(place);
  }
  beast::error_code ignored;
  server->acceptor.close(ignored);
  if (server->options.on_stopped) server->options.on_stopped();
}

}  // namespace

std::expected<std::uint16_t, LoopbackStartError> start_loopback_server(HttpHandler handler,
                                                                       LoopbackServerOptions options) {
  // A client that hangs up mid-answer must not end the program: sendfile has
  // no flag that keeps the signal away.
  std::signal(SIGPIPE, SIG_IGN);
  auto server = std::make_shared<LoopbackServer>(std::move(handler), std::move(options));
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  server->acceptor.open(endpoint.protocol(), ec);
  if (!ec) server->acceptor.bind(endpoint, ec);
  if (ec) return std::unexpected(LoopbackStartError{LoopbackStartStage::bind, desktop::os_error_text(ec)});
  const tcp::endpoint bound = server->acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(LoopbackStartError{LoopbackStartStage::address, desktop::os_error_text(ec)});
  server->port = bound.port();
  server->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(LoopbackStartError{LoopbackStartStage::start, desktop::os_error_text(ec)});
  const std::string name = server->options.thread_name;
  if (!shell::spawn_named_thread(name, [server] { run_accept_loop(server); }))
    return std::unexpected(LoopbackStartError{LoopbackStartStage::start, "the accept thread could not be started"});
  return server->port;
}

}  // namespace zarvo::media
