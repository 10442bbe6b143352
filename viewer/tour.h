// The active-window watch of the tour clock.
#pragma once

#include "platform/win32_types.h"

namespace viewer {

// The first non-zero active window that a tick of the tour clock saw; 0 until then.
extern HWND FirstActiveWindow;

}  // namespace viewer
