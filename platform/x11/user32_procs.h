// Internal hooks between the toolkit and the window services.
#pragma once

#include <X11/Xlib.h>

#include "platform/win32_types.h"

namespace plat {

// The toolkit's own window procedure, which raises the controls' events.
PROCADDR ToolkitProcedure();
// Runs a message through the window's current procedure.
LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Moves the keyboard focus to a window of the program, unless another program holds it.
void FocusWithinProgram(Window w);
// Gives a newly shown form the focus, as a window manager does for a new window.
void ActivateForm(Window w);

}  // namespace plat
