// Cursor routines that show and hide the cursor.
#include "viewer/fare_goster_gizle.h"

#include "platform/user32.h"

namespace viewer {

// The show request passes -1, a true with every bit set; ShowCursor takes any non-zero value as show.
void ShowMouse() { ShowCursor(-1); }
void HideMouse() { ShowCursor(0); }

}  // namespace viewer
