// Cursor routines of the viewer: the sampled cursor position and the routines around the cursor.
#include "viewer/fare.h"

#include "platform/user32.h"

namespace viewer {

MousePoint MousePos;

void ReadMousePos() {
  POINT p{MousePos.x, MousePos.y};
  GetCursorPos(&p);
  MousePos.x = p.x;
  MousePos.y = p.y;
}

void MoveMouseTo(std::int32_t& x, std::int32_t& y) { SetCursorPos(x, y); }

}  // namespace viewer
