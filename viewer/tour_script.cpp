// The automatic tour: eleven steps over ranges of ticks that widen, narrow, pan and tilt the view.
#include "viewer/tour_script.h"

#include <cmath>

namespace viewer {
namespace {
constexpr TourStep kScript[] = {
    {250, 275, TourChange::Widen, 0.6},    {275, 300, TourChange::Narrow, 0.6},
    {300, 600, TourChange::TurnY, -0.2},   {600, 900, TourChange::TurnX, -0.2},
    {900, 1200, TourChange::TurnY, 0.1},   {1200, 1500, TourChange::TurnY, 0.1},
    {1500, 1800, TourChange::TurnX, -0.2}, {1800, 2100, TourChange::TurnX, -0.1},
    {2100, 2400, TourChange::TurnY, 0.2},  {2400, 2900, TourChange::TurnX, 0.4},
    {2900, 3500, TourChange::TurnY, 0.4},
};

// The field of view moves through a double and back to a whole number, a half to even.
std::int32_t Rounded(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }
}  // namespace

std::span<const TourStep> TourScript() { return kScript; }

int ApplyTourSteps(std::int16_t tick, ViewState& view, TourRedraw& redraw) {
  int ran = 0;
  for (const TourStep& step : kScript) {
    if (tick < step.first || tick > step.last) continue;
    ++ran;
    switch (step.change) {
      case TourChange::Widen:
        view.FieldOfView = Rounded(static_cast<double>(view.FieldOfView) + step.amount);
        if (view.FieldOfView > 120) view.FieldOfView = 120;
        redraw.FieldOfViewChanged();
        break;
      case TourChange::Narrow:
        view.FieldOfView = Rounded(static_cast<double>(view.FieldOfView) - step.amount);
        if (view.FieldOfView < 60) view.FieldOfView = 60;
        redraw.FieldOfViewChanged();
        break;
      case TourChange::TurnX:
        view.RotX = static_cast<float>(static_cast<double>(view.RotX) + step.amount);
        redraw.Replay();
        break;
      case TourChange::TurnY:
        view.RotY = static_cast<float>(static_cast<double>(view.RotY) + step.amount);
        redraw.Replay();
        break;
    }
  }
  return ran;
}

std::int16_t WrapTourTick(std::int16_t tick) { return tick >= 3500 ? 300 : tick; }

}  // namespace viewer
