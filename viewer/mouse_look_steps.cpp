// Arithmetic of one mouse-look step: the turn, the edge bands and the centre the cursor goes back to.
#include "viewer/mouse_look_steps.h"

#include <cmath>

#include "platform/runtime_error.h"

namespace viewer {
namespace {
constexpr double kBand = 5;
constexpr double kPixelsPerDegree = 8;

// Rounds to a 32-bit integer, a half going to the even neighbour.
std::int32_t WholeCoordinate(double value) {
  // nearbyint rounds in the current mode, which is to-nearest with halves to even.
  const double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw tk::RuntimeError(tk::err::kOverflow, "Overflow");
  return static_cast<std::int32_t>(r);
}
}  // namespace

float TurnedAngle(float angle, float last, std::int32_t position) {
  return static_cast<float>(static_cast<double>(angle) -
                            (static_cast<double>(last) - static_cast<double>(position)) / kPixelsPerDegree);
}

bool NearEdge(std::int32_t position, float extent) {
  const float farLimit = static_cast<float>(static_cast<double>(extent) - kBand);
  // Both sides as doubles: every 32-bit integer and every float compare exactly.
  const double p = position;
  return p < kBand || p > static_cast<double>(farLimit);
}

// Halving a float is exact, so the middle reads the same whether it passes through a float or not.
std::int32_t CentreOf(float extent) { return WholeCoordinate(static_cast<double>(extent) / 2); }

}  // namespace viewer
