// Arithmetic of one mouse-look step: the turn, the edge bands and the centre the cursor goes back to.
#pragma once

#include <cstdint>

namespace viewer {

// An angle in degrees turned by one eighth of a degree for each pixel from `last` to `position`.
float TurnedAngle(float angle, float last, std::int32_t position);

// Whether a cursor coordinate lies below 5 or above extent - 5 (that limit rounded to a float): in
// the band along either edge of the client area, or beyond it. The near band holds 5 positions, the far one 4.
bool NearEdge(std::int32_t position, float extent);

// The middle of an extent as a whole coordinate, a half going to the even neighbour: where the cursor
// is put back and what the step then works on. An overflow error when it lies outside 32 bits.
std::int32_t CentreOf(float extent);

}  // namespace viewer
