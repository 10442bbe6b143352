// The screen's size followed during the run: the root window's size changes, as RandR makes them.
#pragma once

#include <X11/Xlib.h>

namespace plat::x11 {

// Asks the server for the root window's size changes; once per connection is enough.
void WatchScreenSize();
// A size change of the root window: Xlib's record of the screen takes the new size, and without a
// window manager the program's maximized forms are laid out over the new screen.
void OnScreenConfigure(const XConfigureEvent& e);

}  // namespace plat::x11
