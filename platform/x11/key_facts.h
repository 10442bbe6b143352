// What the server's keyboard map says of a pressed key: its symbols, its place, the layout's kind.
#pragma once

#include <X11/Xlib.h>

#include "platform/keys.h"

namespace plat::x11 {

// Read afresh at every press, so a layout changed while the program runs is followed at once.
tk::KeyFacts KeyFactsOf(const XKeyEvent& e);

}  // namespace plat::x11
