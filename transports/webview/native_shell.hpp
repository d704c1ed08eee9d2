#pragma once
// The program's window on a Linux desktop: a GTK 3 window "main" with a
// WebKitGTK web view showing the embedded front end, its command bridge, the
// events it receives, and the native dialogs it opens.
//
// The window is a module of its own, zarvo-window.so beside the program, and
// only it links GTK and WebKitGTK: the program loads it when it may open a
// window, so a headless call or the automation transport never maps the two
// hundred libraries those bring. The module binds to the program's own code,
// which the program exports for it (app/window_exports.list).
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/embed/asset_table.hpp"
#include "platform/desktop/key_stroke.hpp"
#include "shell/dispatch/dispatcher.hpp"
#include "shell/dispatch/shell_operations.hpp"

namespace zarvo::webview {

// Runs a task on the window's main loop, from any thread.
using MainLoopPost = std::function<void(std::function<void()>)>;

// What watches the main window's keyboard: started by the setup step with the
// window's event sink and the way onto its main loop, then handed every key before the page sees it (true
// swallows the key), and told when the window gains or loses focus. Each
// member may be empty.
struct KeyWatch {
  std::function<void(std::shared_ptr<shell::EventSink>, MainLoopPost)> start;
  std::function<bool(const desktop::KeyStroke&)> key;
  std::function<void()> focus_gained;
  std::function<void()> focus_lost;
};

struct NativeShellOptions {
  shell::Dispatcher* dispatcher = nullptr;
  const frontend::AssetTable* assets = nullptr;
  // Consulted before every navigation of every web view.
  std::function<bool(std::string_view view_label, std::string_view url)> navigation_filter;
  // The program's own arguments (after its path), for a relaunch.
  std::vector<std::string> arguments;
  std::shared_ptr<shell::DialogScript> dialog_script;  // may be null
  // A test harness added to the page after the page's own scripts.
  std::optional<std::string> test_page_script;
  KeyWatch key_watch;
};

// What the window module offers.
struct WindowModule {
  // Initialises GTK when a display can be opened; false when there is none.
  bool (*open_display)(int& argc, char**& argv);
  // A modal box with one OK button and no owner window; returns once
  // dismissed. Needs open_display first.
  void (*show_message_box)(const std::string& caption, const std::string& text, bool warning);
  // Opens the main window, runs the setup step, loads the start page and runs
  // the window loop. Never returns: the process ends when the loop does (or
  // through exit_app).
  void (*run_native_shell)(NativeShellOptions options);
};

// The module's one entry point, looked up by this name.
inline constexpr const char* kWindowModuleEntry = "zarvo_window_module";
extern "C" const WindowModule* zarvo_window_module();

// Loads the window module from beside the program; the reason in words when
// it cannot.
std::expected<const WindowModule*, std::string> load_window_module();

}  // namespace zarvo::webview
