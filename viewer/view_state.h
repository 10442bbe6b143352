// The viewer's state: field of view, scale, rotations, eye, centre, tour counter, texture names.
#pragma once

#include <cstdint>
#include <vector>

namespace viewer {

struct ViewState {
  float LastMouseX = 0, LastMouseY = 0;
  std::int16_t TourTick = 0;
  std::int32_t FieldOfView = 0;
  std::vector<std::uint32_t> TextureIds;  // no elements until the texture loader sizes it
  float ModelScale = 0;
  float RotX = 0, RotY = 0, RotZ = 0;
  float EyeX = 0, EyeY = 0, EyeZ = 0;
  float CentreX = 0, CentreY = 0, CentreZ = 0;
};

}  // namespace viewer
