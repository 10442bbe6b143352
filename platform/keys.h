// Translation of X key symbols and modifier state into virtual-key codes and shift flags.
#pragma once

#include <cstdint>

namespace tk {

// Virtual-key codes that the programs compare with.
constexpr std::int16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17,
                       VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32,
                       VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37,
                       VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
                       VK_F1 = 112, VK_F10 = 121, VK_F12 = 123;

// Shift-state bits of the KeyDown and MouseMove events.
constexpr std::int16_t kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;
// Button bits of the MouseMove event.
constexpr std::int16_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;

// The virtual-key code of an X key symbol, 0 when the key has none.
std::int16_t VirtualKeyFromKeySym(unsigned long keysym);
// Shift, Ctrl and Alt bits from an X modifier state.
std::int16_t ShiftFromXState(unsigned int state);
// Mouse button bits from an X modifier state.
std::int16_t ButtonsFromXState(unsigned int state);

}  // namespace tk
