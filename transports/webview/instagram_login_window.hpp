#pragma once
// The Instagram sign-in window on GTK: a top-level window of its own whose
// web view has its own browser data under "instagram-browser", no command
// channel and no program scheme. Built on the main loop; its members may be
// called from any thread and wait there for the loop.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string_view>

#include "providers/instagram_login_window.hpp"

namespace zarvo::webview {

struct InstagramLoginHost {
  // The program's navigation guard, asked with the view's label.
  std::function<bool(std::string_view view_label, std::string_view url)> navigation_filter;
  // Notes the window under its label, and forgets it when it goes.
  std::function<void(GtkWidget*)> window_built;
  std::function<void()> window_gone;
};

std::shared_ptr<providers::InstagramLoginShell> make_instagram_login_shell(InstagramLoginHost host);

}  // namespace zarvo::webview
