// Translation of X events into the messages that the windows' procedures receive.
#pragma once

#include <X11/Xlib.h>

namespace plat::x11 {

// Handles every event that is already queued; returns how many were handled.
int PumpPendingEvents();
void HandleEvent(XEvent& ev);
// Handles, ahead of everything else queued, the news that another program destroyed one of the
// program's windows. GL must not draw into a window that is gone: the GL library then works on a
// surface of no size and corrupts its own memory. Returns how many were handled.
int HandleDestroyedWindows();

}  // namespace plat::x11
