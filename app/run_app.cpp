#include "app/run_app.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "app/navigation_guard.hpp"
#include "frontend/embed/asset_table.hpp"
#include "media/media_stream.hpp"
#include "platform/crypto/random.hpp"
#include "platform/desktop/single_instance.hpp"
#include "transports/serve/automation_server.hpp"
#include "transports/webview/native_shell.hpp"
#include "projects/bookmark_shortcuts.hpp"
#include "projects/working_files.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/folders/app_info.hpp"
#include "shell/dispatch/exit.hpp"
#include "shell/dispatch/threads.hpp"
#include "shell/window_watch/navigation.hpp"

namespace zarvo::app {

namespace {
constexpr std::string_view kInstanceName = "VEMO_Zarvo_SingleInstance";
constexpr const char* kAlreadyRunning = "Zarvo is already running. Use the open window to continue your current work.";

bool test_data_root_present() { return std::getenv("ZARVO_TEST_DATA_ROOT") != nullptr; }

// A harness for the window's tests; only test runs (with their own data
// folder) ever load one.
std::optional<std::string> test_page_script() {
  const char* file = std::getenv("ZARVO_TEST_PAGE_SCRIPT");
  if (!file || !test_data_root_present()) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bookmark shortcut keys of the main window.
webview::KeyWatch bookmark_key_watch() {
  static projects::KeyboardHook hook(projects::bookmark_shortcut_state());
  return webview::KeyWatch{[](std::shared_ptr<shell::EventSink> events, webview::MainLoopPost on_main_loop) {
                             projects::start_bookmark_shortcuts(projects::bookmark_shortcut_state(), hook,
                                                                std::move(on_main_loop), std::move(events));
                           },
                           [](const desktop::KeyStroke& key) { return hook.on_key(key); },
                           [] { projects::bookmark_shortcut_state().request_keyboard_hook_refresh(); },
                           [] { hook.on_focus_lost(); }};
}

int serve(const Launch& launch, shell::Dispatcher& dispatcher) {
  shell::setup_app();
  auto server = serve::AutomationServer::listen(serve::AutomationOptions{launch.port, crypto::random_hex(32),
                                                                         &frontend::embedded_front_end(), &dispatcher,
                                                                         shell::DialogScript::from_environment()});
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  media::media_stream_registry()->set_page_origins((*server)->page_origins());
  std::printf("Zarvo automation: %s\n", (*server)->url().c_str());
  std::fflush(stdout);
  (*server)->run();
  shell::exit_process(0);
}
}  // namespace

std::optional<Launch> parse_launch(std::span<char* const> args) {
  Launch launch;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--serve") {
      launch.serve = true;
    } else if (arg == "--port" && launch.serve && i + 1 < args.size()) {
      const std::string value = args[++i];
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      const unsigned long port = std::stoul(value);
      if (port > 65535) return std::nullopt;
      launch.port = static_cast<std::uint16_t>(port);
    } else {
      return std::nullopt;
    }
  }
  return launch;
}

int run_app(const Launch& launch, int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The window's libraries are loaded only when a window may open.
  const webview::WindowModule* window = nullptr;
  if (!launch.serve) {
    auto loaded = webview::load_window_module();
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().c_str());
      return 1;
    }
    window = *loaded;
  }
  const bool display = window && window->open_display(argc, argv);

  // A test run neither checks nor holds the lock, so tests run side by side,
  // each with a data folder of its own.
  bool sole_copy = true;
  if (!test_data_root_present()) {
    const auto lock = desktop::acquire_single_instance(desktop::single_instance_lock_path(kInstanceName));
    if (lock == desktop::InstanceLock::HeldElsewhere) {
      if (display)
        window->show_message_box(shell::kProductName, kAlreadyRunning, false);
      else
        std::fprintf(stderr, "%s\n", kAlreadyRunning);
      return 0;
    }
    sole_copy = lock == desktop::InstanceLock::Acquired;
  }
  // This copy alone uses the data folder, and no command has run yet: what
  // killed work left there is no running job's.
  if (sole_copy) projects::remove_killed_work_leftovers();

  shell::install_panic_hook();
  // A page or feed that goes away mid-write must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  static shell::CommandTable table = build_command_table();
  static shell::Runtime runtime;
  static shell::Dispatcher dispatcher(table, runtime, [] { shell::exit_process(0); });

  if (!display) return serve(launch, dispatcher);
  media::media_stream_registry()->set_page_origins({std::string(shell::kAppOrigin)});
  window->run_native_shell(
      webview::NativeShellOptions{&dispatcher, &frontend::embedded_front_end(), navigation_guard_filter, arguments,
                                  shell::DialogScript::from_environment(), test_page_script(), bookmark_key_watch()});
  shell::exit_process(0);
}

}  // namespace zarvo::app
