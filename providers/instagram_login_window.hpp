#pragma once
// The Instagram sign-in window: a second window of the program whose web view,
// with its own browser data, shows the site's sign-in pages; a watcher thread
// reads that view's cookies once a second and keeps the session once both
// sign-in cookies are there. The window itself is the desktop shell's
// (InstagramLoginShell); without a display there is none and opening fails.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/instagram_session.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::providers {

inline constexpr std::string_view kInstagramLoginTitle = "Sign in to Instagram - Zarvo";
inline constexpr std::string_view kInstagramBrowserFolder = "instagram-browser";
inline constexpr std::string_view kInstagramBrowserClearMarker = "instagram-browser.clear";

struct InstagramWindowSpec {
  std::string start_url;
  std::string user_agent;
  std::filesystem::path data_folder;  // the web view's own cookies and storage
  int width = 480, height = 780;
  int min_width = 380, min_height = 560;
};

// What the sign-in flow needs of the desktop shell. Every member may be
// called from any thread; the shell does the work on its own loop.
class InstagramLoginShell {
 public:
  virtual ~InstagramLoginShell() = default;
  virtual bool window_exists() = 0;
  // Unminimizes and focuses the window; failures are ignored.
  virtual void show_again() = 0;
  // Asks the window to close / destroys it at once; failures are ignored.
  virtual void close_window() = 0;
  virtual void destroy_window() = 0;
  // Builds the window labelled "instagram-login". Its navigations pass the
  // program's navigation guard, and a request for a new window goes to
  // handle_instagram_new_window.
  virtual std::expected<void, std::string> build_window(const InstagramWindowSpec& spec) = 0;
  // The cookies the view would send to `url`, in the browser's order.
  virtual std::expected<std::vector<StoredInstagramCookie>, std::string> read_cookies(const std::string& url) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Forgets every cookie of the view's live browser data.
  virtual void clear_cookies() = 0;
};

// The watcher's time, which tests step by hand.
class WatchClock {
 public:
  virtual ~WatchClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds how_long) = 0;
};
std::shared_ptr<WatchClock> steady_watch_clock();

// The shell installs itself when it has a window; nothing is installed in a
// headless call or the automation transport.
void install_instagram_login_shell(std::shared_ptr<InstagramLoginShell> shell);
std::shared_ptr<InstagramLoginShell> installed_instagram_login_shell();

struct InstagramLoginDeps {
  std::shared_ptr<InstagramLoginShell> shell;  // null without a display
  std::shared_ptr<WatchClock> clock;
  std::shared_ptr<shell::EventSink> events;
  // Starts the watcher; by default on a detached thread of its own.
  std::function<void(std::function<void()>)> start_watcher{};
};

// A Chromium user agent of the major version 141.
std::string instagram_login_user_agent();

std::expected<void, std::string> open_instagram_login(const InstagramLoginDeps& deps);
std::expected<void, std::string> sign_out_instagram(const InstagramLoginDeps& deps);

// The watcher's body: polls until the window goes, the time runs out or a
// signed-in session is kept, and emits one "instagram-login" event.
void watch_instagram_login(const InstagramLoginDeps& deps, const std::string& user_agent, std::uint64_t sign_outs_seen);
// How many sign-outs this process has seen; a watcher that started before
// the latest one keeps nothing.
std::uint64_t instagram_sign_out_count();

// The new-window handler of the sign-in view: never a new window; an allowed
// address is loaded in the sign-in view itself.
void handle_instagram_new_window(const std::string& url);

// Deletes the browser data folder, or leaves the marker that asks the next
// opening to do it.
void clear_instagram_browser_data(const std::filesystem::path& data_folder);

// Destroys the sign-in window with the main one.
void close_instagram_login_window();

}  // namespace zarvo::providers
