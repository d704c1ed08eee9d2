#pragma once
// The navigation guard of every web view: the page never leaves the program
// for an outside site, except in the sign-in view, which its own allow-list
// governs.
#include <string_view>

namespace zarvo::app {

// True to let the web view labelled `view_label` go to `url_text`.
bool navigation_guard_filter(std::string_view view_label, std::string_view url_text);

}  // namespace zarvo::app
