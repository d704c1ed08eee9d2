#include "transports/serve/automation_server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <limits>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "platform/http/loopback_host.hpp"
#include "platform/text/utf8.hpp"
#include "shell/dispatch/threads.hpp"
#include "shell/folders/app_info.hpp"

namespace zarvo::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The largest body a command needs. The largest argument any command takes
// is a session snapshot (write_session_snapshot refuses more than 50 MiB of
// content itself); that content is JSON text, and written as a JSON string
// each of its quotes and backslashes takes two bytes, so twice 50 MiB and the
// envelope fit. The page's other large payloads are smaller: a saved case goes
// in upload pieces of 4 Mi UTF-16 units, at most 24 MiB even if every unit
// were escaped as \uXXXX.
constexpr std::uint64_t kBodyLimit = 101ull << 20;
// From a request's header on: its body, its command's start and its answer.
constexpr auto kRequestTimeout = std::chrono::seconds(120);
constexpr auto kKeepAlivePeriod = std::chrono::seconds(15);
constexpr const char* kNoDialogs = "Native dialogs are not available in automation mode.";
constexpr const char* kNoWindow = "The automation transport has no window.";

std::string_view view(beast::string_view text) { return std::string_view(text.data(), text.size()); }

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guess was right.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

// The automation transport has a page but no window of its own.
class NoNativeWindow final : public shell::CallingWindow {
 public:
  std::string label() const override { return shell::kMainWindowLabel; }
  std::expected<shell::RgbaImage, std::string> capture_client_rect(const shell::DeviceRect&) override {
    return std::unexpected(
        std::string("Failed to get native window handle: the automation transport has no native window"));
  }
};

class AutomationShellHost final : public shell::ShellHost {
 public:
  explicit AutomationShellHost(std::shared_ptr<shell::EventSink> events) : events_(std::move(events)) {}
  void dialog_open(const shell::CommandArgs&, shell::Resolver reply) override { reply(std::unexpected(kNoDialogs)); }
  void dialog_save(const shell::CommandArgs&, shell::Resolver reply) override { reply(std::unexpected(kNoDialogs)); }
  void message_box(const shell::CommandArgs&, shell::Resolver reply) override { reply(std::unexpected(kNoDialogs)); }
  // No window to close: this does what the window's close button does, so a
  // script can ask the page to close; the page's close flow ends in exit_app.
  void window_close(shell::Resolver reply) override {
    events_->emit("shell:close-requested", json::object());
    reply(shell::Reply{});
  }
  void reload(shell::Resolver reply) override { reply(std::unexpected(kNoWindow)); }

 private:
  std::shared_ptr<shell::EventSink> events_;
};

class Session;

// Fans every event out to the open feeds; emit may be called from any thread.
class EventHub final : public shell::EventSink, public std::enable_shared_from_this<EventHub> {
 public:
  explicit EventHub(net::io_context& io) : io_(io) {}
  void emit(std::string_view event, const json& payload) override;
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override;
  void add(const std::shared_ptr<Session>& feed) { feeds_.push_back(feed); }  // io thread only

 private:
  net::io_context& io_;
  std::vector<std::weak_ptr<Session>> feeds_;
};

}  // namespace

class AutomationServer::Impl {
 public:
  explicit Impl(AutomationOptions options)
      : options(std::move(options)),
        acceptor(io),
        hub(std::make_shared<EventHub>(io)),
        window(std::make_shared<NoNativeWindow>()),
        shell_host(hub) {}

  void accept();
  // Ends the connection that has waited longest for a request; false when
  // every connection is busy.
  bool drop_longest_idle();
  bool host_allowed(std::string_view host) const { return zarvo::http::host_names_loopback_server(host, port, true); }
  std::vector<std::string> page_origins() const {
    return {fmt::format("http://127.0.0.1:{}", port), fmt::format("http://localhost:{}", port)};
  }
  bool origin_allowed(std::string_view origin) const {
    const auto own = page_origins();
    return std::any_of(own.begin(), own.end(),
                       [&](const std::string& o) { return text::ascii_equal_ignoring_case(origin, o); });
  }

  AutomationOptions options;
  // Before the io context: sessions still pending when it goes leave this list.
  std::list<Session*> sessions;
  net::io_context io;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::shared_ptr<EventHub> hub;
  std::shared_ptr<NoNativeWindow> window;
  AutomationShellHost shell_host;
};

namespace {

using Request = http::request<http::string_body>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, AutomationServer::Impl& server)
      : stream_(std::move(socket)), server_(server), keep_alive_timer_(server.io) {}
  ~Session() { leave(); }

  void start() {
    place_ = server_.sessions.insert(server_.sessions.end(), this);
    read_request();
  }

  // Waiting for a request's header, since `idle_since`.
  bool idle() const { return idle_; }
  std::chrono::steady_clock::time_point idle_since() const { return idle_since_; }

  void close() {
    leave();
    if (closed_) return;
    closed_ = true;
    keep_alive_timer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  // Queues one event-stream frame; io thread only.
  void push_frame(std::string frame) {
    frames_.push_back(std::move(frame));
    if (!writing_) write_next_frame();
  }

 private:
  // The header alone decides whether a request may go on: nothing of a body
  // is read before Host, Origin and the token have been checked, so a
  // refused request costs no more memory than its header.
  void read_request() {
    parser_.emplace();
    // Set once the header is let in. (Not boost::none: this Beast takes a
    // Content-Length as too large against none.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    idle_ = true;
    idle_since_ = std::chrono::steady_clock::now();
    stream_.expires_after(server_.options.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->check_header();
    });
  }

  void check_header() {
    idle_ = false;
    stream_.expires_after(kRequestTimeout);
    const auto& header = parser_->get();
    // An answer given on the header alone ends the connection when a body
    // follows: that body is never read.
    keep_alive_ = header.keep_alive() && parser_->is_done();
    const std::string target(header.target());
    const std::string path = target.substr(0, target.find_first_of("?#"));

    if (!server_.host_allowed(view(header[http::field::host]))) return forbidden();
    const bool commands = path.starts_with("/ipc/") || path.starts_with("/shell/") || path == "/events";
    if (!commands) return serve_asset(header.method(), path);

    // Everything that reaches the program's data is for our own page only,
    // and a browser names the page that sent a POST in its Origin.
    if (!server_.origin_allowed(view(header[http::field::origin]))) return forbidden();
    if (!same_secret(view(header["X-Zarvo-Token"]), server_.options.token)) return forbidden();
    if (header.method() != http::verb::post)
      return respond(http::status::method_not_allowed, "text/plain; charset=utf-8", "Method Not Allowed");

    if (const auto length = parser_->content_length(); length && *length > kBodyLimit) return too_large();
    keep_alive_ = header.keep_alive();
    parser_->body_limit(kBodyLimit);
    if (parser_->is_done()) return handle(parser_->release());
    if (text::ascii_equal_ignoring_case(view(header[http::field::expect]), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) return self->close();
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->too_large();
      if (ec) return self->close();
      self->handle(self->parser_->release());
    });
  }

  // A request let in by its header, body and all.
  void handle(Request request) {
    stream_.expires_never();
    const std::string target(request.target());
    const std::string path = target.substr(0, target.find_first_of("?#"));
    if (path == "/events") return open_feed();

    auto decoded = frontend::percent_decode(path);
    const std::string name_part = decoded ? *decoded : path;
    const bool is_shell_operation = name_part.starts_with("/shell/");
    const std::string name = name_part.substr(is_shell_operation ? 7 : 5);
    auto args = request.body().empty() ? std::optional(shell::CommandArgs(name, json::object()))
                                       : shell::CommandArgs::from_text(name, request.body());
    if (!args)
      return respond(http::status::bad_request, "text/plain; charset=utf-8", "The arguments are not valid JSON.");

    auto self = shared_from_this();
    shell::Resolver reply = [self](shell::CommandResult result) {
      net::post(self->server_.io, [self, result = std::move(result)]() mutable { self->answer(std::move(result)); });
    };
    if (is_shell_operation) {
      shell::run_shell_operation(name, args->object(), server_.shell_host, server_.options.dialog_script.get(),
                                 std::move(reply));
      return;
    }
    shell::CommandCall call{name, std::move(*args), shell::CommandContext{server_.hub, server_.window}, reply};
    if (!server_.options.dispatcher->log_and_dispatch_command(std::move(call)))
      respond(http::status::bad_request, "text/plain; charset=utf-8", shell::command_not_found_text(name));
  }

  void answer(shell::CommandResult result) {
    if (!result) return respond(http::status::bad_request, "text/plain; charset=utf-8", result.error());
    if (result->is_binary()) {
      const auto& bytes = result->bytes();
      return respond(http::status::ok, "application/octet-stream", std::string(bytes.begin(), bytes.end()));
    }
    respond(http::status::ok, "application/json", result->text());
  }

  void serve_asset(http::verb method, const std::string& path) {
    if (method != http::verb::get && method != http::verb::head)
      return respond(http::status::method_not_allowed, "text/plain; charset=utf-8", "Method Not Allowed");
    const std::string file = path == "/" ? "/index.html" : path;
    auto asset = server_.options.assets->find_url_path(file);
    if (!asset) return respond(http::status::not_found, "text/plain; charset=utf-8", "Not Found");
    std::string body(asset->bytes.begin(), asset->bytes.end());
    respond(http::status::ok, asset->content_type, std::move(body), method == http::verb::head,
            frontend::content_policy_for(file));
  }

  // Refusals end the connection: whatever body follows is never read.
  void forbidden() {
    keep_alive_ = false;
    respond(http::status::forbidden, "text/plain; charset=utf-8", "Forbidden");
  }

  void too_large() {
    keep_alive_ = false;
    respond(http::status::payload_too_large, "text/plain; charset=utf-8",
            fmt::format("The request is larger than any command takes ({} bytes at most).", kBodyLimit));
  }

  void respond(http::status status, std::string_view content_type, std::string body, bool head_only = false,
               std::optional<std::string_view> policy = std::nullopt) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, shell::kProductName);
    response->set(http::field::content_type, std::string(content_type));
    if (policy) response->set("Content-Security-Policy", std::string(*policy));
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Cross-Origin-Resource-Policy", "same-origin");
    response->keep_alive(keep_alive_);
    response->body() = std::move(body);
    response->prepare_payload();
    if (head_only) response->body().clear();
    auto self = shared_from_this();
    if (head_only) {
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(stream_, *serializer, [self, response, serializer](beast::error_code ec, std::size_t) {
        self->after_response(ec);
      });
      return;
    }
    http::async_write(stream_, *response,
                      [self, response](beast::error_code ec, std::size_t) { self->after_response(ec); });
  }

  void after_response(beast::error_code ec) {
    if (ec || !keep_alive_) return close();
    read_request();
  }

  void open_feed() {
    // The feed ends with the connection, so no length and no chunking.
    frames_.push_back(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    server_.hub->add(shared_from_this());
    write_next_frame();
    schedule_keep_alive();
    watch_for_hang_up();
  }

  // The page sends nothing more on a feed; a read that ends means it hung up.
  // The pending read also keeps the session alive while the feed is open.
  void watch_for_hang_up() {
    stream_.socket().async_read_some(net::buffer(discard_),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                       if (ec) return self->close();
                                       self->watch_for_hang_up();
                                     });
  }

  void schedule_keep_alive() {
    keep_alive_timer_.expires_after(kKeepAlivePeriod);
    keep_alive_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_) return;
      self->push_frame(": keep-alive\n\n");
      self->schedule_keep_alive();
    });
  }

  void write_next_frame() {
    if (frames_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto frame = std::make_shared<std::string>(std::move(frames_.front()));
    frames_.pop_front();
    net::async_write(stream_.socket(), net::buffer(*frame),
                     [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->write_next_frame();
                     });
  }

  void leave() {
    if (!place_) return;
    server_.sessions.erase(*place_);
    place_.reset();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  AutomationServer::Impl& server_;
  net::steady_timer keep_alive_timer_;
  std::deque<std::string> frames_;
  std::array<char, 512> discard_{};
  bool writing_ = false;
  bool keep_alive_ = true;
  bool closed_ = false;
  bool idle_ = false;
  std::chrono::steady_clock::time_point idle_since_;
  std::optional<std::list<Session*>::iterator> place_;  // in the server's sessions while open
};

void EventHub::emit(std::string_view event, const json& payload) {
  emit_written(event, shell::WrittenJson{json_text(payload)});
}

void EventHub::emit_written(std::string_view event, const shell::WrittenJson& payload) {
  std::string frame =
      "data: {\"event\":" + json_text(json(std::string(event))) + ",\"payload\":" + payload.text + "}\n\n";
  net::post(io_, [self = shared_from_this(), frame = std::move(frame)] {
    std::erase_if(self->feeds_, [&](const std::weak_ptr<Session>& weak) {
      auto feed = weak.lock();
      if (!feed) return true;
      feed->push_frame(frame);
      return false;
    });
  });
}

}  // namespace

// Clients that open connections and send nothing, or a header a byte at a
// time, cannot take every place and keep the page out.
bool AutomationServer::Impl::drop_longest_idle() {
  Session* longest = nullptr;
  for (Session* session : sessions)
    if (session->idle() && (!longest || session->idle_since() < longest->idle_since())) longest = session;
  if (!longest) return false;
  longest->close();
  return true;
}

void AutomationServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == net::error::operation_aborted) return;
    } else if (sessions.size() < options.max_connections || drop_longest_idle()) {
      std::make_shared<Session>(std::move(socket), *this)->start();
    }  // else the socket closes here
    accept();
  });
}

std::expected<std::unique_ptr<AutomationServer>, std::string> AutomationServer::listen(AutomationOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // The port of a server that just stopped stays in use for a while by its
  // closed connections; `--port N` right after a stop must still get it.
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    return std::unexpected(fmt::format("Zarvo could not listen on 127.0.0.1:{}: {}", impl->options.port, ec.message()));
  impl->port = impl->acceptor.local_endpoint().port();
  impl->accept();
  return std::unique_ptr<AutomationServer>(new AutomationServer(std::move(impl)));
}

AutomationServer::AutomationServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AutomationServer::~AutomationServer() = default;

std::uint16_t AutomationServer::port() const { return impl_->port; }

std::vector<std::string> AutomationServer::page_origins() const { return impl_->page_origins(); }

std::string AutomationServer::url() const {
  return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->options.token);
}

std::shared_ptr<shell::EventSink> AutomationServer::events() const { return impl_->hub; }

void AutomationServer::run() {
  // A handler that throws is written down as a panic, and serving goes on.
  while (!impl_->io.stopped()) shell::run_guarded("automation-server", [this] { impl_->io.run(); });
}

void AutomationServer::stop() { impl_->io.stop(); }

}  // namespace zarvo::serve
