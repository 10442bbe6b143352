// Translation of X events into the messages that the windows' procedures receive.
#pragma once

#include <X11/Xlib.h>

namespace plat::x11 {

// Handles every event that is already queued; returns how many were handled.
int PumpPendingEvents();
void HandleEvent(XEvent& ev);

}  // namespace plat::x11
