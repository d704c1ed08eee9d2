#pragma once
// Work handed to the GTK main loop from any thread.
#include <glib.h>

#include <functional>

#include "shell/dispatch/threads.hpp"

namespace zarvo::webview {

// Runs `task` on the main loop: at once when called there, else at the loop's
// next turn. Nothing runs once the loop has ended.
inline void on_main_thread(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        shell::run_guarded("main-loop task", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zarvo::webview
