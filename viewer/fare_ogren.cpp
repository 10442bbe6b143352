// Cursor routines that read the cursor position one coordinate at a time.
#include "viewer/fare_ogren.h"

#include "platform/user32.h"

namespace viewer {
namespace {

// The last sample; a failed sample leaves the previous one in place.
POINT sampled{0, 0};

}  // namespace

std::int32_t MouseX() {
  GetCursorPos(&sampled);
  return sampled.x;
}

std::int32_t MouseY() {
  GetCursorPos(&sampled);
  return sampled.y;
}

}  // namespace viewer
