/*
 * Runs the HTTP client against scripted FakeService servers and checks both sides of the exchange.
 * A typical test describes its routes as json, starts a service on them, sends through a client
 * from make_client, and then reads either the Response or the Failure, often with the requests the
 * service recorded, which show what was or was not sent. Redirect rules, form encoding and URL
 * building are also tested as plain functions, without a server. ASSERT comes before an expected
 * is opened or a list is indexed, because the lines after it would otherwise read something that
 * is not there.
 */
#include "platform/http/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/fake_service.hpp"

namespace zarvo::http {
namespace {

using testing::FakeService;
using testing::header_of;
using namespace std::chrono_literals;

// Fills in a user agent only when the test gave none. The client has to be moved out of the
// expected, since Client has a move constructor and no copy.
Client make_client(ClientOptions options = {}) {
  if (options.user_agent.empty()) options.user_agent = "Zarvo/test";
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client) << client.error();
  return std::move(*client);
}

// One scripted answer; a route holds a list of these.
json reply(int status, std::string body) { return {{"status", status}, {"body", std::move(body)}}; }

TEST(HttpClient, SendsGetAndPostWithTheUserAgentAndHeadersInOrder) {
  // The two answers of "/a" are given in turn, so the bodies "first" and "second" tell which
  // request received which.
  FakeService service(json({{"/a", {reply(200, "first"), reply(201, "second")}}}));
  Client client = make_client();
  // Designated initialisers must keep the order in which Request declares its members; those left
  // out keep their defaults, here the method GET.
  auto got = client.send({.url = service.base_url() + "/a?x=1", .headers = {{"X-One", "1"}, {"X-Two", "2"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "first");
  auto posted = client.send({.method = "POST",
                             .url = service.base_url() + "/a",
                             .headers = {{"Content-Type", "text/plain"}},
                             .body = std::string("a body")});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "second");

  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/a");
  EXPECT_EQ(seen[0]["query"], "x=1");
  EXPECT_EQ(header_of(seen[0], "User-Agent"), "Zarvo/test");
  std::vector<std::string> names;
  for (const auto& pair : seen[0]["headers"]) names.push_back(pair[0]);
  // The two names must be neighbours, which proves their order and that nothing was put between
  // them. The check of one + 1 against the end has to come before it is dereferenced.
  auto one = std::find(names.begin(), names.end(), "X-One");
  ASSERT_NE(one, names.end());
  ASSERT_NE(one + 1, names.end());
  EXPECT_EQ(*(one + 1), "X-Two");
  EXPECT_EQ(seen[1]["method"], "POST");
  EXPECT_EQ(seen[1]["body"], "a body");
  EXPECT_EQ(header_of(seen[1], "Content-Type"), "text/plain");
  // libcurl can add an Expect header to a POST by itself and then wait for a go-ahead before
  // sending the body; none may reach the service.
  EXPECT_EQ(header_of(seen[1], "Expect"), "");
}

TEST(HttpClient, LeavesTheBodyOfAFailedStatusUnreadOnlyWhenAsked) {
  FakeService service(json({{"/busy", {reply(503, "busy text")}}}));
  Client client = make_client();
  // A 503 is still a Response and not a Failure; the flag decides only whether its body is read.
  auto unread = client.send({.url = service.base_url() + "/busy", .body_only_on_success = true});
  ASSERT_TRUE(unread) << unread.error().message;
  EXPECT_EQ(unread->status, 503);
  EXPECT_EQ(unread->body, "");
  auto read = client.send({.url = service.base_url() + "/busy"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 503);
  EXPECT_EQ(read->body, "busy text");
}

TEST(HttpClient, FollowsRedirectsUpToTenHopsOverHttpOnly) {
  // Builds a 302 answer that leads to the given address.
  auto hop = [](std::string to) {
    return json{{"status", 302}, {"headers", {{"Location", std::move(to)}}}, {"body", ""}};
  };
  json routes = {{"/end", {reply(200, "arrived")}}, {"/ftp", {hop("ftp://127.0.0.1/file")}}};
  // Chains /r0 to /r1 and so on, up to /r10 to /r11, where the 200 waits.
  for (int i = 0; i < 11; ++i) routes["/r" + std::to_string(i)] = json::array({hop("/r" + std::to_string(i + 1))});
  routes["/r11"] = json::array({reply(200, "far")});
  routes["/short"] = json::array({hop("/end")});
  FakeService service(routes);
  Client client = make_client();

  // The 302 on the way lies outside 200 to 299 too, yet it must not end the transfer:
  // body_only_on_success judges the final answer.
  auto followed = client.send({.url = service.base_url() + "/short", .body_only_on_success = true});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");

  // /r1 to /r11 is ten hops; /r0 to /r11 is eleven.
  auto ten = client.send({.url = service.base_url() + "/r1"});
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "far");
  auto eleven = client.send({.url = service.base_url() + "/r0"});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, FailureKind::other);
  EXPECT_FALSE(eleven.error().reading_body);

  // The kind is `other` and not could_not_connect: the hop fails on its scheme, not on a
  // connection that was tried.
  auto ftp = client.send({.url = service.base_url() + "/ftp"});
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind, FailureKind::other);
}

TEST(HttpClient, FollowsARedirectToAnotherHostOnlyWhenTheRequestAllowsIt) {
  // One service reachable under two host names, so a redirect can change the host while the same
  // request list shows whether anything arrived.
  FakeService elsewhere(json({{"/end", {reply(200, "elsewhere")}}}));
  const std::string other_host = elsewhere.other_host_url();
  FakeService service(json({
      {"/away", {{{"status", 302}, {"headers", {{"Location", other_host + "/end"}}}, {"body", ""}}}},
      {"/near", {{{"status", 307}, {"headers", {{"Location", elsewhere.base_url() + "/end"}}}, {"body", ""}}}},
  }));
  Client client = make_client();

  auto refused = client.send({.url = service.base_url() + "/away", .redirects = Redirects::same_host});
  ASSERT_FALSE(refused) << refused->body;
  EXPECT_EQ(refused.error().kind, FailureKind::other);
  EXPECT_FALSE(refused.error().reading_body);
  // The message names the host without its port, and the full address that was refused.
  EXPECT_EQ(refused.error().message, "A redirect to another host than 127.0.0.1 was refused (" + other_host + "/end)");
  // The refusal must come before anything is sent to the other host.
  EXPECT_TRUE(elsewhere.requests().empty());

  // The same host on another port is the host named.
  auto near = client.send({.url = service.base_url() + "/near", .redirects = Redirects::same_host});
  ASSERT_TRUE(near) << near.error().message;
  EXPECT_EQ(near->body, "elsewhere");
  auto followed = client.send({.url = service.base_url() + "/away"});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "elsewhere");
  // One request from "/near" and one from the unrestricted "/away"; the refused one added nothing.
  EXPECT_EQ(elsewhere.requests().size(), 2u);
}

TEST(HttpClient, WithoutRedirectsTheRedirectIsTheAnswerWithItsHeaders) {
  // The headers are an array of pairs so that their order is fixed, which the check for the first
  // "X-Twice" depends on.
  FakeService service(json({
      {"/moved",
       {{{"status", 302},
         {"headers", json::array({json::array({"Location", "/end"}), json::array({"X-Twice", "a"}),
                                  json::array({"x-twice", " b "})})},
         {"body", "see /end"}}}},
      {"/end", {reply(200, "end")}},
  }));
  Client client = make_client();
  auto got = client.send({.url = service.base_url() + "/moved",
                          .redirects = Redirects::none,
                          .headers = {{"X-Empty", ""}, {"X-Full", "1"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 302);
  EXPECT_EQ(got->body, "see /end");
  EXPECT_EQ(got->header("location"), "/end");
  EXPECT_EQ(got->header("X-TWICE"), "a");  // the first of two, its spaces trimmed
  EXPECT_EQ(got->header("X-Missing"), std::nullopt);
  const auto seen = service.requests();
  // A single request shows that "/end" was never asked.
  ASSERT_EQ(seen.size(), 1u);
  // An empty value is still sent, as an empty field.
  bool empty_sent = false;
  // libcurl takes a custom header with nothing after its colon as an order to leave that header
  // out, so an empty value needs its own form to be sent. Both name and value are compared,
  // because the name alone would not prove the value empty.
  for (const auto& field : seen[0]["headers"]) empty_sent |= field[0] == "X-Empty" && field[1] == "";
  EXPECT_TRUE(empty_sent) << seen[0]["headers"].dump();
}

TEST(RefusedRedirect, NeverFromHttpsToPlainHttpAndOffTheHostOnlyWhenAsked) {
  struct Case {
    const char* from;
    const char* location;
    Redirects rule;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"https://a.test/x", "http://a.test/y", Redirects::any_host,
       "A redirect from https to plain http was refused (http://a.test/y)"},
      {"https://a.test/x", "HTTP://b.test/y", Redirects::any_host,
       "A redirect from https to plain http was refused (http://b.test/y)"},
      {"https://a.test/x", "//b.test/y", Redirects::same_host,
       "A redirect to another host than a.test was refused (https://b.test/y)"},
      {"http://a.test/x", "https://b.test/y", Redirects::same_host,
       "A redirect to another host than a.test was refused (https://b.test/y)"},
      {"https://a.test/x", "https://b.test/y", Redirects::any_host, std::nullopt},
      {"https://a.test/x", "/y?z=1", Redirects::same_host, std::nullopt},
      {"https://a.test/x", "https://A.TEST:8443/y", Redirects::same_host, std::nullopt},
      {"http://a.test/x", "https://a.test/y", Redirects::same_host, std::nullopt},
      {"http://a.test/x", "http://b.test/y", Redirects::any_host, std::nullopt},
  };
  // Allowed redirects are compared as well, against nullopt, so a needless refusal fails the test
  // too.
  for (const Case& c : cases)
    EXPECT_EQ(refused_redirect(c.from, c.location, c.rule), c.refusal) << c.from << " to " << c.location;
}

TEST(HttpClient, HoldsTheBodyToItsLimitDeclaredOrReceived) {
  // "/declared" never sends the body it declares: a client that waited for
  // it would run into its time limit instead.
  json routes = {
      {"/declared", {{{"status", 200}, {"declared_length", 1001}}}},
      {"/exact",
       {{{"status", 200}, {"headers", {{"Content-Type", "image/png; x=1"}}}, {"body", std::string(1000, 'b')}}}},
      {"/chunked", {{{"status", 200}, {"chunked_bytes", 3 << 20}}}},
      {"/missing-but-long", {{{"status", 404}, {"declared_length", 5000}}}},
  };
  FakeService service(routes);
  Client client = make_client({.total = 60s});
  // The limits sit right at the edges. "/declared" announces 1001 bytes against 1000. "/chunked"
  // sends 3 << 20 = 3145728 bytes: a limit of 3145727 is one too few, 3145728 just fits, and
  // 1048576 may be passed at byte 1048577 at the earliest.
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::optional<std::uint64_t> too_large_at;  // nothing: answered
  } cases[] = {
      {"/declared", 1000, 1001},
      {"/exact", 1000, std::nullopt},
      {"/chunked", (3 << 20) - 1, 3 << 20},
      {"/chunked", 1 << 20, (1 << 20) + 1},
      {"/chunked", 3 << 20, std::nullopt},
  };
  for (const auto& c : cases) {
    // Counted afresh for each case; the sink below adds the size of every piece it is handed.
    std::uint64_t sunk = 0;
    auto got = client.send(
        {.url = service.base_url() + c.path, .max_body_bytes = c.limit, .body_sink = [&](std::string_view piece) {
           sunk += piece.size();
           return true;
         }});
    const std::string name = c.path + " within " + std::to_string(c.limit);
    if (!c.too_large_at) {
      ASSERT_TRUE(got) << name << ": " << got.error().message;
      // With a sink set, the bytes go there and Response::body stays empty.
      EXPECT_EQ(got->body, "") << name;
      EXPECT_GE(c.limit, sunk) << name;
      EXPECT_EQ(sunk, c.path == "/exact" ? 1000u : std::uint64_t{3} << 20) << name;
      continue;
    }
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().kind, FailureKind::too_large) << name << ": " << got.error().message;
    // A body is cut in the first piece past the limit; none of it is taken.
    EXPECT_LE(sunk, c.limit) << name;
    if (c.path == "/declared") {
      // Here the figure is the declared length itself, so it can be checked exactly, and the sink
      // got nothing because the transfer ended at the headers.
      EXPECT_EQ(got.error().body_bytes, *c.too_large_at);
      EXPECT_EQ(sunk, 0u);
    } else {
      // When the body itself runs over, the figure includes the piece that crossed the limit, and
      // its size varies. With a limit of 1048576 anything from 1048577 to 2097152 passes.
      EXPECT_GE(got.error().body_bytes, *c.too_large_at) << name;
      EXPECT_LE(got.error().body_bytes, c.limit + (1 << 20)) << name;
    }
  }
  // The status comes first: a failed answer is no body at all.
  auto missing = client.send(
      {.url = service.base_url() + "/missing-but-long", .body_only_on_success = true, .max_body_bytes = 10});
  // The 404 declares 5000 bytes against a limit of 10 and still comes back as an answer, not as
  // too_large.
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);

  auto typed = client.send({.url = service.base_url() + "/exact"});
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->body.size(), 1000u);
  EXPECT_EQ(typed->content_type, "image/png; x=1");
  // A path without a route still gets an answer, one that carries no Content-Type.
  auto untyped = client.send({.url = service.base_url() + "/declared-nowhere"});
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->content_type, std::nullopt);

  auto refused =
      client.send({.url = service.base_url() + "/exact", .body_sink = [](std::string_view) { return false; }});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::refused_by_sink);
}

TEST(HttpClient, ClassifiesARefusedConnection) {
  // Gives an address at which connections are refused, so the failure comes before any status.
  auto service = FakeService::refusing();
  Client client = make_client();
  auto got = client.send({.url = service.base_url() + "/x"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::could_not_connect);
  EXPECT_FALSE(got.error().reading_body);
  EXPECT_FALSE(got.error().message.empty());
}

TEST(HttpClient, EachLimitEndsTheWaitItCovers) {
  // "/silent" stalls before its status, so only limits that cover the wait for an answer can end
  // it; "/slow" sends its status and "part" and then stalls, which leaves the body to be timed.
  FakeService service(json({{"/silent", {{{"stall", "before_status"}}}},
                            {"/slow", {{{"status", 200}, {"body", "part"}, {"stall", "in_body"}}}}}));
  struct Case {
    ClientOptions options;
    std::string path;
    bool reading_body;
  } cases[] = {
      {{.total = 300ms}, "/silent", false}, {{.answer = 300ms}, "/silent", false}, {{.total = 300ms}, "/slow", true},
      {{.body = 300ms}, "/slow", true},     {{.stall = 300ms}, "/slow", true},
  };
  for (auto& c : cases) {
    Client client = make_client(c.options);
    auto got = client.send({.url = service.base_url() + c.path});
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, FailureKind::timed_out) << c.path << " " << got.error().message;
    // The kind is timed_out in every case, so this flag alone tells in which phase the limit
    // struck. Elapsed time is not checked, since some limits are looked at only about once a
    // second.
    EXPECT_EQ(got.error().reading_body, c.reading_body) << c.path;
  }
  // The answer's limit does not cover the body, nor the body's the wait.
  Client answer_only = make_client({.answer = 300ms, .body = 0ms});
  auto fast = answer_only.send({.url = service.base_url() + "/missing"});
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->status, 404);
}

TEST(HttpClient, AStallLimitLetsASlowBodyThatKeepsComingFinish) {
  // A busy machine may let the client read the headers late, with pieces of
  // the body already waiting behind them: the body that must be cut trickles
  // for 3.2 s, so it cannot arrive whole within the limit however late that is.
  FakeService service(json({{"/trickle", {{{"sized_bytes", 3 << 20}, {"piece_pause", 0.4}}}},
                            {"/long", {{{"sized_bytes", 8 << 20}, {"piece_pause", 0.4}}}}}));
  // Looked at about once a second, the 600 ms limit may strike as late as some 1.6 s into the
  // body, still well before the 3.2 s that "/long" needs.
  Client whole = make_client({.body = 600ms});
  auto cut = whole.send({.url = service.base_url() + "/long"});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, FailureKind::timed_out);
  // Each pause of 0.4 s stays well under 1500 ms, so no single wait reaches the limit and all
  // 3145728 bytes arrive.
  Client pieces = make_client({.stall = 1500ms});
  auto got = pieces.send({.url = service.base_url() + "/trickle"});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body.size(), 3u << 20);
}

TEST(HttpClient, TellsTheBodysStartWithTheDeclaredLengthAndCanRefuseIt) {
  FakeService service(json({{"/sized", {{{"sized_bytes", 1000}}}},
                            {"/chunked", {{{"chunked_bytes", 1000}}}},
                            {"/busy", {reply(503, "busy")}}}));
  Client client = make_client();
  // Shared by all the sends below, so the checks at the end see the whole sequence.
  std::vector<std::pair<long, std::optional<std::uint64_t>>> starts;
  std::string body;
  // The callbacks hold `accept` and the locals by reference, which works because send returns only
  // after the transfer is over.
  auto send = [&](const std::string& path, bool accept) {
    return client.send({.url = service.base_url() + path,
                        .body_only_on_success = true,
                        .body_sink = [&](std::string_view piece) { return body.append(piece), true; },
                        .on_body_start =
                            [&](long status, std::optional<std::uint64_t> length, const Fields&) {
                              // Recorded before the decision is returned, so a refused start is
                              // listed too.
                              starts.emplace_back(status, length);
                              return accept;
                            }});
  };
  ASSERT_TRUE(send("/sized", true));
  ASSERT_TRUE(send("/chunked", true));
  // 1000 bytes from "/sized" and 1000 from "/chunked".
  EXPECT_EQ(body.size(), 2000u);
  // A status whose body is left unread never starts one.
  ASSERT_TRUE(send("/busy", true));
  auto refused = send("/sized", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::refused_by_sink);
  // Still 2000: a refused start hands the sink nothing.
  EXPECT_EQ(body.size(), 2000u);
  // Three starts for four sends: the chunked answer declares no length, "/busy" has no entry, and
  // the last one is the refused start.
  EXPECT_EQ(starts, (std::vector<std::pair<long, std::optional<std::uint64_t>>>{
                        {200, 1000}, {200, std::nullopt}, {200, 1000}}));
}

TEST(HttpClient, GoesThroughTheProxyOfTheEnvironment) {
  FakeService proxy(json({{"/through", {reply(200, "proxied")}}}));
  // Set before the client is made, in small letters, because libcurl ignores HTTP_PROXY in
  // capitals.
  setenv("http_proxy", proxy.base_url().c_str(), 1);
  Client client = make_client();
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  auto got = client.send({.url = "http://zarvo-test.invalid/through"});
  // Cleared before the first ASSERT, which would leave the test on failure and let the variable
  // reach later tests in the same process.
  unsetenv("http_proxy");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "proxied");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy is given the whole address as the request target, not just the path.
  EXPECT_EQ(seen[0]["target"], "http://zarvo-test.invalid/through");
}

TEST(HttpClient, RefusesACertificateItCannotVerify) {
  auto service = FakeService::self_signed(json({{"/x", {reply(200, "unverified")}}}));
  Client client = make_client();
  auto got = client.send({.url = service.base_url() + "/x"});
  ASSERT_FALSE(got) << got->body;
  EXPECT_FALSE(got.error().reading_body);
  EXPECT_NE(got.error().message.find("certificate"), std::string::npos) << got.error().message;
  // The handshake fails first, so no request reaches the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST(HttpClient, FollowsRedirectsHopByHopAsTheCallerDecides) {
  const json moved_to_b = {{"status", 302}, {"headers", {{"Location", "/b"}}}};
  // The service puts its own port in place of {port}. The "#part" must be gone from the address
  // the decision sees.
  const json moved_to_c = {{"status", 301}, {"headers", {{"Location", "https://localhost:{port}/c#part"}}}};
  const json end = {{"status", 200}, {"headers", {{"X-Kept", " yes "}}}, {"body", "end"}};
  auto service = FakeService::with_authority(json({{"/a", {moved_to_b}}, {"/b", {moved_to_c}}, {"/c", {end}}}));
  Client client = make_client({.ca_file = service.ca_file().string()});
  // One entry for each call of the decision: the address asked about and the addresses visited by
  // then.
  std::vector<std::pair<std::string, std::vector<std::string>>> asked;
  const std::string base = service.other_host_url();
  auto got = client.send(
      {.url = base + "/a#secret", .follow = [&](const std::string& to, const std::vector<std::string>& visited) {
         asked.emplace_back(to, visited);
         // An empty optional means the redirect is followed.
         return std::optional<std::string>();
       }});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "end");
  EXPECT_EQ(got->final_url, base + "/c");
  EXPECT_EQ(got->header("x-kept"), "yes");
  // The list of visited addresses grows by one each hop, /a and then /a with /b, and neither
  // "#secret" nor "#part" shows up in it.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                       {base + "/b", {base + "/a"}}, {base + "/c", {base + "/a", base + "/b"}}}));
  for (const auto& request : service.requests())
    EXPECT_EQ(request["target"].get<std::string>().find('#'), std::string::npos);

  // Lets the hop to /b through and refuses the one to /c, so the refusal comes in the middle of a
  // chain.
  auto refused =
      client.send({.url = base + "/a", .follow = [&](const std::string& to, const std::vector<std::string>&) {
                     return to.ends_with("/c") ? std::optional<std::string>("not there") : std::nullopt;
                   }});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().redirect_refused);
  EXPECT_EQ(refused.error().message, "not there");
  // Three requests from the first run (/a, /b, /c) and two from the refused one (/a, /b).
  EXPECT_EQ(service.requests().size(), 5u);  // /c was not asked again

  // A probe reads the headers only.
  auto probe = client.send({.url = base + "/c", .skip_body = true});
  ASSERT_TRUE(probe) << probe.error().message;
  EXPECT_EQ(probe->status, 200);
  EXPECT_EQ(probe->body, "");
}

TEST(HttpClient, TrustsOnlyWhatItIsToldAndHttpsOnlyWhenAsked) {
  auto service = FakeService::with_authority(json({{"/x", {reply(200, "trusted")}}}));
  const std::string address = service.base_url() + "/x";
  Client system_trust = make_client();
  // The same address fails here and succeeds below; only the CA file differs.
  EXPECT_FALSE(system_trust.send({.url = address}));
  Client own_trust = make_client({.ca_file = service.ca_file().string()});
  auto got = own_trust.send({.url = address});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "trusted");

  FakeService plain(json({{"/x", {reply(200, "plain")}}}));
  Client https_only = make_client({.https_only = true});
  EXPECT_FALSE(https_only.send({.url = plain.base_url() + "/x"}));
  // The plain address is refused before anything is sent to it.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(FormUrlencode, WritesAsHtmlFormsDo) {
  // Characters that separate pairs are escaped inside names and values, so "a&b" becomes a%26b and
  // "x=y+z" becomes x%3Dy%2Bz. The tilde is escaped too, and the two bytes C3 A9 of one UTF-8
  // letter are written as %C3%A9, byte by byte.
  EXPECT_EQ(form_urlencode({{"q", "1200 Grant St, Denver"}, {"a&b", "x=y+z"}, {"k", "*-._~/\xC3\xA9"}}),
            "q=1200+Grant+St%2C+Denver&a%26b=x%3Dy%2Bz&k=*-._%7E%2F%C3%A9");
  EXPECT_EQ(form_urlencode({}), "");
}

TEST(BuildUrl, AppendsTheQueryAndRefusesWhatIsNoHttpAddress) {
  auto url = build_url("http://127.0.0.1:8080", "/search", {{"format", "jsonv2"}, {"q", "a b"}});
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "http://127.0.0.1:8080/search?format=jsonv2&q=a+b");
  // The base already has a query, so the new pair is joined with "&" and not with a second "?".
  auto more = build_url("https://example.org/api?key=1", "", {{"q", "x"}});
  ASSERT_TRUE(more);
  EXPECT_EQ(*more, "https://example.org/api?key=1&q=x");
  // In turn: no scheme, a scheme other than http or https, a space in the host, and nothing but
  // the path.
  for (const char* bad : {"not a url", "ftp://example.org", "http://exa mple.org", ""}) {
    auto refused = build_url(bad, "/search", {});
    EXPECT_FALSE(refused) << bad;
    // EXPECT_FALSE lets the test go on, and error() may be read only when there is an error.
    if (!refused) {
      EXPECT_FALSE(refused.error().empty());
    }
  }
}

}  // namespace
}  // namespace zarvo::http
