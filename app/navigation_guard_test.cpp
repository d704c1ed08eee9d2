#include "app/navigation_guard.hpp"

#include <gtest/gtest.h>

namespace zarvo::app {
namespace {

struct Row {
  const char* url;
  bool in_main;
  bool in_sign_in;
};

const Row kRows[] = {
    // The program's own page and loopback servers, any port and path.
    {"zarvo://app/index.html", true, true},
    {"http://localhost:5173/any/path?q", true, true},
    {"http://LOCALHOST/", true, true},
    {"https://media.localhost/", true, true},
    {"http://127.0.0.1:61234/evidence/photo.jpg", true, true},
    {"http://127.1/", true, true},
    {"http://[::1]:8000/", true, true},
    {"http://[0:0::1]/", true, true},
    {"http://127.0.0.2/", false, false},
    {"http://[::2]/", false, false},
    {"http://localhost.evil.example/", false, false},
    {"http://evil-localhost/", false, false},
    {"ws://localhost/", false, false},
    // Pages that carry their own content.
    {"data:text/html,<p>x</p>", true, true},
    {"blob:zarvo://app/0f1e", true, true},
    {"about:blank", true, true},
    // Never, anywhere.
    {"file:///etc/passwd", false, false},
    {"javascript:alert(1)", false, false},
    {"ftp://localhost/", false, false},
    {"not a url", false, false},
    // Outside sites: only the sign-in view, and only on the allow-list.
    {"https://www.instagram.com/accounts/login/", false, true},
    {"https://instagram.com./", false, true},
    {"https://static.cdninstagram.com/x.js", false, true},
    {"https://m.facebook.com/", false, true},
    {"http://www.instagram.com/", false, false},
    {"https://instagram.com.evil.example/", false, false},
    {"https://evilinstagram.com/", false, false},
    {"https://user@instagram.com@evil.example/", false, false},
    {"https://evil.example\\@instagram.com/", false, false},
    {"https://example.com/", false, false},
};

TEST(NavigationGuard, DecidesByUrlAndView) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(navigation_guard_filter("main", row.url), row.in_main);
    EXPECT_EQ(navigation_guard_filter("instagram-login", row.url), row.in_sign_in);
    // Only the exact label opens the allow-list.
    EXPECT_EQ(navigation_guard_filter("Instagram-Login", row.url), row.in_main);
  }
}

}  // namespace
}  // namespace zarvo::app
