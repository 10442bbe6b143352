// What the server's keyboard map says of a pressed key: its symbols, its place, the layout's kind.
#pragma once

#include <X11/Xlib.h>

#include "platform/keys.h"

namespace plat::x11 {

// Reads the map at the first press and keeps it until the server says it changed, so a layout
// changed while the program runs is followed from the next press on.
tk::KeyFacts KeyFactsOf(const XKeyEvent& e);

// Forgets the kept map when the event is the server's notice of a changed keyboard map; tells
// whether it was one. Such notices name no window of the program.
bool ForgetChangedKeyboardMap(XEvent& ev);

}  // namespace plat::x11
