// The arithmetic of the viewer's key commands: scale, field-of-view and turn steps, help placement.
#pragma once

#include <cstdint>

namespace viewer {

// Bounds of ModelScale, as the single-precision values that the keys compare with.
inline constexpr float kLargestScale = 9.99999f;
inline constexpr float kSmallestScale = 0.00321f;

// Bounds and step of FieldOfView for the page keys and F2, whole degrees.
inline constexpr std::int32_t kWidestView = 120;
inline constexpr std::int32_t kNarrowestView = 60;
inline constexpr std::int32_t kPageStep = 3;

// Home: times 1 + 0.1 in double precision, stored as float, kept at or below the largest scale.
float ScaledUp(float scale);
// End: times 1 - 0.1 in double precision, stored as float, kept at or above the smallest scale.
float ScaledDown(float scale);

// Page Down: wider by one step, no wider than the widest view.
std::int32_t Widened(std::int32_t fieldOfView);
// Page Up: narrower by one step, no narrower than the narrowest view.
std::int32_t Narrowed(std::int32_t fieldOfView);

// An arrow key's one-degree turn, formed in double precision; never wrapped at 360.
float Turned(float angle, int direction);

// Outer placement of the help picture in its form's scale unit, frame included.
struct HelpPlacement {
  float left, top, width, height;
  bool operator==(const HelpPlacement&) const = default;
};
// The 650 by 290 box centred on a client area of the given size.
HelpPlacement HelpPictureAt(float scaleWidth, float scaleHeight);

}  // namespace viewer
