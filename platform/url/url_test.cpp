#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace zarvo::url {
namespace {

struct Case {
  const char* input;
  const char* scheme;  // nullptr: the parse must fail
  const char* host;    // nullptr: no host
  int port = -1;       // -1: none
};

// What a browser connects to for each text; the rows mark the ways a host
// can be disguised.
const Case kCases[] = {
    {"https://example.com/a?b#c", "https", "example.com"},
    {"HTTP://LOCALHOST:8080/x", "http", "localhost", 8080},
    {"  https://example.com  ", "https", "example.com"},
    {"ht\ttp://exa\nmple.com/", "http", "example.com"},
    {"https://example.com:443/", "https", "example.com"},
    {"http://example.com:80/", "http", "example.com"},
    {"http://example.com:/", "http", "example.com"},
    {"http://example.com:65536/", nullptr, nullptr},
    {"http://example.com:8a/", nullptr, nullptr},
    {"https://user:pw@instagram.com@evil.example/", "https", "evil.example"},
    {"https://evil.example\\@instagram.com/", "https", "evil.example"},
    {"https://evil.example#@instagram.com/", "https", "evil.example"},
    {"https:evil.example", "https", "evil.example"},
    {"https:///\\evil.example/", "https", "evil.example"},
    {"https://%69nstagram.com/", "https", "instagram.com"},
    {"https://\xEF\xBD\x89nstagram\xEF\xBC\x8E"
     "com/",
     "https", "instagram.com"},  // full-width letter and dot
    {"https://b\xC3\xBC"
     "cher.example/",
     "https", "xn--bcher-kva.example"},
    {"https://XN--BCHER-KVA.example/", "https", "xn--bcher-kva.example"},
    {"https://xn--a.example/", nullptr, nullptr},  // not valid punycode
    {"https://ex%00ample.com/", nullptr, nullptr},
    {"https://exa mple.com/", nullptr, nullptr},
    {"https://@/", nullptr, nullptr},
    {"https:///", nullptr, nullptr},
    {"http://127.0.0.1:1420/", "http", "127.0.0.1", 1420},
    {"http://127.1/", "http", "127.0.0.1"},
    {"http://2130706433/", "http", "127.0.0.1"},
    {"http://0x7f.0.0.1/", "http", "127.0.0.1"},
    {"http://0177.0.0.1/", "http", "127.0.0.1"},
    {"http://127.0.0.1./", "http", "127.0.0.1"},
    {"http://256.0.0.1/", nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://foo.09/", nullptr, nullptr},
    {"http://09.foo/", "http", "09.foo"},
    {"http://[::1]:3000/", "http", "[::1]", 3000},
    {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]"},
    {"http://[::ffff:127.0.0.1]/", "http", "[::ffff:7f00:1]"},
    {"http://[1:0:0:2:0:0:0:3]/", "http", "[1:0:0:2::3]"},
    {"http://[::1/", nullptr, nullptr},
    {"http://[1::2::3]/", nullptr, nullptr},
    {"zarvo://app/index.html", "zarvo", "app"},
    {"zarvo://APP/index.html", "zarvo", "APP"},
    {"data:text/html,<p>hi</p>", "data", nullptr},
    {"blob:zarvo://app/1234", "blob", nullptr},
    {"about:blank", "about", nullptr},
    {"javascript:alert(1)", "javascript", nullptr},
    {"mailto:someone@example.com", "mailto", nullptr},
    {"file:///etc/passwd", "file", ""},
    {"file://localhost/etc/passwd", "file", ""},
    {"file://server/share", "file", "server"},
    {"/relative/path", nullptr, nullptr},
    {"1http://x/", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(UrlParse, HostsAsTheBrowserSeesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse(c.input);
    if (!c.scheme) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->scheme, c.scheme);
    if (c.host)
      EXPECT_EQ(parsed->host, std::optional<std::string>(c.host));
    else
      EXPECT_FALSE(parsed->host.has_value());
    if (c.port < 0)
      EXPECT_FALSE(parsed->port.has_value());
    else
      EXPECT_EQ(parsed->port, std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.port)));
  }
}

TEST(UrlParse, KeepsCredentialsPathQueryAndFragmentApart) {
  auto parsed = parse("https://ann:secret@example.com/a/b?c=1&d#frag?x");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->username, "ann");
  EXPECT_EQ(parsed->password, "secret");
  EXPECT_EQ(parsed->path, "/a/b");
  EXPECT_EQ(parsed->query, "c=1&d");
  EXPECT_EQ(parsed->fragment, "frag?x");
  auto opaque = parse("data:text/plain,a?b#c");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->path, "text/plain,a");
}

TEST(PercentEncode, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(percent_encode("1.2.3+b 1"), "1.2.3%2Bb%201");
  EXPECT_EQ(percent_encode("aZ09-._~/?%\xC3\xA9"), "aZ09-._~%2F%3F%25%C3%A9");
  EXPECT_EQ(percent_encode(std::string_view("\0", 1)), "%00");
}

}  // namespace
}  // namespace zarvo::url
