/*
 * Translates GDK key symbols into Windows virtual-key codes and answers separately whether a
 * symbol counts as an extended key. Letters, digits, keypad digits and function keys are computed
 * by offset from contiguous ranges; other symbols come from a table searched from the front. The
 * two functions share no state, and both take the original GDK symbol, because the resulting code
 * can no longer tell some pairs of keys apart.
 */
#include "transports/webview/virtual_keys.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zarvo::webview {

namespace {

// Keys whose code does not follow from a range below. Keypad keys are read
// as they are with Num Lock off or on (KP_Home or KP_7), as Windows reports
// them.
constexpr auto kNamedKeys = std::to_array<std::pair<unsigned, std::uint32_t>>({
    {GDK_KEY_BackSpace, 0x08},    {GDK_KEY_Tab, 0x09},          {GDK_KEY_ISO_Left_Tab, 0x09},
    {GDK_KEY_Clear, 0x0C},        {GDK_KEY_Return, 0x0D},       {GDK_KEY_KP_Enter, 0x0D},
    {GDK_KEY_Pause, 0x13},        {GDK_KEY_Caps_Lock, 0x14},    {GDK_KEY_Escape, 0x1B},
    {GDK_KEY_space, 0x20},        {GDK_KEY_Prior, 0x21},        {GDK_KEY_Next, 0x22},
    {GDK_KEY_End, 0x23},          {GDK_KEY_Home, 0x24},         {GDK_KEY_Left, 0x25},
    {GDK_KEY_Up, 0x26},           {GDK_KEY_Right, 0x27},        {GDK_KEY_Down, 0x28},
    {GDK_KEY_Print, 0x2C},        {GDK_KEY_Insert, 0x2D},       {GDK_KEY_Delete, 0x2E},
    {GDK_KEY_KP_Prior, 0x21},     {GDK_KEY_KP_Next, 0x22},      {GDK_KEY_KP_End, 0x23},
    {GDK_KEY_KP_Home, 0x24},      {GDK_KEY_KP_Left, 0x25},      {GDK_KEY_KP_Up, 0x26},
    {GDK_KEY_KP_Right, 0x27},     {GDK_KEY_KP_Down, 0x28},      {GDK_KEY_KP_Insert, 0x2D},
    {GDK_KEY_KP_Delete, 0x2E},    {GDK_KEY_KP_Begin, 0x0C},     {GDK_KEY_Super_L, 0x5B},
    {GDK_KEY_Super_R, 0x5C},      {GDK_KEY_Menu, 0x5D},         {GDK_KEY_KP_Multiply, 0x6A},
    {GDK_KEY_KP_Add, 0x6B},       {GDK_KEY_KP_Separator, 0x6C}, {GDK_KEY_KP_Subtract, 0x6D},
    {GDK_KEY_KP_Decimal, 0x6E},   {GDK_KEY_KP_Divide, 0x6F},    {GDK_KEY_Num_Lock, 0x90},
    {GDK_KEY_Scroll_Lock, 0x91},  {GDK_KEY_Shift_L, 0xA0},      {GDK_KEY_Shift_R, 0xA1},
    {GDK_KEY_Control_L, 0xA2},    {GDK_KEY_Control_R, 0xA3},    {GDK_KEY_Alt_L, 0xA4},
    {GDK_KEY_Meta_L, 0xA4},       {GDK_KEY_Alt_R, 0xA5},        {GDK_KEY_ISO_Level3_Shift, 0xA5},
    {GDK_KEY_semicolon, 0xBA},    {GDK_KEY_equal, 0xBB},        {GDK_KEY_comma, 0xBC},
    {GDK_KEY_minus, 0xBD},        {GDK_KEY_period, 0xBE},       {GDK_KEY_slash, 0xBF},
    {GDK_KEY_grave, 0xC0},        {GDK_KEY_bracketleft, 0xDB},  {GDK_KEY_backslash, 0xDC},
    {GDK_KEY_bracketright, 0xDD}, {GDK_KEY_apostrophe, 0xDE},   {GDK_KEY_less, 0xE2},
});

// The flag separates keys that share a code: GDK_KEY_Left and GDK_KEY_KP_Left both become 0x25,
// and only the first is listed here. For Enter it is the other way round, with the keypad key
// listed and GDK_KEY_Return left out.
constexpr auto kExtendedKeys = std::to_array<unsigned>({
    GDK_KEY_Left,
    GDK_KEY_Up,
    GDK_KEY_Right,
    GDK_KEY_Down,
    GDK_KEY_Insert,
    GDK_KEY_Delete,
    GDK_KEY_Home,
    GDK_KEY_End,
    GDK_KEY_Prior,
    GDK_KEY_Next,
    GDK_KEY_Control_R,
    GDK_KEY_Alt_R,
    GDK_KEY_ISO_Level3_Shift,
    GDK_KEY_KP_Enter,
    GDK_KEY_KP_Divide,
});

}  // namespace

std::uint32_t virtual_key_of(unsigned keyval) {
  // Both letter cases give one code, so b and B each become 0x41 + 1 = 0x42; Shift is not visible
  // in the result.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 0x41 + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 0x41 + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return 0x30 + (keyval - GDK_KEY_0);
  // Keypad digits keep codes of their own: GDK_KEY_KP_7 gives 0x67 where GDK_KEY_7 gives 0x37.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
  const auto* found =
      std::find_if(kNamedKeys.begin(), kNamedKeys.end(), [&](const auto& key) { return key.first == keyval; });
  // 0 means that no range and no table entry matched, so no entry may use 0 as its code.
  return found == kNamedKeys.end() ? 0 : found->second;
}

// Expects the GDK symbol itself; passing the result of virtual_key_of would compare unrelated
// numbers.
bool is_extended_key(unsigned keyval) {
  return std::find(kExtendedKeys.begin(), kExtendedKeys.end(), keyval) != kExtendedKeys.end();
}

}  // namespace zarvo::webview
