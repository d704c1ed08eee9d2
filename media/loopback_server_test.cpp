#include "media/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::media {
namespace {

// A raw client, so that what goes over the wire is seen byte for byte.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Only a guard against a hang of the test itself.
    const timeval guard{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Exactly `size` bytes, or what came before the connection ended.
  std::string read(std::size_t size) const {
    std::string out;
    char chunk[4096];
    while (out.size() < size) {
      const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, size - out.size()), 0);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Everything until the server closes the connection.
  std::string read_to_end() const { return read(std::string::npos); }

 private:
  int fd_;
  bool connected_ = false;
};

// Answers "hello" from a file (read from offset 2 of "..hello") with two
// fields in a fixed order, and counts its calls.
// The server outlives the test, so what its handler touches is shared.
struct HelloState {
  std::string file;
  std::atomic<int> calls{0};
  std::string last_method;
};

struct HelloServer {
  explicit HelloServer(LoopbackServerOptions options = {}) {
    const auto dir = shell::testing::fresh_dir("loopback-hello");
    state->file = (dir / "hello.txt").string();
    shell::testing::write_file(state->file, "..hello");
    options.thread_name = "loopback-test";
    auto started = start_loopback_server(
        [state = state](const HttpRequestHead& request) {
          ++state->calls;
          state->last_method = request.method;
          HttpAnswer answer;
          answer.fields = {{"Zeta", "1"}, {"Alpha", request.target}, {"Content-Length", "5"}};
          answer.body = process::UniqueFd(::open(state->file.c_str(), O_RDONLY | O_CLOEXEC));
          ::lseek(answer.body.get(), 2, SEEK_SET);
          answer.body_length = 5;
          return answer;
        },
        std::move(options));
    EXPECT_TRUE(started);
    port = started ? *started : 0;
  }
  std::string get(std::string_view target, std::string_view extra = "") const {
    return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", target, port, extra);
  }
  std::string answer(std::string_view target) const {
    return fmt::format("HTTP/1.1 200 OK\r\nZeta: 1\r\nAlpha: {}\r\nContent-Length: 5\r\n\r\nhello", target);
  }

  int calls() const { return state->calls; }

  std::shared_ptr<HelloState> state = std::make_shared<HelloState>();
  std::uint16_t port = 0;
};

TEST(LoopbackServer, WritesTheHandlersFieldsInOrderAndTheBodyFromItsFile) {
  HelloServer server;
  RawClient client(server.port);
  ASSERT_TRUE(client.connected());
  // Two requests on one connection, the second sent before the first is read.
  client.send(server.get("/a?x=1") + server.get("/b"));
  EXPECT_EQ(client.read(server.answer("/a?x=1").size()), server.answer("/a?x=1"));
  EXPECT_EQ(client.read(server.answer("/b").size()), server.answer("/b"));
  // A client that asks for the connection to end gets it ended.
  client.send(server.get("/c", "Connection: close\r\n"));
  EXPECT_EQ(client.read_to_end(), server.answer("/c"));
  EXPECT_EQ(server.calls(), 3);
}

TEST(LoopbackServer, RefusesEveryHostButItsOwnAddressWithoutAskingTheHandler) {
  HelloServer server;
  for (const std::string& host :
       {fmt::format("Host: localhost:{}\r\n", server.port), fmt::format("Host: rebound.example:{}\r\n", server.port),
        std::string("Host: 127.0.0.1\r\n"), std::string("Host: 127.0.0.1:1\r\n"), std::string()}) {
    RawClient client(server.port);
    client.send("GET /a HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(client.read_to_end(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << host;
  }
  EXPECT_EQ(server.calls(), 0);
}

TEST(LoopbackServer, ClosesAConnectionWhoseHeaderIsOverTheCapOrNotHttp) {
  HelloServer server;
  const std::string filler = "X-Filler: " + std::string(16 * 1024 - 200, 'f') + "\r\n";
  {
    RawClient client(server.port);
    client.send(server.get("/fits", filler));
    EXPECT_EQ(client.read(server.answer("/fits").size()), server.answer("/fits"));
  }
  for (const std::string& request : {server.get("/big", filler + "X-More: " + std::string(300, 'm') + "\r\n"),
                                     std::string("NOT HTTP AT ALL\r\n\r\n")}) {
    RawClient client(server.port);
    client.send(request);
    EXPECT_EQ(client.read_to_end(), "");
  }
  EXPECT_EQ(server.calls(), 1);
}

TEST(LoopbackServer, EndsAConnectionAfterAnswersToRequestsWithABody) {
  HelloServer server;
  RawClient client(server.port);
  client.send(fmt::format("POST /p HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 4\r\n\r\nbody", server.port));
  EXPECT_EQ(client.read_to_end(), server.answer("/p"));
  EXPECT_EQ(server.state->last_method, "POST");
}

TEST(LoopbackServer, ClosesAConnectionThatSendsNoRequestInTime) {
  LoopbackServerOptions options;
  options.receive_timeout = std::chrono::milliseconds(100);
  HelloServer server(std::move(options));
  RawClient silent(server.port);
  EXPECT_EQ(silent.read_to_end(), "");
  RawClient partial(server.port);
  partial.send("GET /slow HTTP/1.1\r\nHost: ");
  EXPECT_EQ(partial.read_to_end(), "");
  EXPECT_EQ(server.calls(), 0);
}

// Half-open connections cannot keep the page out: when every place is taken,
// the connection that has waited longest for a request makes room, and only
// connections that are all busy answering turn a new one away.
TEST(LoopbackServer, WhenFullEndsTheLongestIdleConnectionAndRefusesOnlyWhileAllAreBusy) {
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> waiting{0};
  };
  auto gate = std::make_shared<Gate>();
  LoopbackServerOptions options;
  options.thread_name = "loopback-test";
  options.max_connections = 2;
  const auto started = start_loopback_server(
      [gate](const HttpRequestHead& request) {
        if (request.target == "/wait") {
          ++gate->waiting;
          std::unique_lock held(gate->lock);
          gate->opened.wait(held, [&] { return gate->open; });
        }
        HttpAnswer answer;
        answer.fields = {{"Content-Length", "0"}};
        return answer;
      },
      std::move(options));
  ASSERT_TRUE(started);
  const std::uint16_t port = *started;
  const auto get = [port](std::string_view target) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", target, port);
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

  RawClient silent(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawClient page(port);
  page.send(get("/a"));
  ASSERT_EQ(page.read(ok.size()), ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawClient next(port);
  next.send(get("/b"));
  EXPECT_EQ(next.read(ok.size()), ok);
  EXPECT_EQ(silent.read_to_end(), "");
  page.send(get("/c"));
  EXPECT_EQ(page.read(ok.size()), ok);

  page.send(get("/wait"));
  next.send(get("/wait"));
  while (gate->waiting < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RawClient refused(port);
  refused.send(get("/d"));
  EXPECT_EQ(refused.read_to_end(), "");
  {
    const std::lock_guard held(gate->lock);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_EQ(page.read(ok.size()), ok);
  EXPECT_EQ(next.read(ok.size()), ok);
}

}  // namespace
}  // namespace zarvo::media
