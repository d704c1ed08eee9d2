#pragma once
// Key presses and releases of the main window in the terms the bookmark
// shortcuts are stored in: Windows virtual-key codes, scan codes and the
// extended-key flag, with the modifiers held at the time.
#include <cstdint>

namespace zarvo::desktop {

struct KeyStroke {
  std::uint32_t vk = 0;    // Windows virtual-key code; 0 when the key has none
  std::uint32_t scan = 0;  // the hardware key code less 8
  bool extended = false;   // the arrows, the navigation block, right Ctrl and Alt, keypad Enter and Divide
  bool press = true;       // false for a release
  bool injected = false;   // sent by a program rather than typed
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  bool foreground = true;  // our main window is the active one
};

}  // namespace zarvo::desktop
