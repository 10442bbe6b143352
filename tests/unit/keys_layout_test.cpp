// Tests of the key translation and the unit arithmetic (twips, dots per inch, rounding).
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>
#include <optional>
#include <string>

#include "platform/keys.h"
#include "platform/layout.h"

namespace tk {
namespace {

// Builds the facts of one key as the tests need them: the keysyms at the plain and shifted level,
// the place name, the layout flag and the keysym the press gives now. The keycode is fixed at 42
// unless a test overrides it.
KeyFacts Key(unsigned long plain, unsigned long shifted, const char* place, bool azerty = false,
             unsigned long current = 0) {
  KeyFacts k;
  k.keycode = 42;
  k.plain = plain;
  k.shifted = shifted;
  // Zero means not given, so current falls back to plain; the keypad rows pass it to choose
  // between the Num Lock on and off symbol.
  k.current = current ? current : plain;
  // snprintf cuts a longer name to fit place and always ends it with a null.
  std::snprintf(k.place, sizeof k.place, "%s", place);
  k.azerty = azerty;
  return k;
}

// Each row pins which fact decides the code. The symbol decides for fixed keys, the current symbol
// on the keypad, and the layout's letter for letters. Either level of the top row gives its digit,
// and the place plus the layout flag decide for punctuation. The function keys count up from F1 at
// 112, so F24 is 112 + 23 = 0x87. F13 gives 0x7C = 112 + 12 even with a launcher symbol, so its
// place wins there.
TEST(KeysTest, KeysGiveTheSystemsVirtualKeyCodes) {
  struct Case {
    const char* what;
    KeyFacts key;
    std::int16_t vk;
  } cases[] = {
      // Keys that mean the same on every layout, whatever their place.
      {"F1", Key(XK_F1, 0, "FK01"), 112},
      {"F10", Key(XK_F10, 0, "FK10"), 121},
      {"F24", Key(XK_F24, 0, "FK24"), 0x87},
      {"F13 with a launcher symbol", Key(XF86XK_Tools, 0, "FK13"), 0x7C},
      {"Esc", Key(XK_Escape, 0, "ESC"), 27},
      {"Page Up", Key(XK_Prior, 0, "PGUP"), 33},
      {"Left", Key(XK_Left, 0, "LEFT"), 37},
      {"Enter", Key(XK_Return, 0, "RTRN"), 13},
      {"Shift", Key(XK_Shift_R, 0, "RTSH"), 16},
      {"AltGr", Key(XK_ISO_Level3_Shift, 0, "RALT"), VK_MENU},
      {"Super", Key(XK_Super_L, 0, "LWIN"), VK_LWIN},
      {"Menu", Key(XK_Menu, 0, "COMP"), VK_APPS},
      {"Num Lock", Key(XK_Num_Lock, 0, "NMLK"), VK_NUMLOCK},
      {"Scroll Lock", Key(XK_Scroll_Lock, 0, "SCLK"), VK_SCROLL},
      {"Print", Key(XK_Print, XK_Sys_Req, "PRSC"), VK_SNAPSHOT},
      {"Pause", Key(XK_Pause, XK_Break, "PAUS"), VK_PAUSE},
      {"volume up", Key(XF86XK_AudioRaiseVolume, 0, "VOL+"), VK_VOLUME_UP},
      {"play", Key(XF86XK_AudioPlay, 0, "I172"), VK_MEDIA_PLAY_PAUSE},
      {"browser back", Key(XF86XK_Back, 0, "I166"), VK_BROWSER_BACK},
      // The keypad by the symbol that the press gives: Num Lock on, then off.
      {"keypad 8, Num Lock on", Key(XK_KP_Up, XK_KP_8, "KP8", false, XK_KP_8), VK_NUMPAD0 + 8},
      {"keypad 8, Num Lock off", Key(XK_KP_Up, XK_KP_8, "KP8", false, XK_KP_Up), VK_UP},
      {"keypad 7, Num Lock on", Key(XK_KP_Home, XK_KP_7, "KP7", false, XK_KP_7), VK_NUMPAD0 + 7},
      {"keypad 7, Num Lock off", Key(XK_KP_Home, XK_KP_7, "KP7", false, XK_KP_Home), VK_HOME},
      {"keypad 5, Num Lock off", Key(XK_KP_Begin, XK_KP_5, "KP5", false, XK_KP_Begin), VK_CLEAR},
      {"keypad point, Num Lock on", Key(XK_KP_Delete, XK_KP_Decimal, "KPDL", false, XK_KP_Decimal), VK_DECIMAL},
      {"keypad comma (French)", Key(XK_KP_Delete, XK_KP_Separator, "KPDL", true, XK_KP_Separator), VK_DECIMAL},
      {"keypad +", Key(XK_KP_Add, XK_KP_Add, "KPAD"), VK_ADD},
      {"keypad Enter", Key(XK_KP_Enter, 0, "KPEN"), VK_RETURN},
      // Letters follow the layout.
      {"Q of QWERTY", Key(XK_q, XK_Q, "AD01"), 'Q'},
      {"A of AZERTY on the same key", Key(XK_a, XK_A, "AD01", true), 'A'},
      {"Z of QWERTZ", Key(XK_z, XK_Z, "AD06"), 'Z'},
      {"M of AZERTY where QWERTY has a semicolon", Key(XK_m, XK_M, "AC10", true), 'M'},
      {"a Cyrillic letter by its place", Key(XK_Cyrillic_ef, XK_Cyrillic_EF, "AC01"), 'A'},
      // The digit row gives digits on every layout, also where they are shifted.
      {"1 of US", Key(XK_1, XK_exclam, "AE01"), '1'},
      {"1 of French", Key(XK_ampersand, XK_1, "AE01", true), '1'},
      {"0 of French", Key(XK_agrave, XK_0, "AE10", true), '0'},
      // Punctuation keys by their place, numbered as the system numbers them for the layout.
      {"US comma", Key(XK_comma, XK_less, "AB08"), VK_OEM_COMMA},
      {"US minus", Key(XK_minus, XK_underscore, "AE11"), VK_OEM_MINUS},
      {"US semicolon", Key(XK_semicolon, XK_colon, "AC10"), VK_OEM_1},
      {"US grave", Key(XK_grave, XK_asciitilde, "TLDE"), VK_OEM_3},
      {"US brackets", Key(XK_bracketleft, XK_braceleft, "AD11"), VK_OEM_4},
      {"US apostrophe", Key(XK_apostrophe, XK_quotedbl, "AC11"), VK_OEM_7},
      {"102nd key", Key(XK_less, XK_greater, "LSGT"), VK_OEM_102},
      {"French comma", Key(XK_comma, XK_question, "AB07", true), VK_OEM_COMMA},
      {"French semicolon", Key(XK_semicolon, XK_period, "AB08", true), VK_OEM_PERIOD},
      {"French exclamation mark", Key(XK_exclam, XK_section, "AB10", true), VK_OEM_8},
      {"French closing parenthesis", Key(XK_parenright, XK_degree, "AE11", true), VK_OEM_4},
      {"French superscript two", Key(XK_twosuperior, XK_asciitilde, "TLDE", true), VK_OEM_7},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.key), c.vk) << c.what;
}

// Keys the table can't place must each get a code above 0xFF. That code must be outside the listed
// codes, which hold F1 at 112, Esc at 27, Page Up at 33 and Left at 37 as checked above. It must
// also differ from every code handed out earlier in the loop.
TEST(KeysTest, AKeyWithoutACodeOfTheSystemsGetsOneOfItsOwn) {
  const std::int16_t commands[] = {112, 27, 113, 120, 121, 36, 35, 34, 33, 40, 38, 39, 37, 115, 116, 117, 118, 119, 114};
  std::vector<std::int16_t> seen;
  for (unsigned keycode : {8u, 93u, 191u, 255u}) {
    // Keycodes 8 and 255 get no symbol and no place, 93 the keypad equals sign, and 191 only the
    // place name I191.
    KeyFacts k = Key(keycode == 93 ? XK_KP_Equal : 0, 0, keycode == 191 ? "I191" : "");
    k.keycode = keycode;
    const std::int16_t vk = VirtualKeyOf(k);
    EXPECT_GT(vk, 0xFF) << keycode << ": beyond every code of the system";
    EXPECT_EQ(std::count(std::begin(commands), std::end(commands), vk), 0) << keycode;
    // seen holds the codes given to the earlier keycodes, so each new one is compared with all of
    // them.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), vk), 0) << keycode << ": shared with another key";
    seen.push_back(vk);
  }
}

// Shift, Control and Mod1 map to 1, 2 and 4 and add up to 7. Lock, Mod2 and button bits give
// nothing, and with Shift plus Mod2 the extra bit is dropped rather than spoiling the result.
TEST(KeysTest, ModifierStateGivesShiftCtrlAltBitsAndIgnoresLocks) {
  struct Case {
    unsigned state;
    std::int16_t shift;
  } cases[] = {
      {0, 0},
      {ShiftMask, 1},
      {ControlMask, 2},
      {Mod1Mask, 4},
      {ShiftMask | ControlMask | Mod1Mask, 7},
      // Caps Lock, Num Lock (Mod2) and held buttons are not shift keys.
      {LockMask | Mod2Mask | Button1Mask, 0},
      {ShiftMask | Mod2Mask, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ShiftFromXState(c.state), c.shift) << std::hex << c.state;
}

// Button1 is left, Button3 right and Button2 middle; the Shift bit in the last state is ignored.
TEST(KeysTest, ButtonStateGivesLeftRightMiddleBits) {
  EXPECT_EQ(ButtonsFromXState(0), 0);
  EXPECT_EQ(ButtonsFromXState(Button1Mask), kLeftButton);
  EXPECT_EQ(ButtonsFromXState(Button3Mask), kRightButton);
  EXPECT_EQ(ButtonsFromXState(Button2Mask), kMiddleButton);
  EXPECT_EQ(ButtonsFromXState(Button1Mask | Button3Mask | ShiftMask), kLeftButton | kRightButton);
}

TEST(LayoutTest, RoundHalfEvenSendsHalvesToTheEvenNeighbour) {
  struct Case {
    double in, out;
  } cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},     {-0.5, 0}, {-1.5, -2},
      {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {14.999, 15}, {15, 15},  {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

// Twips per pixel is 1440 twips an inch over the dpi: 1440 / 96 = 15 and 1440 / 144 = 10. 1920
// pixels over 508 mm is 1920 over 20 inches, or 96 dpi. A plain ratio for 1080 over 286 mm is
// about 95.92, yet the last line expects exactly 96.
TEST(LayoutTest, TwipsPerPixelAndDpi) {
  EXPECT_EQ(TwipsPerPixelFromDpi(96), 15);
  EXPECT_EQ(TwipsPerPixelFromDpi(120), 12);
  EXPECT_EQ(TwipsPerPixelFromDpi(144), 10);
  // The screen of the X tests: 1920 pixels over 508 mm.
  EXPECT_NEAR(DpiFromMillimetres(1920, 508), 96, 0.01);
  EXPECT_NEAR(DpiFromMillimetres(1000, 254), 100, 1e-9);
  EXPECT_EQ(DpiFromMillimetres(1080, 286), 96);  // what a 96 dpi server reports for 1080 rows
}

// Only a line whose key is exactly Xft.dpi counts, anywhere among other lines and with or without
// a final newline, and a fraction such as 96.5 is kept. A missing key, text that is no number,
// zero, a negative value or a prefixed key all give no value.
TEST(LayoutTest, DpiComesFromTheXftDpiResourceOnly) {
  struct Case {
    const char* resources;
    std::optional<double> dpi;
  } cases[] = {
      {"Xft.dpi:\t120\n", 120},
      {"Xft.dpi:\t120", 120},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi:\t96.5\n", 96.5},
      {"", std::nullopt},
      {"Xft.antialias:\t1\n", std::nullopt},
      {"Xft.dpi:\tlots\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"MyApp.Xft.dpi:\t120\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << c.resources;
}

// Halves go to the even neighbour, so -7.5 gives -8, and 4800 / 15 is exactly 320. For 1e12, -1e12
// and infinity only the sign and a magnitude past a million are checked, so these must come out
// clamped, not wrapped.
TEST(LayoutTest, WholePixelsRoundsHalfEvenAndNeverOverflows) {
  EXPECT_EQ(WholePixels(2.5), 2);
  EXPECT_EQ(WholePixels(3.5), 4);
  EXPECT_EQ(WholePixels(-7.5), -8);
  EXPECT_EQ(WholePixels(4800.0 / 15), 320);
  // Lengths far beyond any screen (a form moved to a huge Left) stay in range.
  EXPECT_GT(WholePixels(1e12), 1000000);
  EXPECT_LT(WholePixels(-1e12), -1000000);
  EXPECT_GT(WholePixels(INFINITY), 0);
}

}  // namespace
}  // namespace tk
