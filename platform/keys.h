// Translation of a pressed key (its symbols, its place on the keyboard) and of modifier state into
// virtual-key codes and shift flags.
#pragma once

#include <cstdint>

namespace tk {

// Virtual-key codes that the programs compare with, and those the translation gives.
constexpr std::int16_t VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C,
                       VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
                       VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                       VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                       VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                       VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C,
                       VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B,
                       VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_SLEEP = 0x5F, VK_NUMPAD0 = 0x60,
                       VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
                       VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F24 = 0x87,
                       VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_BROWSER_BACK = 0xA6,
                       VK_BROWSER_FORWARD = 0xA7, VK_BROWSER_REFRESH = 0xA8, VK_BROWSER_STOP = 0xA9,
                       VK_BROWSER_SEARCH = 0xAA, VK_BROWSER_FAVORITES = 0xAB, VK_BROWSER_HOME = 0xAC,
                       VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF,
                       VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
                       VK_MEDIA_PLAY_PAUSE = 0xB3, VK_LAUNCH_MAIL = 0xB4,
                       VK_LAUNCH_MEDIA_SELECT = 0xB5, VK_LAUNCH_APP1 = 0xB6, VK_LAUNCH_APP2 = 0xB7,
                       VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                       VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                       VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
                       VK_OEM_8 = 0xDF, VK_OEM_102 = 0xE2;

// A key with no virtual-key code of its own gets this plus its X keycode (8..255): never 0, and
// never a code that another key gives.
constexpr std::int16_t kUnmappedKeyBase = 0x100;

// Shift-state bits of the KeyDown and MouseMove events.
constexpr std::int16_t kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;
// Button bits of the MouseMove event.
constexpr std::int16_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;

// What the keyboard map says of one pressed key, in the layout group in force.
struct KeyFacts {
  unsigned keycode = 0;
  unsigned long plain = 0;    // symbol of the key's first level
  unsigned long shifted = 0;  // symbol of its second level
  unsigned long current = 0;  // symbol under the modifiers and locks of the press (Num Lock)
  char place[5] = "";         // the keyboard map's name of the key's place ("AE01", "LSGT")
  bool azerty = false;        // the layout puts A where QWERTY puts Q
};

// The virtual-key code of a pressed key; never 0.
std::int16_t VirtualKeyOf(const KeyFacts& key);
// Shift, Ctrl and Alt bits from an X modifier state.
std::int16_t ShiftFromXState(unsigned int state);
// Mouse button bits from an X modifier state.
std::int16_t ButtonsFromXState(unsigned int state);

}  // namespace tk
