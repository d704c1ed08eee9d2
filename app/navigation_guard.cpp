#include "app/navigation_guard.hpp"

#include "platform/url/url.hpp"
#include "providers/instagram_login.hpp"
#include "providers/instagram_settings.hpp"
#include "shell/window_watch/navigation.hpp"

namespace zarvo::app {

bool navigation_guard_filter(std::string_view view_label, std::string_view url_text) {
  // A text no browser could parse goes nowhere.
  auto url = url::parse(url_text);
  if (!url) return false;
  if (shell::is_internal_navigation(*url)) return true;
  if (view_label == providers::kInstagramLoginLabel)
    return providers::instagram_login_url_allowed(*url, providers::instagram_allowed_domains());
  return false;
}

}  // namespace zarvo::app
