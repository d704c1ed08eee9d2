#include "transports/webview/native_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "platform/crypto/base64.hpp"
#include "platform/crypto/random.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/process/child.hpp"
#include "providers/instagram_login.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/folders/app_info.hpp"
#include "shell/window_watch/navigation.hpp"
#include "shell/window_watch/page_watchdog.hpp"
#include "shell/window_watch/renderer_failure.hpp"
#include "transports/webview/dialogs.hpp"
#include "transports/webview/drop_target.hpp"
#include "transports/webview/instagram_login_window.hpp"
#include "transports/webview/main_thread.hpp"
#include "transports/webview/virtual_keys.hpp"

namespace zarvo::webview {

namespace {

constexpr const char* kHandlerName = "zarvo";
constexpr const char* kRefused = "Zarvo's commands answer only Zarvo's own page.";
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

void show_message_box(const std::string& caption, const std::string& text, bool warning);

// Defines the page's bridge before any page script runs, in the top frame of
// our own page only. WebKit hands the raw handler to every frame and never
// says which one posted, so the handler refuses messages without the token,
// and only this closure knows it; frames of other origins cannot reach it.
std::string bridge_script(const std::string& token) {
  return fmt::format(R"js((() => {{
  if (window.top !== window || location.origin !== "zarvo://app") return;
  const handler = window.webkit.messageHandlers.{handler};
  const post = handler.postMessage.bind(handler);
  const token = "{token}";
  Object.defineProperty(window, "__zarvoNative", {{
    value: Object.freeze({{ postMessage: (message) => post(Object.assign({{}}, message, {{ token }})) }}),
    enumerable: false, configurable: false, writable: false,
  }});
}})();)js",
                     fmt::arg("handler", kHandlerName), fmt::arg("token", token));
}

bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

// One answer to one script message; replies on the main thread, once.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() {
    if (!sent_) webkit_script_message_reply_return_error_message(reply_, "Zarvo did not answer.");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void send(const shell::CommandResult& result) {
    if (!result) return send_json(json{{"ok", false}, {"error", result.error()}});
    if (result->is_binary()) {
      const auto& bytes = result->bytes();
      return send_json(json{{"ok", true}, {"bytesBase64", crypto::base64_encode(bytes.data(), bytes.size())}});
    }
    send_text("{\"ok\":true,\"value\":" + result->text() + "}");
  }

 private:
  void send_json(const json& answer) { send_text(json_text(answer)); }
  void send_text(const std::string& text) {
    if (sent_) return;
    sent_ = true;
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

class NativeShell;
NativeShell* the_shell = nullptr;

class MainWindowHandle final : public shell::CallingWindow {
 public:
  std::string label() const override { return shell::kMainWindowLabel; }
  std::expected<shell::RgbaImage, std::string> capture_client_rect(const shell::DeviceRect& rect) override;
};

class NativeEventSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override;
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override;
};

class NativeShell {
 public:
  explicit NativeShell(NativeShellOptions options)
      : options_(std::move(options)),
        token_(crypto::random_hex(32)),
        events_(std::make_shared<NativeEventSink>()),
        window_handle_(std::make_shared<MainWindowHandle>()),
        host_(WindowShellHost::Window{[this] { return window_ ? GTK_WINDOW(window_) : nullptr; },
                                      [this] {
                                        if (window_) gtk_widget_destroy(window_);
                                      },
                                      [this] {
                                        if (view_alive_) webkit_web_view_reload(view_);
                                      }}),
        responder_(responder_hooks()) {}

  [[noreturn]] void run() {
    create_context();
    create_main_window();
    providers::install_instagram_login_shell(make_instagram_login_shell(InstagramLoginHost{
        options_.navigation_filter,
        [this](GtkWidget* window) { windows_[std::string(providers::kInstagramLoginLabel)] = window; },
        [this] { windows_.erase(std::string(providers::kInstagramLoginLabel)); }}));
    shell::setup_app(
        shell::SetupHooks{[this] { attach_renderer_watch(); },
                          [this] { shell::start_page_watchdog([this] { return reload_from_watchdog(); }); },
                          [this] {
                            if (options_.key_watch.start) options_.key_watch.start(events_, on_main_thread);
                          }});
    webkit_web_view_load_uri(view_, std::string(shell::kAppStartUrl).c_str());
    gtk_widget_show_all(window_);
    gtk_main();
    shell::exit_process(0);
  }

  bool showing_app_page() const {
    if (!view_alive_) return false;
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && shell::is_app_page(uri);
  }

  void evaluate_in_page(const std::string& script) {
    if (showing_app_page())
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void emit(std::string_view event, const json& payload) { events_->emit(event, payload); }

  std::expected<shell::RgbaImage, std::string> capture(const shell::DeviceRect& rect);

 private:
  shell::DisplayFailureResponder::Hooks responder_hooks() {
    return shell::DisplayFailureResponder::Hooks{
        shell::now_unix_secs,
        [this] {
          if (!view_alive_) return false;
          webkit_web_view_reload(view_);
          return true;
        },
        shell::is_exiting,
        [](const std::string& message) { show_message_box(shell::kProductName, message, true); },
        shell::run_exit_steps,
        desktop::release_single_instance,
        process::executable_path,
        [this](bool without_gpu, const std::filesystem::path& executable) {
          return shell::relaunch_self(without_gpu, executable, options_.arguments);
        },
        [](const std::string& line) { (void)shell::write_frontend_diagnostic(line); },
        [](int code) { shell::exit_process(code); }};
  }

  void create_context() {
    WebKitWebsiteDataManager* data = nullptr;
    if (auto folder = desktop::web_view_data_dir()) {
      const std::string base = folder->string();
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", base.c_str(),
                                             nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    const std::string scheme(shell::kAppScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_app_scheme_request, this, nullptr);
  }

  void create_main_window() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* const app_pages[] = {"zarvo://app/*", nullptr};
    add_script(content, bridge_script(token_), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages);
    if (options_.test_page_script)
      add_script(content, *options_.test_page_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, app_pages);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (shell::started_without_gpu())
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    DropTarget::attach(GTK_WIDGET(view_),
                       [this](std::string_view event, const json& payload) { emit(event, payload); });

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), shell::kProductName);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_main_destroyed), this);
    // Connected before the window's own handling, which hands keys on to the
    // focused widget: these see every key of the window, also those meant
    // for a frame inside the page.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_event), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key_event), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    windows_[shell::kMainWindowLabel] = window_;
    view_alive_ = true;
  }

  static void add_script(WebKitUserContentManager* content, const std::string& source,
                         WebKitUserScriptInjectionTime when, const char* const* allow) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  void attach_renderer_watch() {
    const gulong terminated =
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
    const gulong responsive =
        g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), this);
    if (terminated == 0 || responsive == 0) responder_.watch_unavailable();
  }

  // Runs on the watchdog's thread: the reload itself is the main loop's.
  bool reload_from_watchdog() {
    if (!view_alive_) return false;
    on_main_thread([this] {
      if (view_alive_) webkit_web_view_reload(view_);
    });
    return true;
  }

  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    auto url = url::parse(webkit_uri_scheme_request_get_uri(request));
    std::optional<frontend::Asset> asset;
    if (url && shell::is_app_page(*url)) asset = self->options_.assets->find_url_path(url->path);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); },
        bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    if (const auto policy = frontend::content_policy_for(url->path)) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", std::string(*policy).c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // The program has one window; a page's request for another is never granted.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && self->options_.navigation_filter(shell::kMainWindowLabel, uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    std::optional<json> message;
    if (jsc_value_is_object(value)) {
      gchar* text = jsc_value_to_json(value, 0);
      if (text) message = parse_json(text);
      g_free(text);
    }
    if (!message || !message->is_object() || !self->showing_app_page() ||
        !same_secret(json_string_field(*message, "token"), self->token_)) {
      answer->send(std::unexpected(std::string(kRefused)));
      return TRUE;
    }
    json args = json::object();
    if (auto it = message->find("args"); it != message->end() && !it->is_null()) args = *it;
    shell::Resolver resolve = [answer](shell::CommandResult result) {
      on_main_thread([answer, result = std::move(result)] { answer->send(result); });
    };
    const std::string kind = json_string_field(*message, "kind");
    if (kind == "shell") {
      shell::run_shell_operation(json_string_field(*message, "operation"), args, self->host_,
                                 self->options_.dialog_script.get(), resolve);
    } else if (kind == "invoke") {
      const std::string name = json_string_field(*message, "command");
      shell::CommandCall call{name, shell::CommandArgs(name, std::move(args)),
                              shell::CommandContext{self->events_, self->window_handle_}, resolve};
      if (!self->options_.dispatcher->log_and_dispatch_command(std::move(call)))
        answer->send(std::unexpected(shell::command_not_found_text(name)));
    } else {
      answer->send(std::unexpected(fmt::format("Unknown message kind \"{}\".", kind)));
    }
    return TRUE;
  }

  // The page decides; it runs its own close flow and then calls exit_app. A
  // window that is not showing our page has no one to ask.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    if (!self->showing_app_page()) return FALSE;
    self->emit("shell:close-requested", json::object());
    return TRUE;
  }

  static gboolean on_key_event(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    if (!self->options_.key_watch.key) return FALSE;
    // The key as it is without Shift (Shift+1 is the 1 key), Num Lock kept
    // as Windows keeps it for the keypad.
    guint keyval = event->keyval;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
    gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                        static_cast<GdkModifierType>(event->state & GDK_MOD2_MASK), event->group,
                                        &keyval, nullptr, nullptr, nullptr);
    desktop::KeyStroke key;
    key.vk = virtual_key_of(keyval);
    key.scan = event->hardware_keycode >= 8 ? event->hardware_keycode - 8u : 0u;
    key.extended = is_extended_key(keyval);
    key.press = event->type == GDK_KEY_PRESS;
    key.injected = event->send_event != 0;
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    key.shift = (event->state & GDK_SHIFT_MASK) != 0;
    key.super = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
    key.foreground = gtk_window_is_active(GTK_WINDOW(widget));
    return self->options_.key_watch.key(key) ? TRUE : FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    if (self->options_.key_watch.focus_gained) self->options_.key_watch.focus_gained();
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    if (self->options_.key_watch.focus_lost) self->options_.key_watch.focus_lost();
    return FALSE;
  }

  static void on_main_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<NativeShell*>(data);
    self->view_alive_ = false;
    self->windows_.erase(shell::kMainWindowLabel);
    self->window_ = nullptr;
    // The sign-in window goes with the main one.
    providers::close_instagram_login_window();
    if (self->windows_.empty()) gtk_main_quit();
  }

  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    // Ending the process ourselves is not a failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const auto why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? shell::ProcessFailureReason::OutOfMemory
                                                                        : shell::ProcessFailureReason::Crashed;
    static_cast<NativeShell*>(data)->responder_.on_process_failed(shell::ProcessFailure{
        static_cast<std::uint32_t>(shell::ProcessFailureKind::RenderProcessExited), static_cast<std::int32_t>(why), 0});
  }

  static void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (webkit_web_view_get_is_web_process_responsive(view)) return;
    static_cast<NativeShell*>(data)->responder_.on_process_failed(
        shell::ProcessFailure{static_cast<std::uint32_t>(shell::ProcessFailureKind::RenderProcessUnresponsive),
                              static_cast<std::int32_t>(shell::ProcessFailureReason::Unresponsive), 0});
  }

  NativeShellOptions options_;
  std::string token_;
  std::shared_ptr<NativeEventSink> events_;
  std::shared_ptr<MainWindowHandle> window_handle_;
  WindowShellHost host_;
  shell::DisplayFailureResponder responder_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> view_alive_{false};
  std::map<std::string, GtkWidget*, std::less<>> windows_;  // by label
};

void NativeEventSink::emit(std::string_view event, const json& payload) {
  emit_written(event, shell::WrittenJson{json_text(payload)});
}

void NativeEventSink::emit_written(std::string_view event, const shell::WrittenJson& payload) {
  std::string script = fmt::format("window.__zarvoShellEvent && window.__zarvoShellEvent({}, {});",
                                   json_text(json(std::string(event))), payload.text);
  on_main_thread([script = std::move(script)] {
    if (the_shell) the_shell->evaluate_in_page(script);
  });
}

std::expected<shell::RgbaImage, std::string> MainWindowHandle::capture_client_rect(const shell::DeviceRect& rect) {
  if (!the_shell) return std::unexpected(std::string("Failed to get native window handle: the window is closed"));
  return the_shell->capture(rect);
}

// The view as it shows now, taken by WebKit and waited for on a nested loop,
// since the command answers synchronously.
std::expected<shell::RgbaImage, std::string> NativeShell::capture(const shell::DeviceRect& rect) {
  if (!view_alive_) return std::unexpected(std::string("Failed to get native window handle: the window is closed"));
  struct Wait {
    GMainLoop* loop;
    cairo_surface_t* surface = nullptr;
  } wait{g_main_loop_new(nullptr, FALSE)};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        g_main_loop_quit(w->loop);
      },
      &wait);
  g_main_loop_run(wait.loop);
  g_main_loop_unref(wait.loop);
  if (!wait.surface)
    return std::unexpected(std::string("Failed to access the application window for screenshot capture."));
  cairo_surface_t* surface = wait.surface;
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    cairo_surface_destroy(surface);
    return std::unexpected(std::string("Failed to read screenshot pixels."));
  }
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  shell::RgbaImage image{rect.width, rect.height, shell::Bytes(static_cast<std::size_t>(rect.width) * rect.height * 4)};
  for (std::int32_t row = 0; row < rect.height; ++row) {
    const std::int64_t y = static_cast<std::int64_t>(rect.top) + row;
    for (std::int32_t column = 0; column < rect.width; ++column) {
      const std::int64_t x = static_cast<std::int64_t>(rect.left) + column;
      std::uint8_t* out = image.pixels.data() + (static_cast<std::size_t>(row) * rect.width + column) * 4;
      out[3] = 0xFF;  // beyond the view the picture is black
      if (x >= width || y >= height) continue;
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
      out[0] = static_cast<std::uint8_t>(pixel >> 16);
      out[1] = static_cast<std::uint8_t>(pixel >> 8);
      out[2] = static_cast<std::uint8_t>(pixel);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

bool open_display(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

void show_message_box(const std::string& caption, const std::string& text, bool warning) {
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

[[noreturn]] void run_native_shell(NativeShellOptions options) {
  static NativeShell instance(std::move(options));
  the_shell = &instance;
  instance.run();
}

}  // namespace

extern "C" const WindowModule* zarvo_window_module() {
  static constexpr WindowModule module{open_display, show_message_box, run_native_shell};
  return &module;
}

}  // namespace zarvo::webview
