// The arithmetic of the viewer's key commands: scale, field-of-view and turn steps, help placement.
#include "viewer/keyboard_steps.h"

namespace viewer {

// The bounds are tested after the product is rounded to float, so a step can land exactly on them.
float ScaledUp(float scale) {
  float scaled = static_cast<float>(static_cast<double>(scale) * (1 + 0.1));
  return scaled > kLargestScale ? kLargestScale : scaled;
}

float ScaledDown(float scale) {
  float scaled = static_cast<float>(static_cast<double>(scale) * (1 - 0.1));
  return scaled < kSmallestScale ? kSmallestScale : scaled;
}

std::int32_t Widened(std::int32_t fieldOfView) {
  std::int32_t wider = fieldOfView + kPageStep;
  return wider > kWidestView ? kWidestView : wider;
}

std::int32_t Narrowed(std::int32_t fieldOfView) {
  std::int32_t narrower = fieldOfView - kPageStep;
  return narrower < kNarrowestView ? kNarrowestView : narrower;
}

float Turned(float angle, int direction) {
  return static_cast<float>(static_cast<double>(angle) + direction);
}

HelpPlacement HelpPictureAt(float scaleWidth, float scaleHeight) {
  // An odd client size leaves the half pixel in place; the toolkit rounds it when it places the box.
  return {static_cast<float>(static_cast<double>(scaleWidth) / 2 - 325),
          static_cast<float>(static_cast<double>(scaleHeight) / 2 - 145), 650, 290};
}

}  // namespace viewer
