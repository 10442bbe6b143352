// Cursor routines of the viewer: the sampled cursor position and the routines around the cursor.
#pragma once

#include <cstdint>

namespace viewer {

struct MousePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The cursor position carried from one mouse-look step to the next, in screen pixels.
extern MousePoint MousePos;

// Samples the cursor position into MousePos.
void ReadMousePos();

// Moves the cursor to the screen point (x, y).
void MoveMouseTo(std::int32_t& x, std::int32_t& y);

}  // namespace viewer
