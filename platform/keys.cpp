// Translation of X key symbols and modifier state into virtual-key codes and shift flags.
#include "platform/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace tk {
namespace {
struct KeyRow {
  unsigned long keysym;
  std::int16_t vk;
};
constexpr KeyRow kKeyTable[] = {
    {XK_BackSpace, VK_BACK},  {XK_Tab, VK_TAB},          {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN}, {XK_Shift_L, VK_SHIFT},    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},      {XK_Pause, VK_PAUSE},      {XK_Caps_Lock, VK_CAPITAL},
    {XK_Escape, VK_ESCAPE},   {XK_space, VK_SPACE},      {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},       {XK_End, VK_END},          {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},       {XK_Up, VK_UP},            {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},       {XK_Insert, VK_INSERT},    {XK_Delete, VK_DELETE},
    {XK_KP_Prior, VK_PRIOR},  {XK_KP_Next, VK_NEXT},     {XK_KP_End, VK_END},
    {XK_KP_Home, VK_HOME},    {XK_KP_Left, VK_LEFT},     {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},  {XK_KP_Down, VK_DOWN},     {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},
};
}  // namespace

std::int16_t VirtualKeyFromKeySym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::int16_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::int16_t>(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::int16_t>(keysym);
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::int16_t>(VK_F1 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::int16_t>(96 + (keysym - XK_KP_0));
  for (const KeyRow& row : kKeyTable)
    if (row.keysym == keysym) return row.vk;
  return 0;
}

std::int16_t ShiftFromXState(unsigned int state) {
  std::int16_t s = 0;
  if (state & ShiftMask) s |= kShiftMask;
  if (state & ControlMask) s |= kCtrlMask;
  if (state & Mod1Mask) s |= kAltMask;
  return s;
}

std::int16_t ButtonsFromXState(unsigned int state) {
  std::int16_t b = 0;
  if (state & Button1Mask) b |= kLeftButton;
  if (state & Button3Mask) b |= kRightButton;
  if (state & Button2Mask) b |= kMiddleButton;
  return b;
}

}  // namespace tk
