// Tests of the tour script tick by tick: zoom phase, turning ranges, shared end points, wrap, reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/tour_script.h"

namespace {

using viewer::ViewState;

// Notes each redraw the steps ask for, with the field of view it would draw.
struct RedrawLog final : viewer::TourRedraw {
  // The log keeps a reference to the view, so each "fov" entry records FieldOfView at the moment
  // of that redraw rather than after the tick. The view must outlive the log.
  explicit RedrawLog(const ViewState& v) : view(v) {}
  void FieldOfViewChanged() override { entries.push_back("fov " + std::to_string(view.FieldOfView)); }
  void Replay() override { entries.push_back("replay"); }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
      // rfind from position 0 matches only at the start, so this counts the entries that begin
      // with the prefix.
      return e.rfind(prefix, 0) == 0;
    }));
  }
  const ViewState& view;
  std::vector<std::string> entries;
};

// One tick of the tour clock as the form runs it: count, apply the steps, wrap.
int Tick(ViewState& view, RedrawLog& log) {
  // The counter is raised before the steps run, so the first tick applies steps for tick 1.
  view.TourTick = static_cast<std::int16_t>(view.TourTick + 1);
  int ran = viewer::ApplyTourSteps(view.TourTick, view, log);
  // The wrap comes after the steps, so tick 3500 still runs its own step before the counter
  // returns to 300, and the next tick is 301.
  view.TourTick = viewer::WrapTourTick(view.TourTick);
  return ran;
}

ViewState StartView() {
  ViewState v;
  v.FieldOfView = 100;
  v.ModelScale = 0.6f;
  return v;
}

// The expected counts show the ranges: the zoom widens from 250 to 275 and narrows from 275 to
// 300. The end points 275, 300, 600 … 2400 and 2900 each run two steps; 3500 runs one and 3501
// none.
TEST(TourScriptTest, StepsThatRunOnEachTickIncludingSharedEndPoints) {
  struct Case {
    std::int16_t tick;
    int steps;
  } cases[] = {{1, 0},    {249, 0},  {250, 1},  {274, 1},  {275, 2},  {276, 1},  {300, 2},
               {301, 1},  {600, 2},  {900, 2},  {1200, 2}, {1500, 2}, {1800, 2}, {2100, 2},
               {2400, 2}, {2401, 1}, {2900, 2}, {2901, 1}, {3500, 1}, {3501, 0}};
  for (const Case& c : cases) {
    ViewState v = StartView();
    RedrawLog log(v);
    EXPECT_EQ(viewer::ApplyTourSteps(c.tick, v, log), c.steps) << "tick " << c.tick;
    EXPECT_EQ(static_cast<int>(log.entries.size()), c.steps) << "one redraw per step, tick " << c.tick;
  }
}

// Trace from 100: ticks 250 to 269 widen by one each, giving 120. Ticks 270 to 274 are held at 120
// but still redrawn. Tick 275 widens and then narrows to 119. Ticks 276 to 299 narrow 24 more,
// giving 95, and tick 300 gives 94.
TEST(TourScriptTest, ZoomPhaseFromHundredWidensToTheLimitThenEndsAtNinetyFour) {
  ViewState v = StartView();
  RedrawLog log(v);
  for (int t = 1; t <= 249; ++t) Tick(v, log);
  EXPECT_TRUE(log.entries.empty()) << "the view stands still before tick 250";
  EXPECT_EQ(v.FieldOfView, 100);

  for (int t = 250; t <= 269; ++t) Tick(v, log);
  EXPECT_EQ(v.FieldOfView, 120);
  for (int t = 270; t <= 274; ++t) {
    log.entries.clear();
    Tick(v, log);
    EXPECT_EQ(v.FieldOfView, 120) << "tick " << t;
    EXPECT_EQ(log.entries, std::vector<std::string>{"fov 120"}) << "held at the limit, still redrawn";
  }
  log.entries.clear();
  Tick(v, log);  // 275: widen (held at 120), then narrow
  EXPECT_EQ(log.entries, (std::vector<std::string>{"fov 120", "fov 119"}));

  for (int t = 276; t <= 299; ++t) Tick(v, log);
  EXPECT_EQ(v.FieldOfView, 95);
  EXPECT_EQ(v.RotY, 0.0f);
  log.entries.clear();
  Tick(v, log);  // 300: the last narrowing, then the first pan step
  EXPECT_EQ(v.FieldOfView, 94);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"fov 94", "replay"}));
  // The pan step subtracts 0.2 in double and then rounds to float, so the expected value is built
  // the same way.
  EXPECT_EQ(v.RotY, static_cast<float>(0.0 - 0.2));
  EXPECT_EQ(v.RotX, 0.0f);
}

// The 26 widening ticks are capped at 120 and followed by 26 narrowing ticks. From 120 or 100 the
// result is 120 − 26 = 94. From 80 the view widens to 106 and narrows back to 80, so starting
// values below 94 come back unchanged.
TEST(TourScriptTest, AfterAZoomPhaseTheFieldOfViewIsAtMostNinetyFour) {
  struct Case {
    std::int32_t before, after;
  } cases[] = {{120, 94}, {100, 94}, {95, 94}, {94, 94}, {80, 80}, {60, 60}};
  for (const Case& c : cases) {
    ViewState v = StartView();
    v.FieldOfView = c.before;
    v.TourTick = 249;
    RedrawLog log(v);
    for (int t = 250; t <= 300; ++t) Tick(v, log);
    EXPECT_EQ(v.FieldOfView, c.after) << "from " << c.before;
    EXPECT_EQ(log.Count("fov"), 52) << "26 widening and 26 narrowing redraws, from " << c.before;
  }
}

TEST(TourScriptTest, TickTwelveHundredTurnsTwiceWithTwoRedraws) {
  ViewState v = StartView();
  v.TourTick = 1199;
  v.RotY = 37.3f;
  RedrawLog log(v);
  EXPECT_EQ(Tick(v, log), 2);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"replay", "replay"}));
  // Each step rounds to a float on its own.
  float once = static_cast<float>(static_cast<double>(37.3f) + 0.1);
  EXPECT_EQ(v.RotY, static_cast<float>(static_cast<double>(once) + 0.1));
}

// Only exactly 3500 wraps. Ticks below it, including 0, pass through unchanged.
TEST(TourScriptTest, WrapGoesBackToThreeHundredOnlyFromThirtyFiveHundred) {
  EXPECT_EQ(viewer::WrapTourTick(3500), 300);
  EXPECT_EQ(viewer::WrapTourTick(3499), 3499);
  EXPECT_EQ(viewer::WrapTourTick(300), 300);
  EXPECT_EQ(viewer::WrapTourTick(0), 0);
}

// Starting at 300 skips the zoom, and the wrap lands on 300 itself, so that shared end point is
// never ticked again. Each pass is 3200 ticks plus the 8 doubled points 600, 900 … 2400, 2900.
TEST(TourScriptTest, LaterPassesNeverZoomAgain) {
  ViewState v = StartView();
  v.FieldOfView = 107;
  v.TourTick = 300;
  RedrawLog log(v);
  for (int pass = 0; pass < 2; ++pass) {
    for (int t = 301; t <= 3500; ++t) {
      Tick(v, log);
      ASSERT_EQ(v.TourTick, t == 3500 ? 300 : t) << "pass " << pass;
    }
  }
  EXPECT_EQ(log.Count("fov"), 0);
  EXPECT_EQ(v.FieldOfView, 107);
  EXPECT_EQ(log.Count("replay"), 2 * (3500 - 300 + 8));  // 8 shared end points, 600 to 2900
}

TEST(TourScriptTest, FirstPassFromZeroEndsNearItsDriftedAngles) {
  ViewState v = StartView();
  RedrawLog log(v);
  for (int t = 1; t <= 3500; ++t) Tick(v, log);
  EXPECT_EQ(v.TourTick, 300);
  EXPECT_EQ(v.FieldOfView, 94);
  // The angles are compared with a tolerance because they accumulate thousands of float-rounded
  // steps.
  EXPECT_NEAR(v.RotY, 300.597, 1e-3);
  EXPECT_NEAR(v.RotX, 49.8995, 1e-3);
}

// Only TourTick is set back, so the zoom restarts from the view's current state. From 70, ticks
// 250 to 274 widen 25 to 95, and tick 275 widens to 96 and narrows to 95. Ticks 276 to 299 narrow
// to 71 and tick 300 to 70, while RotY stays put until 300.
TEST(TourScriptTest, ResetReplaysTheZoomFromWhereTheViewStands) {
  ViewState v = StartView();
  RedrawLog log(v);
  for (int t = 1; t <= 1000; ++t) Tick(v, log);
  // A key or mouse movement sets only the counter back; the wheel moved the view meanwhile.
  v.FieldOfView = 70;
  const float rotX = v.RotX, rotY = v.RotY;
  v.TourTick = 0;
  log.entries.clear();

  for (int t = 1; t <= 249; ++t) Tick(v, log);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(v.RotX, rotX);
  EXPECT_EQ(v.RotY, rotY);

  for (int t = 250; t <= 274; ++t) Tick(v, log);
  EXPECT_EQ(v.FieldOfView, 95) << "widened from 70, not from the start value";
  log.entries.clear();
  Tick(v, log);  // 275
  EXPECT_EQ(log.entries, (std::vector<std::string>{"fov 96", "fov 95"}));
  for (int t = 276; t <= 299; ++t) Tick(v, log);
  EXPECT_EQ(v.RotY, rotY);
  Tick(v, log);  // 300
  EXPECT_EQ(v.FieldOfView, 70);
  EXPECT_EQ(v.RotY, static_cast<float>(static_cast<double>(rotY) - 0.2));
  EXPECT_EQ(v.RotX, rotX);
}

}  // namespace
