// Translation of a pressed key (its symbols, its place on the keyboard) and of modifier state into
// virtual-key codes and shift flags.
#include "platform/keys.h"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstring>

namespace tk {
namespace {

// One row names a key either by the symbol it gives or by its place on the keyboard. Places carry
// a second code for AZERTY layouts, whose punctuation keys the system numbers differently.
struct KeyRow {
  unsigned long keysym;
  const char* place;
  std::int16_t vk;
  std::int16_t azerty_vk;
};

constexpr KeyRow Sym(unsigned long keysym, std::int16_t vk) { return {keysym, nullptr, vk, vk}; }
constexpr KeyRow Place(const char* place, std::int16_t vk, std::int16_t azerty_vk) {
  return {0, place, vk, azerty_vk};
}
constexpr KeyRow Place(const char* place, std::int16_t vk) { return {0, place, vk, vk}; }

constexpr KeyRow kKeyTable[] = {
    // Keys that mean the same on every layout, by their symbol.
    Sym(XK_BackSpace, VK_BACK), Sym(XK_Tab, VK_TAB), Sym(XK_ISO_Left_Tab, VK_TAB),
    Sym(XK_Return, VK_RETURN), Sym(XK_Escape, VK_ESCAPE), Sym(XK_space, VK_SPACE),
    Sym(XK_Pause, VK_PAUSE), Sym(XK_Break, VK_CANCEL), Sym(XK_Print, VK_SNAPSHOT),
    Sym(XK_Sys_Req, VK_SNAPSHOT), Sym(XK_Scroll_Lock, VK_SCROLL), Sym(XK_Num_Lock, VK_NUMLOCK),
    Sym(XK_Caps_Lock, VK_CAPITAL), Sym(XK_Clear, VK_CLEAR), Sym(XK_Select, VK_SELECT),
    Sym(XK_Execute, VK_EXECUTE), Sym(XK_Help, VK_HELP), Sym(XK_Menu, VK_APPS),
    Sym(XK_Prior, VK_PRIOR), Sym(XK_Next, VK_NEXT), Sym(XK_End, VK_END), Sym(XK_Home, VK_HOME),
    Sym(XK_Left, VK_LEFT), Sym(XK_Up, VK_UP), Sym(XK_Right, VK_RIGHT), Sym(XK_Down, VK_DOWN),
    Sym(XK_Insert, VK_INSERT), Sym(XK_Delete, VK_DELETE),
    Sym(XK_Shift_L, VK_SHIFT), Sym(XK_Shift_R, VK_SHIFT), Sym(XK_Control_L, VK_CONTROL),
    Sym(XK_Control_R, VK_CONTROL), Sym(XK_Alt_L, VK_MENU), Sym(XK_Alt_R, VK_MENU),
    Sym(XK_Meta_L, VK_MENU), Sym(XK_Meta_R, VK_MENU), Sym(XK_ISO_Level3_Shift, VK_MENU),
    Sym(XK_Mode_switch, VK_MENU), Sym(XK_Super_L, VK_LWIN), Sym(XK_Super_R, VK_RWIN),
    // The keypad, by the symbol that the Num Lock state selects.
    Sym(XK_KP_0, VK_NUMPAD0), Sym(XK_KP_1, VK_NUMPAD0 + 1), Sym(XK_KP_2, VK_NUMPAD0 + 2),
    Sym(XK_KP_3, VK_NUMPAD0 + 3), Sym(XK_KP_4, VK_NUMPAD0 + 4), Sym(XK_KP_5, VK_NUMPAD0 + 5),
    Sym(XK_KP_6, VK_NUMPAD0 + 6), Sym(XK_KP_7, VK_NUMPAD0 + 7), Sym(XK_KP_8, VK_NUMPAD0 + 8),
    Sym(XK_KP_9, VK_NUMPAD0 + 9), Sym(XK_KP_Decimal, VK_DECIMAL), Sym(XK_KP_Separator, VK_DECIMAL),
    Sym(XK_KP_Insert, VK_INSERT), Sym(XK_KP_End, VK_END), Sym(XK_KP_Down, VK_DOWN),
    Sym(XK_KP_Next, VK_NEXT), Sym(XK_KP_Left, VK_LEFT), Sym(XK_KP_Begin, VK_CLEAR),
    Sym(XK_KP_Right, VK_RIGHT), Sym(XK_KP_Home, VK_HOME), Sym(XK_KP_Up, VK_UP),
    Sym(XK_KP_Prior, VK_PRIOR), Sym(XK_KP_Delete, VK_DELETE), Sym(XK_KP_Add, VK_ADD),
    Sym(XK_KP_Subtract, VK_SUBTRACT), Sym(XK_KP_Multiply, VK_MULTIPLY),
    Sym(XK_KP_Divide, VK_DIVIDE), Sym(XK_KP_Enter, VK_RETURN),
    // Browser, volume, media and launch keys.
    Sym(XF86XK_Back, VK_BROWSER_BACK), Sym(XF86XK_Forward, VK_BROWSER_FORWARD),
    Sym(XF86XK_Reload, VK_BROWSER_REFRESH), Sym(XF86XK_Refresh, VK_BROWSER_REFRESH),
    Sym(XF86XK_Stop, VK_BROWSER_STOP), Sym(XF86XK_Search, VK_BROWSER_SEARCH),
    Sym(XF86XK_Favorites, VK_BROWSER_FAVORITES), Sym(XF86XK_HomePage, VK_BROWSER_HOME),
    Sym(XF86XK_AudioMute, VK_VOLUME_MUTE), Sym(XF86XK_AudioLowerVolume, VK_VOLUME_DOWN),
    Sym(XF86XK_AudioRaiseVolume, VK_VOLUME_UP), Sym(XF86XK_AudioNext, VK_MEDIA_NEXT_TRACK),
    Sym(XF86XK_AudioPrev, VK_MEDIA_PREV_TRACK), Sym(XF86XK_AudioStop, VK_MEDIA_STOP),
    Sym(XF86XK_AudioPlay, VK_MEDIA_PLAY_PAUSE), Sym(XF86XK_AudioPause, VK_MEDIA_PLAY_PAUSE),
    Sym(XF86XK_Mail, VK_LAUNCH_MAIL), Sym(XF86XK_AudioMedia, VK_LAUNCH_MEDIA_SELECT),
    Sym(XF86XK_MyComputer, VK_LAUNCH_APP1), Sym(XF86XK_Calculator, VK_LAUNCH_APP2),
    Sym(XF86XK_Sleep, VK_SLEEP),
    // The writing keys by their place: what decides when the layout's symbols do not (the
    // punctuation keys, and letters and digits of layouts without Latin ones).
    Place("TLDE", VK_OEM_3, VK_OEM_7), Place("AE01", '1'), Place("AE02", '2'), Place("AE03", '3'),
    Place("AE04", '4'), Place("AE05", '5'), Place("AE06", '6'), Place("AE07", '7'),
    Place("AE08", '8'), Place("AE09", '9'), Place("AE10", '0'),
    Place("AE11", VK_OEM_MINUS, VK_OEM_4), Place("AE12", VK_OEM_PLUS),
    Place("AD01", 'Q', 'A'), Place("AD02", 'W', 'Z'), Place("AD03", 'E'), Place("AD04", 'R'),
    Place("AD05", 'T'), Place("AD06", 'Y'), Place("AD07", 'U'), Place("AD08", 'I'),
    Place("AD09", 'O'), Place("AD10", 'P'), Place("AD11", VK_OEM_4, VK_OEM_6),
    Place("AD12", VK_OEM_6, VK_OEM_1), Place("BKSL", VK_OEM_5),
    Place("AC01", 'A', 'Q'), Place("AC02", 'S'), Place("AC03", 'D'), Place("AC04", 'F'),
    Place("AC05", 'G'), Place("AC06", 'H'), Place("AC07", 'J'), Place("AC08", 'K'),
    Place("AC09", 'L'), Place("AC10", VK_OEM_1, 'M'), Place("AC11", VK_OEM_7, VK_OEM_3),
    Place("LSGT", VK_OEM_102), Place("AB01", 'Z', 'W'), Place("AB02", 'X'), Place("AB03", 'C'),
    Place("AB04", 'V'), Place("AB05", 'B'), Place("AB06", 'N'), Place("AB07", 'M', VK_OEM_COMMA),
    Place("AB08", VK_OEM_COMMA, VK_OEM_PERIOD), Place("AB09", VK_OEM_PERIOD, VK_OEM_2),
    Place("AB10", VK_OEM_2, VK_OEM_8),
    // The function keys beyond F12, which X layouts give launcher symbols.
    Place("FK13", VK_F1 + 12), Place("FK14", VK_F1 + 13), Place("FK15", VK_F1 + 14),
    Place("FK16", VK_F1 + 15), Place("FK17", VK_F1 + 16), Place("FK18", VK_F1 + 17),
    Place("FK19", VK_F1 + 18), Place("FK20", VK_F1 + 19), Place("FK21", VK_F1 + 20),
    Place("FK22", VK_F1 + 21), Place("FK23", VK_F1 + 22), Place("FK24", VK_F24),
};

std::int16_t BySymbol(unsigned long keysym) {
  if (keysym == 0) return 0;
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::int16_t>(VK_F1 + (keysym - XK_F1));
  for (const KeyRow& row : kKeyTable)
    if (!row.place && row.keysym == keysym) return row.vk;
  return 0;
}

std::int16_t ByPlace(const char* place, bool azerty) {
  if (!place[0]) return 0;
  for (const KeyRow& row : kKeyTable)
    if (row.place && std::strcmp(row.place, place) == 0) return azerty ? row.azerty_vk : row.vk;
  return 0;
}

std::int16_t Letter(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::int16_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::int16_t>(keysym);
  return 0;
}

std::int16_t Digit(unsigned long keysym) {
  return keysym >= XK_0 && keysym <= XK_9 ? static_cast<std::int16_t>(keysym) : 0;
}

bool IsKeypad(unsigned long keysym) { return keysym >= XK_KP_Space && keysym <= XK_KP_9; }

}  // namespace

std::int16_t VirtualKeyOf(const KeyFacts& key) {
  // The keypad follows Num Lock (and Shift), so its code comes from the symbol of the press.
  if (IsKeypad(key.current))
    if (std::int16_t vk = BySymbol(key.current)) return vk;
  if (std::int16_t vk = BySymbol(key.plain)) return vk;
  // Letters follow the layout; the digit row gives its digits on every layout, shifted or not.
  if (std::int16_t vk = Letter(key.plain)) return vk;
  if (std::int16_t vk = Digit(key.plain)) return vk;
  if (std::int16_t vk = Digit(key.shifted)) return vk;
  if (std::int16_t vk = ByPlace(key.place, key.azerty)) return vk;
  return static_cast<std::int16_t>(kUnmappedKeyBase + (key.keycode & 0xFF));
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
