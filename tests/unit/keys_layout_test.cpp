// Tests of the key translation table and the unit arithmetic (twips, dots per inch, rounding).
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/keys.h"
#include "platform/layout.h"

namespace tk {
namespace {

TEST(KeysTest, KeySymbolsGiveTheVirtualKeyCodesTheProgramsCompareWith) {
  struct Case {
    unsigned long keysym;
    std::int16_t vk;
  } cases[] = {
      {XK_F1, 112},     {XK_F2, 113},      {XK_F5, 116},     {XK_F9, 120},
      {XK_F10, 121},    {XK_Escape, 27},   {XK_Prior, 33},   {XK_Next, 34},
      {XK_End, 35},     {XK_Home, 36},     {XK_Left, 37},    {XK_Up, 38},
      {XK_Right, 39},   {XK_Down, 40},     {XK_Return, 13},  {XK_KP_Enter, 13},
      {XK_space, 32},   {XK_Shift_L, 16},  {XK_Shift_R, 16}, {XK_Control_L, 17},
      {XK_a, 'A'},      {XK_z, 'Z'},       {XK_A, 'A'},      {XK_Q, 'Q'},
      {XK_0, '0'},      {XK_9, '9'},       {XK_KP_Prior, 33}, {XK_KP_Left, 37},
      // Keys the programs never name have no code.
      {XK_Multi_key, 0}, {XK_odiaeresis, 0}, {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromKeySym(c.keysym), c.vk) << std::hex << c.keysym;
}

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

TEST(LayoutTest, TwipsPerPixelAndDpi) {
  EXPECT_EQ(TwipsPerPixelFromDpi(96), 15);
  EXPECT_EQ(TwipsPerPixelFromDpi(120), 12);
  EXPECT_EQ(TwipsPerPixelFromDpi(144), 10);
  // The screen of the X tests: 1920 pixels over 508 mm.
  EXPECT_NEAR(DpiFromMillimetres(1920, 508), 96, 0.01);
  EXPECT_NEAR(DpiFromMillimetres(1000, 254), 100, 1e-9);
  EXPECT_EQ(DpiFromMillimetres(1080, 286), 96);  // what a 96 dpi server reports for 1080 rows
}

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
