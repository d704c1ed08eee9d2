/*
 * Runs the Instagram sign-in from opening the window to a stored session, and undoes it on
 * sign-out. Opening prepares the browser folder, has the shell build the window and hands a
 * polling loop to a watcher, which reads cookies until it can save a session, the window goes or
 * time runs out. Sign-out and watcher run on different threads and meet in one counter: the
 * watcher gets its value at opening and saves nothing once it has changed. The installed shell,
 * guarded by a mutex, serves the callers that have no InstagramLoginDeps at hand.
 */
#include "providers/instagram_login_window.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/json/json.hpp"
#include "platform/time/civil.hpp"
#include "platform/url/url.hpp"
#include "providers/instagram_login.hpp"
#include "providers/instagram_settings.hpp"
#include "shell/dispatch/threads.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::providers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEvent = "instagram-login";
constexpr auto kPoll = std::chrono::seconds(1);
// Compared with > after each one-second sleep, so a poll at exactly 1200 s still reads cookies and
// a later one gives up.
constexpr auto kGiveUpAfter = std::chrono::seconds(1200);
constexpr const char* kChromeMajor = "141";

// Guards `installed`. The getter hands out a copy of the pointer, so calls on the shell run
// without this lock held.
std::mutex installed_lock;
std::shared_ptr<InstagramLoginShell> installed;
// Only ever rises; watchers test it for a change, not for a particular value.
std::atomic<std::uint64_t> sign_outs{0};

// A steady clock keeps the time limit unaffected when the system's wall clock is set.
class SteadyClock final : public WatchClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds how_long) override { std::this_thread::sleep_for(how_long); }
};

// Logs the state alone, without the message or any cookie. The result is dropped so that a failed
// log write does not stop the sign-in.
void write_diagnostics(std::string_view state) {
  (void)shell::append_log_line(shell::kDiagnosticsLog,
                               json_text(ordered_json{{"phase", "instagramLogin"}, {"state", state}}));
}

// The payload has a "message" key even without a message, as null, and ordered_json keeps "state"
// first.
void emit_instagram_login(shell::EventSink& events, std::string_view state, std::optional<std::string> message) {
  write_diagnostics(state);
  ordered_json payload{{"state", state}, {"message", nullptr}};
  if (message) payload["message"] = *message;
  events.emit_written(kEvent, shell::written_json(payload));
}

// A cookie that is present but empty counts as missing.
bool has_value(const std::vector<StoredInstagramCookie>& cookies, std::string_view name) {
  for (const auto& cookie : cookies)
    if (cookie.name == name && !cookie.value.empty()) return true;
  return false;
}

// The web view makes its data folder; it is made here first so that the
// sign-in cookies in it are the user's alone.
void prepare_private_folder(const fs::path& folder) {
  // A failure here is not reported; opening goes on to build_window. The mode is set on each
  // opening, so a folder left from an earlier one is narrowed to its owner too.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  ::chmod(folder.c_str(), 0700);
}

// Whether the file system can tell anything about `path` (a link counts as there).
bool metadata_readable(const fs::path& path) {
  // symlink_status does not follow links, so a dangling link is still found and can be deleted. An
  // error gives an unknown status, which exists() takes as false.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::shared_ptr<WatchClock> steady_watch_clock() { return std::make_shared<SteadyClock>(); }

void install_instagram_login_shell(std::shared_ptr<InstagramLoginShell> shell) {
  std::lock_guard lock(installed_lock);
  installed = std::move(shell);
}

std::shared_ptr<InstagramLoginShell> installed_instagram_login_shell() {
  std::lock_guard lock(installed_lock);
  return installed;
}

std::string instagram_login_user_agent() {
  // This desktop has no WebView2 runtime to ask for its version, so the
  // major version is always the fallback one.
  return fmt::format(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{0}.0.0.0 "
      "Safari/537.36 Edg/{0}.0.0.0",
      kChromeMajor);
}

std::uint64_t instagram_sign_out_count() { return sign_outs.load(); }

std::expected<void, std::string> open_instagram_login(const InstagramLoginDeps& deps) {
  // The window already open has its watcher, so no second one is started.
  if (deps.shell && deps.shell->window_exists()) {
    deps.shell->show_again();
    return {};
  }
  auto folder = shell::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  // Must come before build_window, while no view built here is using the folder yet.
  if (metadata_readable(*folder / kInstagramBrowserClearMarker)) clear_instagram_browser_data(*folder);
  const std::string user_agent = instagram_login_user_agent();
  const std::string start = instagram_site_url() + "/accounts/login/";
  // Checked before the folder is made or a window built, so a bad site address leaves nothing
  // behind.
  if (!url::parse(start)) return std::unexpected(fmt::format("Instagram sign-in address: not a valid URL ({})", start));

  InstagramWindowSpec spec{start, user_agent, *folder / kInstagramBrowserFolder};
  prepare_private_folder(spec.data_folder);
  // A null shell takes the same path as a failed build: one error record and the same message
  // prefix.
  std::expected<void, std::string> built =
      deps.shell ? deps.shell->build_window(spec) : std::unexpected(std::string("there is no display to show it on"));
  if (!built) {
    const std::string message = "Zarvo could not open Instagram's sign-in window: " + built.error();
    shell::append_error_record("instagram-login", "open", message);
    return std::unexpected(message);
  }
  write_diagnostics("open");
  // The closure owns copies of deps and the user agent, since the watcher outlives this call. The
  // count is taken here and not in the watcher, so a sign-out before the thread's first step is
  // noticed too.
  auto body = [deps, user_agent, seen = instagram_sign_out_count()] { watch_instagram_login(deps, user_agent, seen); };
  if (deps.start_watcher)
    deps.start_watcher(std::move(body));
  else
    shell::spawn_named_thread("instagram-login-watch", std::move(body));
  return {};
}

void watch_instagram_login(const InstagramLoginDeps& deps, const std::string& user_agent,
                           std::uint64_t sign_outs_seen) {
  // Not null here: open_instagram_login returns an error before starting a watcher when there is
  // no shell.
  InstagramLoginShell& window = *deps.shell;
  WatchClock& clock = *deps.clock;
  const auto started = clock.now();
  const std::string cookie_url = instagram_site_url() + "/";
  bool cookie_failure_reported = false;
  std::vector<StoredInstagramCookie> cookies;
  for (;;) {
    clock.sleep(kPoll);
    if (!window.window_exists()) return emit_instagram_login(*deps.events, "closed", std::nullopt);
    if (clock.now() - started > kGiveUpAfter) {
      window.close_window();
      return emit_instagram_login(*deps.events, "timedOut", std::nullopt);
    }
    // A failed read does not end the wait. Only the first is recorded, or a lasting failure would
    // add a record every second.
    auto read = window.read_cookies(cookie_url);
    if (!read) {
      if (!cookie_failure_reported) shell::append_error_record("instagram-login", "cookies", read.error());
      cookie_failure_reported = true;
      continue;
    }
    // Both cookies need a value in the same read; one alone means the sign-in is not finished.
    if (has_value(*read, "sessionid") && has_value(*read, "ds_user_id")) {
      cookies = std::move(*read);
      break;
    }
  }

  StoredInstagramSession session{time::rfc3339_utc(std::chrono::system_clock::now()), user_agent, {}};
  for (auto& cookie : cookies)
    if (!cookie.value.empty()) session.cookies.push_back(std::move(cookie));
  // A sign-out since these cookies were read has closed the window and
  // thrown the session away; writing it now would bring it back.
  if (instagram_sign_out_count() != sign_outs_seen) return emit_instagram_login(*deps.events, "closed", std::nullopt);
  // Either way one event goes out and the window closes below. The loop has ended by then, so this
  // closing is not reported as "closed".
  if (auto kept = write_instagram_session(session); !kept) {
    shell::append_error_record("instagram-login", "save", kept.error());
    emit_instagram_login(*deps.events, "failed", kept.error());
  } else {
    emit_instagram_login(*deps.events, "signedIn", std::nullopt);
  }
  window.close_window();
}

std::expected<void, std::string> sign_out_instagram(const InstagramLoginDeps& deps) {
  // Raised before anything is closed or deleted, so that a watcher already holding cookies finds
  // the count changed when it compares.
  sign_outs.fetch_add(1);
  if (deps.shell) {
    if (deps.shell->window_exists()) deps.shell->close_window();
    deps.shell->clear_cookies();
  }
  auto folder = shell::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  const fs::path session = *folder / kInstagramSessionFile;
  // remove() returns false without an error when the file is already gone, so only a real failure
  // is returned. In that case the browser data stays.
  if (std::error_code ec; metadata_readable(session) && !fs::remove(session, ec) && ec)
    return std::unexpected("Could not sign out of Instagram: " + desktop::os_error_text(ec));
  folder = shell::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  clear_instagram_browser_data(*folder);
  return {};
}

// Addresses that do not parse or are outside the configured domains are dropped silently. The
// thread has its own copy of `url` and looks the window up when it runs, so a window closed
// meanwhile is left alone.
void handle_instagram_new_window(const std::string& url) {
  auto parsed = url::parse(url);
  const auto domains = instagram_allowed_domains();
  if (!parsed || !instagram_login_url_allowed(*parsed, domains)) return;
  shell::spawn_named_thread("instagram-login-navigate", [url] {
    if (auto window = installed_instagram_login_shell(); window && window->window_exists()) window->navigate(url);
  });
}

// The marker exists only while a deletion is still owed: a failed remove_all creates it, and a
// later success, or finding no folder, removes it.
void clear_instagram_browser_data(const fs::path& data_folder) {
  const fs::path folder = data_folder / kInstagramBrowserFolder;
  const fs::path marker = data_folder / kInstagramBrowserClearMarker;
  std::error_code ec;
  if (metadata_readable(folder)) {
    fs::remove_all(folder, ec);
    if (ec) {
      // The temporary stream creates an empty file and closes it at once; only the marker's
      // existence is tested, not its content.
      std::ofstream(marker, std::ios::trunc);
      return;
    }
  }
  fs::remove(marker, ec);
}

void close_instagram_login_window() {
  if (auto window = installed_instagram_login_shell()) window->destroy_window();
}

}  // namespace zarvo::providers
