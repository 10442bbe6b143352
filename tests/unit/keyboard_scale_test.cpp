// Tests of the key commands' arithmetic: scale and field-of-view steps with their bounds, turns, help placement.
#include <gtest/gtest.h>

#include <cstdint>

#include "viewer/keyboard_steps.h"

namespace {

using viewer::HelpPlacement;

TEST(KeyboardScale, BoundsAreTheSinglePrecisionValues) {
  EXPECT_EQ(static_cast<double>(viewer::kLargestScale), 9.9999904632568359375);
  EXPECT_EQ(static_cast<double>(viewer::kSmallestScale), 0.00320999999530613422393798828125);
}

// Presses from the start scale 0.6: the press that first reaches the bound, where the one before stands,
// and that further presses hold the bound.
TEST(KeyboardScale, HomeAndEndReachTheirBoundsOnTheExpectedPress) {
  struct Case {
    const char* key;
    float (*step)(float);
    int pressesToBound;
    double before, beforeTolerance;
    float bound;
  } cases[] = {
      {"Home", viewer::ScaledUp, 30, 9.518, 0.001, viewer::kLargestScale},
      {"End", viewer::ScaledDown, 50, 0.003436, 0.000001, viewer::kSmallestScale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    float scale = 0.6f;
    for (int press = 1; press < c.pressesToBound; ++press) {
      scale = c.step(scale);
      ASSERT_NE(scale, c.bound) << "bound reached early, at press " << press;
    }
    EXPECT_NEAR(scale, c.before, c.beforeTolerance);
    scale = c.step(scale);
    EXPECT_EQ(scale, c.bound);
    EXPECT_EQ(c.step(scale), c.bound) << "a press at the bound leaves it there";
  }
}

TEST(KeyboardScale, EachKeyTestsOnlyItsOwnBound) {
  // Home does not raise a scale below the smallest, End does not lower one above the largest.
  EXPECT_LT(viewer::ScaledUp(0.001f), viewer::kSmallestScale);
  EXPECT_EQ(viewer::ScaledDown(20.0f), 18.0f);
}

TEST(KeyboardScale, PageKeysStepByThreeAndClampAfterTheStep) {
  struct Case {
    const char* what;
    std::int32_t (*step)(std::int32_t);
    std::int32_t from, to;
  } cases[] = {
      {"Page Down", viewer::Widened, 100, 103}, {"Page Down", viewer::Widened, 117, 120},
      {"Page Down", viewer::Widened, 119, 120}, {"Page Down", viewer::Widened, 120, 120},
      {"Page Up", viewer::Narrowed, 100, 97},   {"Page Up", viewer::Narrowed, 63, 60},
      {"Page Up", viewer::Narrowed, 61, 60},    {"Page Up", viewer::Narrowed, 60, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(c.step(c.from), c.to) << c.what << " from " << c.from;

  struct Run {
    std::int32_t (*step)(std::int32_t);
    int pressesToBound;
    std::int32_t bound;
  } runs[] = {{viewer::Widened, 7, 120}, {viewer::Narrowed, 14, 60}};
  for (const Run& r : runs) {
    std::int32_t fov = 100;
    for (int press = 1; press < r.pressesToBound; ++press) fov = r.step(fov);
    EXPECT_NE(fov, r.bound);
    EXPECT_EQ(r.step(fov), r.bound);
  }
}

TEST(KeyboardScale, TurnsAreNeverWrapped) {
  float angle = 0;
  for (int press = 0; press < 360; ++press) angle = viewer::Turned(angle, +1);
  EXPECT_EQ(angle, 360.0f);
  for (int press = 0; press < 721; ++press) angle = viewer::Turned(angle, -1);
  EXPECT_EQ(angle, -361.0f);
}

TEST(KeyboardScale, HelpPictureIsCentredOnTheClientArea) {
  struct Case {
    float w, h;
    HelpPlacement at;
  } cases[] = {
      {1920, 1080, {635, 395, 650, 290}},
      {1024, 768, {187, 239, 650, 290}},
      {640, 480, {-5, 95, 650, 290}},        // narrower than the box: it overhangs both sides alike
      {1025, 769, {187.5f, 239.5f, 650, 290}},  // odd sizes keep the half pixel
  };
  for (const Case& c : cases) EXPECT_EQ(viewer::HelpPictureAt(c.w, c.h), c.at) << c.w << "x" << c.h;
}

}  // namespace
