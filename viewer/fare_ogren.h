// Cursor routines that read the cursor position one coordinate at a time.
#pragma once

#include <cstdint>

namespace viewer {

// Each samples the cursor into a point of its own module (not MousePos) and returns one
// coordinate of it, in screen pixels.
std::int32_t MouseX();
std::int32_t MouseY();

}  // namespace viewer
