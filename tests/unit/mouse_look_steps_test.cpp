// Tests of the mouse-look arithmetic: the edge bands, the centre the cursor returns to, the turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/runtime_error.h"
#include "viewer/mouse_look_steps.h"

namespace {

using viewer::CentreOf;
using viewer::NearEdge;
using viewer::TurnedAngle;

TEST(MouseLookSteps, EdgeBandsAreFiveWideAtTheNearEdgeAndFourAtTheFar) {
  struct Case {
    std::int32_t position;
    float extent;
    bool near;
  } cases[] = {
      // A 1024 by 768 screen, across and down.
      {4, 1024, true}, {5, 1024, false}, {512, 1024, false}, {1019, 1024, false}, {1020, 1024, true},
      {4, 768, true}, {5, 768, false}, {763, 768, false}, {764, 768, true},
      // Outside the form: a screen to the left of the primary one, or past its far edge.
      {-1, 1024, true}, {std::numeric_limits<std::int32_t>::min(), 1024, true}, {5000, 1024, true},
      {std::numeric_limits<std::int32_t>::max(), 1024, true},
      // The far limit is rounded to a float before the comparison: 2^25 - 5 becomes 2^25 - 4.
      {33554427, 33554432.0f, false}, {33554428, 33554432.0f, false}, {33554429, 33554432.0f, true},
      // A form too small to have a middle outside the bands.
      {5, 9, true}, {4, 10, true}, {5, 10, false}, {6, 10, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearEdge(c.position, c.extent), c.near) << c.position << " on " << c.extent;
}

TEST(MouseLookSteps, CentreRoundsHalvesToTheEvenNeighbour) {
  struct Case {
    float extent;
    std::int32_t centre;
  } cases[] = {{1024, 512}, {768, 384}, {1920, 960}, {1080, 540}, {1365, 682},
               {1367, 684}, {1081, 540}, {1083, 542}, {1, 0}, {3, 2}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(CentreOf(c.extent), c.centre) << c.extent;
}

TEST(MouseLookSteps, CentreOutsideThirtyTwoBitsIsAnOverflow) {
  EXPECT_EQ(CentreOf(4294967040.0f), 2147483520);
  EXPECT_EQ(CentreOf(-4294967296.0f), std::numeric_limits<std::int32_t>::min());
  for (float extent : {4294967296.0f, -4294967808.0f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
    try {
      CentreOf(extent);
      ADD_FAILURE() << "no overflow for " << extent;
    } catch (const tk::RuntimeError& e) {
      EXPECT_EQ(e.number, tk::err::kOverflow) << extent;
    }
  }
}

TEST(MouseLookSteps, EightPixelsTurnOneDegreeWithoutLimit) {
  struct Case {
    float angle, last;
    std::int32_t position;
    float turned;
  } cases[] = {
      {0, 512, 528, 2},           // to the right: the angle grows
      {0, 384, 368, -2},          // upwards: it shrinks
      {10, 100, 100, 10},         // no travel, no turn
      {0, 0, 1, 0.125f},          // one pixel is an eighth of a degree
      {0, 0, -3, -0.375f},
      {359.5f, 960, 964, 360},    // nothing wraps at 360
      {359.5f, 960, 1000, 364.5f},
      {-359, 540, 0, -426.5f},    // nor at -360
      {0, 960, 2, -119.75f},      // a jump to the far left edge
      {0, 16777216, 16777217, 0.125f},  // worked out in double: as a float this pixel is lost
  };
  for (const Case& c : cases)
    EXPECT_EQ(TurnedAngle(c.angle, c.last, c.position), c.turned)
        << c.angle << " from " << c.last << " to " << c.position;
}

}  // namespace
