// The single-instance claim as an X selection, tested and set inside one server grab.
#include "platform/single_instance.h"

#include <X11/Xlib.h>

#include "platform/x11/display.h"

bool ClaimSingleInstance(HWND owner, const std::string& caption) {
  Display* d = plat::x11::Dpy();
  if (!d) return true;
  Atom selection = plat::x11::Intern(SingleInstanceSelectionName(caption).c_str());
  Window self = static_cast<Window>(owner);
  // Setting an owner always succeeds, so the test and the set must not be split by another
  // client's; the grab is released and flushed at once, since it stops every other client.
  XGrabServer(d);
  Window held = XGetSelectionOwner(d, selection);
  bool free = held == None || held == self;
  if (free && held != self) XSetSelectionOwner(d, selection, self, CurrentTime);
  XUngrabServer(d);
  XFlush(d);
  return free;
}
