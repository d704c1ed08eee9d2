#include "transports/serve/automation_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zarvo::frontend {
const AssetTable& fixture_assets();
}

namespace zarvo::serve {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr const char* kToken = "5f2b8c0e1d9a4b7c6e3f0a1b2c3d4e5f5f2b8c0e1d9a4b7c6e3f0a1b2c3d4e5f";

struct Answer {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  std::string policy;  // Content-Security-Policy
};

// A server on a free port with a few commands of its own, served on a
// thread of its own; requests go to it over real loopback connections.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add_sync("count_calls_test",
                   [this](const shell::CommandArgs&, shell::CommandContext&) -> shell::CommandResult {
                     ++calls;
                     return shell::Reply{json(calls.load())};
                   });
    table.add_sync(
        "echo_args_test", [](const shell::CommandArgs& args, shell::CommandContext& context) -> shell::CommandResult {
          return shell::Reply{json{{"args", args.object()}, {"window", context.window ? context.window->label() : ""}}};
        });
    table.add_sync("text_reply_test", [](const shell::CommandArgs&, shell::CommandContext&) -> shell::CommandResult {
      return shell::Reply{json("plain text")};
    });
    table.add_sync("written_reply_test", [](const shell::CommandArgs&, shell::CommandContext&) -> shell::CommandResult {
      return shell::Reply{shell::WrittenJson{R"({"z":1,"a":[true]})"}};
    });
    table.add_sync("binary_reply_test", [](const shell::CommandArgs&, shell::CommandContext&) -> shell::CommandResult {
      return shell::Reply::binary({0x00, 0xFF, 0x7B});
    });
    table.add_async("failing_async_test", [](const shell::CommandArgs&, shell::CommandContext&) -> shell::BlockingWork {
      return [] { return shell::CommandResult(std::unexpected(std::string("It did not work."))); };
    });
    table.add_async("emit_event_test",
                    [](const shell::CommandArgs& args, shell::CommandContext& context) -> shell::BlockingWork {
                      auto events = context.events;
                      auto value = args.required<int>("value");
                      return [events, value] {
                        events->emit("test-progress", json{{"value", value}});
                        return shell::CommandResult(shell::Reply{});
                      };
                    });
    dispatcher = std::make_unique<shell::Dispatcher>(table, runtime, [] {});
    listen(AutomationOptions{0, kToken, &frontend::fixture_assets(), dispatcher.get(), nullptr});
  }
  void TearDown() override { stop(); }

  void listen(AutomationOptions options) {
    auto listening = AutomationServer::listen(std::move(options));
    ASSERT_TRUE(listening.has_value()) << listening.error();
    server = std::move(*listening);
    port = server->port();
    thread = std::thread([this] { server->run(); });
  }
  void stop() {
    server->stop();
    thread.join();
  }
  // A new server in place of the first, on the same port.
  void restart(std::chrono::milliseconds header_timeout, std::size_t max_connections) {
    stop();
    server.reset();
    AutomationOptions options{port, kToken, &frontend::fixture_assets(), dispatcher.get(), nullptr};
    options.header_timeout = header_timeout;
    options.max_connections = max_connections;
    listen(std::move(options));
  }

  std::string host() const { return fmt::format("127.0.0.1:{}", port); }
  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

  // One request; `headers` are sent as given, nothing is added but the length.
  Answer send(http::verb method, const std::string& target, std::vector<std::pair<std::string, std::string>> headers,
              std::string body = "") {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request(method, target, 11);
    for (auto& [name, value] : headers) request.set(name, value);
    request.body() = std::move(body);
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return Answer{response.result_int(), std::string(response[http::field::content_type]), response.body(),
                  std::string(response["Content-Security-Policy"])};
  }
  Answer post(const std::string& target, std::string body = "{}") {
    return send(http::verb::post, target, {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}}, body);
  }

  shell::CommandTable table;
  shell::Runtime runtime;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::unique_ptr<AutomationServer> server;
  std::uint16_t port = 0;
  std::thread thread;
  std::atomic<int> calls{0};
};

TEST_F(ServerTest, OnlyOurOwnPageReachesTheCommands) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string localhost = fmt::format("localhost:{}", port);
  const std::string other_port = fmt::format("127.0.0.1:{}", port == 65535 ? 1 : port + 1);
  struct Row {
    const char* what;
    Headers headers;
    unsigned status;
  };
  const std::vector<Row> rows = {
      {"our page", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}}, 200},
      {"our page by name", {{"Host", localhost}, {"X-Zarvo-Token", kToken}, {"Origin", "http://" + localhost}}, 200},
      {"no Origin", {{"Host", host()}, {"X-Zarvo-Token", kToken}}, 403},
      {"an empty Origin", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", ""}}, 403},
      {"no token", {{"Host", host()}, {"Origin", origin()}}, 403},
      {"a wrong token", {{"Host", host()}, {"X-Zarvo-Token", std::string(64, '0')}, {"Origin", origin()}}, 403},
      {"a cut token", {{"Host", host()}, {"X-Zarvo-Token", std::string(kToken).substr(0, 63)}}, 403},
      {"a data: or blob: page", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", "null"}}, 403},
      {"another loopback page", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", "http://" + other_port}}, 403},
      {"another origin", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", "https://evil.example"}}, 403},
      {"the native page's origin", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", "zarvo://app"}}, 403},
      {"https on our port", {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", "https://" + host()}}, 403},
      {"a rebound name",
       {{"Host", "evil.example:" + std::to_string(port)}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}},
       403},
      {"another port", {{"Host", other_port}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}}, 403},
      {"no port", {{"Host", "127.0.0.1"}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}}, 403},
      {"no Host", {{"X-Zarvo-Token", kToken}, {"Origin", origin()}}, 403},
  };
  int expected_calls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* target : {"/ipc/count_calls_test", "/shell/app_version"}) {
      const Answer answer = send(http::verb::post, target, row.headers, "{}");
      EXPECT_EQ(answer.status, row.status) << target;
      if (row.status == 403) {
        EXPECT_EQ(answer.body, "Forbidden");
      }
    }
    if (row.status == 200) ++expected_calls;
    EXPECT_EQ(calls.load(), expected_calls);  // a refused command never ran
    if (row.status == 403) {                  // an accepted feed stays open; the event test reads one
      EXPECT_EQ(send(http::verb::post, "/events", row.headers).status, 403u);
    }
  }
  // A browser's preflight never carries the token.
  EXPECT_EQ(send(http::verb::options, "/ipc/count_calls_test",
                 {{"Host", host()}, {"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}})
                .status,
            403u);
  EXPECT_EQ(calls.load(), expected_calls);
}

TEST_F(ServerTest, ReplyForms) {
  struct Row {
    std::string target;
    std::string body;
    unsigned status;
    std::string content_type;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {"/ipc/echo_args_test", R"({"b":[1,2],"a":"x"})", 200, "application/json",
       R"({"args":{"a":"x","b":[1,2]},"window":"main"})"},
      {"/ipc/echo_args_test", "", 200, "application/json", R"({"args":{},"window":"main"})"},
      {"/ipc/text_reply_test", "{}", 200, "application/json", R"("plain text")"},
      {"/ipc/written_reply_test", "{}", 200, "application/json", R"({"z":1,"a":[true]})"},
      {"/ipc/binary_reply_test", "{}", 200, "application/octet-stream", std::string("\x00\xFF\x7B", 3)},
      {"/ipc/failing_async_test", "{}", 400, "text/plain; charset=utf-8", "It did not work."},
      {"/ipc/emit_event_test", R"({"value":"x"})", 400, "text/plain; charset=utf-8",
       "invalid args `value` for command `emit_event_test`: invalid type: string \"x\", expected i64"},
      {"/ipc/no_such_command", "{}", 400, "text/plain; charset=utf-8", "Command no_such_command not found"},
      {"/ipc/echo_args_test", "{not json", 400, "text/plain; charset=utf-8", "The arguments are not valid JSON."},
      {"/ipc/echo_args_test", R"({"list":[{"id":"1","id":"2"}]})", 400, "text/plain; charset=utf-8",
       "invalid args `list` for command `echo_args_test`: duplicate field `id`"},
      {"/shell/app_version", "{}", 200, "application/json", R"("0.2.1-beta.51")"},
      {"/shell/dialog_open", "{}", 400, "text/plain; charset=utf-8",
       "Native dialogs are not available in automation mode."},
      {"/shell/reload", "{}", 400, "text/plain; charset=utf-8", "The automation transport has no window."},
      {"/shell/no_such_operation", "{}", 400, "text/plain; charset=utf-8",
       "Shell operation no_such_operation not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target + " " + row.body);
    const Answer answer = post(row.target, row.body);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.content_type, row.content_type);
    EXPECT_EQ(answer.body, row.reply);
  }
  for (const char* target : {"/ipc/echo_args_test", "/events"}) {
    EXPECT_EQ(send(http::verb::get, target, {{"Host", host()}, {"X-Zarvo-Token", kToken}, {"Origin", origin()}}).status,
              405u)
        << target;
  }
}

TEST_F(ServerTest, ServesTheEmbeddedAssetsWithoutAToken) {
  const Answer index = send(http::verb::get, "/", {{"Host", host()}});
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.content_type, "text/html");
  const auto start_page = frontend::fixture_assets().find("/index.html").value().bytes;
  EXPECT_EQ(index.body, std::string(start_page.begin(), start_page.end()));
  EXPECT_EQ(index.policy, frontend::content_policy_for("/index.html").value());
  EXPECT_EQ(send(http::verb::get, "/index.html", {{"Host", host()}}).policy, index.policy);
  const Answer glyphs = send(http::verb::get, "/map-assets/fonts/Noto%20Sans%20Medium/0-255.pbf?v=1",
                             {{"Host", "localhost:" + std::to_string(port)}});
  EXPECT_EQ(glyphs.status, 200u);
  EXPECT_EQ(glyphs.content_type, "application/x-protobuf");
  EXPECT_EQ(glyphs.body, std::string("\x0a\x00\xff\x10glyphs\x00", 11));
  EXPECT_EQ(glyphs.policy, "");
  EXPECT_EQ(send(http::verb::get, "/missing.js", {{"Host", host()}}).status, 404u);
  EXPECT_EQ(send(http::verb::get, "/", {{"Host", "evil.example"}}).status, 403u);
  EXPECT_EQ(send(http::verb::post, "/index.html", {{"Host", host()}}).status, 405u);
}

// Sends `head` as it is, then whatever `body` holds, and answers the status
// line and headers of the first answer (or what came before the connection
// ended); a server still waiting for more gives up the read after 20 s.
std::string first_answer_head(std::uint16_t port, const std::string& head, const std::string& body = "") {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  const timeval patience{20, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  beast::error_code ec;
  net::write(socket, net::buffer(head + body), ec);  // a refusal may cut the body off
  std::string received;
  while (received.find("\r\n\r\n") == std::string::npos) {
    char chunk[256];
    const std::size_t n = socket.read_some(net::buffer(chunk), ec);
    if (ec) break;
    received.append(chunk, n);
  }
  return received.substr(0, received.find("\r\n\r\n"));
}

TEST_F(ServerTest, TheHeaderIsCheckedBeforeAnyBodyIsRead) {
  // Each header announces a body far beyond what any command takes and none
  // of it is sent: only an answer given on the header alone arrives.
  const std::string huge = "Content-Length: 734003200\r\n";
  const std::string ours = fmt::format("Host: {}\r\nOrigin: {}\r\nX-Zarvo-Token: {}\r\n", host(), origin(), kToken);
  struct Row {
    const char* what;
    std::string head;
    std::string status_line;
  };
  const std::vector<Row> rows = {
      {"no token",
       fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\n{}\r\n", host(), origin(), huge),
       "HTTP/1.1 403 Forbidden"},
      {"no Origin",
       fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nX-Zarvo-Token: {}\r\n{}\r\n", host(), kToken,
                   huge),
       "HTTP/1.1 403 Forbidden"},
      {"another Host", fmt::format("POST /shell/app_version HTTP/1.1\r\nHost: evil.example\r\n{}\r\n", huge),
       "HTTP/1.1 403 Forbidden"},
      {"a chunked body without a token",
       fmt::format("POST /events HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n", host()),
       "HTTP/1.1 403 Forbidden"},
      {"ours, but larger than any command", "POST /ipc/count_calls_test HTTP/1.1\r\n" + ours + huge + "\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"ours, asking to go on",
       "POST /ipc/count_calls_test HTTP/1.1\r\n" + ours + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 100 Continue"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string head = first_answer_head(port, row.head);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), row.status_line);
  }
  EXPECT_EQ(calls.load(), 0);

  // A body that is sent after all is cut off with the refusal.
  const std::string refused = first_answer_head(
      port,
      fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\n{}\r\n", host(), origin(), huge),
      std::string(1 << 20, '{'));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403 Forbidden\r\n")) << refused;
  EXPECT_EQ(calls.load(), 0);
}

// A raw connection that sends `bytes` and then reads what comes; a read that
// waits 20 s for anything gives up, and says so in what it answers.
struct RawConnection {
  explicit RawConnection(std::uint16_t port, const std::string& bytes = "") : socket(io) {
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    if (!bytes.empty()) net::write(socket, net::buffer(bytes));
  }
  // Until the server closes the connection.
  std::string until_closed() { return until(""); }
  // Until `wanted` has come (or the connection ends).
  std::string until(std::string_view wanted) {
    std::string received;
    while (wanted.empty() || received.find(wanted) == std::string::npos) {
      pollfd ready{socket.native_handle(), POLLIN, 0};
      if (::poll(&ready, 1, 20'000) != 1) return received + " [no answer in 20 s]";
      char chunk[4096];
      beast::error_code ec;
      const std::size_t n = socket.read_some(net::buffer(chunk), ec);
      // A server that closes with the request unread resets the connection.
      if (ec == net::error::eof || ec == net::error::connection_reset) break;
      if (ec) return received + " [" + ec.message() + "]";
      received.append(chunk, n);
    }
    return received;
  }
  net::io_context io;
  tcp::socket socket;
};

TEST_F(ServerTest, TheSamePortIsTakenAgainRightAfterAStop) {
  // A refusal ends its connection from the server's side, which keeps the
  // server's port in use for a while after the connection has gone.
  RawConnection refused(port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_TRUE(refused.until_closed().starts_with("HTTP/1.1 403 Forbidden\r\n"));
  const std::uint16_t before = port;
  restart(std::chrono::seconds(30), 128);
  EXPECT_EQ(port, before);
  EXPECT_EQ(post("/ipc/count_calls_test").body, "1");
}

TEST_F(ServerTest, AConnectionWithoutARequestHeaderInTimeIsClosed) {
  restart(std::chrono::milliseconds(300), 128);
  const auto began = std::chrono::steady_clock::now();
  RawConnection silent(port);
  RawConnection partial(port, fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrig", host()));
  // Kept open after an answer, then silent.
  RawConnection answered(port, fmt::format("GET / HTTP/1.1\r\nHost: {}\r\n\r\n", host()));
  EXPECT_EQ(silent.until_closed(), "");
  EXPECT_EQ(partial.until_closed(), "");
  EXPECT_TRUE(answered.until_closed().starts_with("HTTP/1.1 200 OK\r\n"));
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(calls.load(), 0);
  // Once the header is in, the deadline is the request's, not the header's.
  RawConnection slow_body(port, fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\n"
                                            "X-Zarvo-Token: {}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{{",
                                            host(), origin(), kToken));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  net::write(slow_body.socket, net::buffer(std::string("}")));
  const std::string answer = slow_body.until_closed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n1")) << answer;
}

TEST_F(ServerTest, WhenFullTheLongestIdleConnectionMakesRoomAndBusyOnesAreKept) {
  restart(std::chrono::seconds(30), 2);
  RawConnection first(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawConnection second(port, fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrig", host()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The page's request gets in; the connection that waited longest goes.
  // The page keeps its connection open after the answer, so the places stay
  // full however soon the server would see a closed one.
  RawConnection page(port, fmt::format("POST /ipc/count_calls_test HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\n"
                                       "X-Zarvo-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}",
                                       host(), origin(), kToken));
  EXPECT_TRUE(page.until("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(first.until_closed(), "");
  // Of the page's connection, idle since its answer, and the half-sent
  // header, the header has waited longer.
  EXPECT_EQ(post("/ipc/count_calls_test").body, "2");
  EXPECT_EQ(second.until_closed(), "");

  // Event feeds are busy for as long as they are open: with both places
  // taken by them, a new connection is turned away and the feeds go on.
  const std::string feed =
      fmt::format("POST /events HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\nX-Zarvo-Token: {}\r\nContent-Length: 0\r\n\r\n",
                  host(), origin(), kToken);
  RawConnection feeds[] = {RawConnection(port, feed), RawConnection(port, feed)};
  for (RawConnection& open : feeds) EXPECT_TRUE(open.until("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  RawConnection turned_away(port, fmt::format("GET / HTTP/1.1\r\nHost: {}\r\n\r\n", host()));
  EXPECT_EQ(turned_away.until_closed(), "");
  server->events()->emit("still-open", json(nullptr));
  for (RawConnection& open : feeds)
    EXPECT_EQ(open.until("\n\n"), "data: {\"event\":\"still-open\",\"payload\":null}\n\n");
}

TEST_F(ServerTest, EventsReachEveryOpenFeed) {
  auto open_feed = [&](tcp::socket& socket) {
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    const std::string request =
        fmt::format("POST /events HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\nX-Zarvo-Token: {}\r\nContent-Length: 0\r\n\r\n",
                    host(), origin(), kToken);
    net::write(socket, net::buffer(request));
    std::string received;
    while (received.find("\r\n\r\n") == std::string::npos) {
      char chunk[256];
      received.append(chunk, socket.read_some(net::buffer(chunk)));
    }
    return received;
  };
  auto read_until = [](tcp::socket& socket, std::string& received, const std::string& wanted) {
    while (received.find(wanted) == std::string::npos) {
      char chunk[256];
      received.append(chunk, socket.read_some(net::buffer(chunk)));
    }
  };
  net::io_context io;
  tcp::socket first(io), second(io);
  std::string head = open_feed(first);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
  std::string second_head = open_feed(second);
  std::string first_rest = head.substr(head.find("\r\n\r\n") + 4);
  std::string second_rest = second_head.substr(second_head.find("\r\n\r\n") + 4);

  // A command's event, one emitted from another thread, and the close request
  // that window_close stands in for.
  EXPECT_EQ(post("/ipc/emit_event_test", R"({"value":7})").status, 200u);
  std::thread([&] { server->events()->emit("other-event", json::array({1, "two"})); }).join();
  server->events()->emit_written("written-event", shell::WrittenJson{R"({"z":1,"a":2})"});
  const Answer close = post("/shell/window_close", "{}");
  EXPECT_EQ(close.status, 200u);
  EXPECT_EQ(close.body, "null");
  const std::string frames =
      "data: {\"event\":\"test-progress\",\"payload\":{\"value\":7}}\n\n"
      "data: {\"event\":\"other-event\",\"payload\":[1,\"two\"]}\n\n"
      "data: {\"event\":\"written-event\",\"payload\":{\"z\":1,\"a\":2}}\n\n"
      "data: {\"event\":\"shell:close-requested\",\"payload\":{}}\n\n";
  read_until(first, first_rest, "shell:close-requested\",\"payload\":{}}\n\n");
  read_until(second, second_rest, "shell:close-requested\",\"payload\":{}}\n\n");
  EXPECT_EQ(first_rest, frames);
  EXPECT_EQ(second_rest, frames);

  // A feed that hung up is dropped; the others go on.
  first.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server->events()->emit("after-hang-up", json(nullptr));
  second_rest.clear();
  read_until(second, second_rest, "\n\n");
  EXPECT_EQ(second_rest, "data: {\"event\":\"after-hang-up\",\"payload\":null}\n\n");
}

}  // namespace
}  // namespace zarvo::serve
