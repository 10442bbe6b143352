// Cursor routines that show and hide the cursor.
#pragma once

namespace viewer {

// Each moves the cursor's display count one step up (ShowMouse) or down (HideMouse).
void ShowMouse();
void HideMouse();

}  // namespace viewer
