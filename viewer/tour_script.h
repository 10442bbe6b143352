// The automatic tour: eleven steps over ranges of ticks that widen, narrow, pan and tilt the view.
#pragma once

#include <cstdint>
#include <span>

#include "viewer/view_state.h"

namespace viewer {

enum class TourChange { Widen, Narrow, TurnX, TurnY };

struct TourStep {
  std::int16_t first, last;  // both ends included
  TourChange change;
  double amount;  // degrees added to the rotation (negative turns back)
};

std::span<const TourStep> TourScript();

// What the steps redraw with: the field-of-view-change sequence, or the quick redraw.
struct TourRedraw {
  virtual ~TourRedraw() = default;
  virtual void FieldOfViewChanged() = 0;
  virtual void Replay() = 0;
};

// Applies, in script order, every step whose range holds the tick; returns how many ran.
int ApplyTourSteps(std::int16_t tick, ViewState& view, TourRedraw& redraw);
// After the steps: a counter that has reached 3500 goes back to 300.
std::int16_t WrapTourTick(std::int16_t tick);

}  // namespace viewer
