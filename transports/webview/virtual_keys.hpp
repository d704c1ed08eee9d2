#pragma once
// The window's GDK key symbols in the terms of a desktop::KeyStroke: Windows
// virtual-key codes and the extended-key flag.
#include <cstdint>

namespace zarvo::webview {

// The virtual-key code of a GDK key symbol, 0 for a symbol without one.
std::uint32_t virtual_key_of(unsigned keyval);

// Whether Windows marks the key of this GDK symbol as an extended key.
bool is_extended_key(unsigned keyval);

}  // namespace zarvo::webview
