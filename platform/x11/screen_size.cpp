// The screen's size followed during the run: the root window's size changes, as RandR makes them.
#include "platform/x11/screen_size.h"

#include <algorithm>
#include <vector>

#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/toolkit_state.h"

namespace plat::x11 {
namespace {

// A window manager holds the root's redirection; it resizes full-screen windows itself when the
// screen changes, and a second resize of the program's own would only draw everything twice.
bool ManagerLaysOutWindows() {
  XWindowAttributes root{};
  return XGetWindowAttributes(Dpy(), Root(), &root) && (root.all_event_masks & SubstructureRedirectMask);
}

}  // namespace

void WatchScreenSize() {
  static bool watching = false;
  if (watching || !Dpy()) return;
  watching = true;
  XSelectInput(Dpy(), Root(), StructureNotifyMask);
}

void OnScreenConfigure(const XConfigureEvent& e) {
  Display* d = Dpy();
  // Only the server changes the screen's size: any client may send the root a notice of its own.
  if (!d || e.window != Root() || e.send_event) return;
  // Xlib keeps the size the connection began with; RandR's own client library updates the same
  // record from this event.
  Screen* screen = ScreenOfDisplay(d, ScreenNumber());
  screen->width = e.width;
  screen->height = e.height;
  if (ManagerLaysOutWindows()) return;
  // A Resize handler may unload forms: the list is walked as it stood.
  const std::vector<tk::Form*> forms = State().forms;
  for (tk::Form* form : forms) {
    const auto& now = State().forms;
    if (std::find(now.begin(), now.end(), form) != now.end()) form->FollowScreenSize();
  }
}

}  // namespace plat::x11
