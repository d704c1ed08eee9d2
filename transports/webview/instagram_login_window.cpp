#include "transports/webview/instagram_login_window.hpp"

#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <optional>

#include "platform/http/client.hpp"
#include "providers/instagram_login.hpp"
#include "shell/window_watch/renderer_failure.hpp"
#include "transports/webview/main_thread.hpp"

namespace zarvo::webview {

namespace {

using Cookies = std::vector<providers::StoredInstagramCookie>;
using CookieRead = std::expected<Cookies, std::string>;

// How long a caller off the main loop waits for it; the loop is busy only
// for moments, so running past this means it is stuck.
constexpr auto kMainLoopWait = std::chrono::seconds(10);

// Runs `task` on the main loop and waits for its value; nothing when the loop
// did not run it in time.
template <class T>
std::optional<T> on_main_and_wait(std::function<T()> task) {
  if (g_main_context_is_owner(g_main_context_default())) return task();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  on_main_thread([promise, task = std::move(task)] { promise->set_value(task()); });
  if (future.wait_for(kMainLoopWait) != std::future_status::ready) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the task failed on the loop
  }
}

class GtkInstagramLogin final : public providers::InstagramLoginShell {
 public:
  explicit GtkInstagramLogin(InstagramLoginHost host) : host_(std::move(host)) {}

  bool window_exists() override {
    return on_main_and_wait<bool>([this] { return window_ != nullptr; }).value_or(false);
  }

  void show_again() override {
    on_main_thread([this] {
      if (!window_) return;
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_present(GTK_WINDOW(window_));
    });
  }

  void close_window() override {
    on_main_thread([this] {
      if (window_) gtk_window_close(GTK_WINDOW(window_));
    });
  }

  void destroy_window() override {
    on_main_and_wait<bool>([this] {
      if (window_) gtk_widget_destroy(window_);
      return true;
    });
  }

  std::expected<void, std::string> build_window(const providers::InstagramWindowSpec& spec) override {
    return on_main_and_wait<std::expected<void, std::string>>([this, spec] { return build(spec); })
        .value_or(std::unexpected(std::string("the window's main loop did not answer")));
  }

  CookieRead read_cookies(const std::string& url) override {
    auto promise = std::make_shared<std::promise<CookieRead>>();
    auto future = promise->get_future();
    on_main_thread([this, promise, url] {
      if (!data_) return promise->set_value(std::unexpected(std::string("the sign-in window has no browser data")));
      WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data_);
      webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, on_cookies,
                                        new std::shared_ptr<std::promise<CookieRead>>(promise));
    });
    if (future.wait_for(kMainLoopWait) != std::future_status::ready)
      return std::unexpected(std::string("WebKit did not list the cookies in time"));
    return future.get();
  }

  void navigate(const std::string& url) override {
    on_main_thread([this, url] {
      if (view_) webkit_web_view_load_uri(view_, url.c_str());
    });
  }

  // Waits until WebKit has cleared them: its network process writes the
  // cookie file as it clears, and a sign-out removes the folder right after.
  void clear_cookies() override {
    auto cleared = std::make_shared<std::promise<void>>();
    auto done = cleared->get_future();
    const bool started =
        on_main_and_wait<bool>([this, cleared] {
          if (!data_) return false;
          webkit_website_data_manager_clear(data_, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, on_cookies_cleared,
                                            new std::shared_ptr<std::promise<void>>(cleared));
          return true;
        }).value_or(false);
    if (started) done.wait_for(kMainLoopWait);
  }

 private:
  static void on_cookies_cleared(GObject* source, GAsyncResult* result, gpointer user) {
    using Cleared = std::shared_ptr<std::promise<void>>;
    std::unique_ptr<Cleared> cleared(static_cast<Cleared*>(user));
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    (*cleared)->set_value();
  }

  std::expected<void, std::string> build(const providers::InstagramWindowSpec& spec) {
    if (window_) return std::unexpected(std::string("a sign-in window is already open"));
    const std::string base = spec.data_folder.string();
    const std::string cache = (spec.data_folder / "cache").string();
    const std::string cookie_file = (spec.data_folder / "cookies.sqlite").string();
    if (data_) g_object_unref(data_);
    data_ = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                            nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_),
                                                 cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Its own context: none of the main view's scheme handlers or messages.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_);
    if (const std::string trusted = http::test_trust_file(); !trusted.empty()) {
      // A test's stand-in site on loopback: the trust file's first certificate,
      // the site's own, is allowed for localhost alone.
      GError* error = nullptr;
      if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(trusted.c_str(), &error)) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
        g_object_unref(certificate);
      } else {
        g_error_free(error);
      }
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);  // the view holds it
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (shell::started_without_gpu())
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(providers::kInstagramLoginTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
    GdkGeometry least{};
    least.min_width = spec.min_width;
    least.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &least, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);
    host_.window_built(window_);
    webkit_web_view_load_uri(view_, spec.start_url.c_str());
    gtk_widget_show_all(window_);
    return {};
  }

  static void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<std::promise<CookieRead>>> promise(
        static_cast<std::shared_ptr<std::promise<CookieRead>>*>(data));
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
      (*promise)->set_value(std::unexpected(std::string(error->message)));
      g_error_free(error);
      return;
    }
    Cookies cookies;
    for (GList* item = list; item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    (*promise)->set_value(std::move(cookies));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkInstagramLogin*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      if (uri) providers::handle_instagram_new_window(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (uri && self->host_.navigation_filter(providers::kInstagramLoginLabel, uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkInstagramLogin*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->host_.window_gone();
  }

  InstagramLoginHost host_;
  // Main loop only. The data manager outlives its window, so that a sign-out
  // after the window closed still clears the live cookies.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebsiteDataManager* data_ = nullptr;
};

}  // namespace

std::shared_ptr<providers::InstagramLoginShell> make_instagram_login_shell(InstagramLoginHost host) {
  return std::make_shared<GtkInstagramLogin>(std::move(host));
}

}  // namespace zarvo::webview
