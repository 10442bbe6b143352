// The toolkit's process-wide state: windows by id, forms, activation, cursor count, timers.
#include "platform/x11/toolkit_state.h"

#include <time.h>

#include "platform/x11/display.h"

namespace plat::x11 {

ToolkitState& State() {
  // Built on the first call and kept for the life of the process; every helper below reaches the
  // maps and counters through this one object.
  static ToolkitState state;
  return state;
}

tk::WindowedControl* ControlOf(Window w) {
  auto it = State().windows.find(w);
  return it == State().windows.end() ? nullptr : it->second;
}

tk::Form* FormOf(Window w) {
  tk::WindowedControl* c = ControlOf(w);
  return c ? c->OwnerForm() : nullptr;
}

void Register(Window w, tk::WindowedControl* c) {
  // A zero window id is never recorded, so a lookup of 0 always misses.
  if (w) State().windows[w] = c;
}

void Unregister(Window w) {
  State().windows.erase(w);
  State().lent.erase(w);
}

void NoteParent(Window w, Window parent) {
  if (!ControlOf(w)) return;
  // Placing a window under the root, or under another window the program owns, takes it back; any
  // other parent marks it lent. Windows the program does not own are left alone.
  if (parent == Root() || ControlOf(parent)) State().lent.erase(w);
  else State().lent.insert(w);
}

bool LentOut(tk::WindowedControl* c) {
  for (; c && c->Parent(); c = c->Parent())
    if (c->HasWindow() && State().lent.count(static_cast<Window>(c->hWnd()))) return true;
  return false;
}

std::int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void ApplyCursor(Window w) {
  Display* d = Dpy();
  if (!d || !w) return;
  ToolkitState& s = State();
  if (s.cursor_count < 0) {
    if (!s.invisible_cursor) {
      // One zero byte, read as a 1x1 bitmap and used as both source and mask, gives a cursor with
      // no visible pixel. It is made once, kept in the state and reused for every window.
      static const char kBlank[1] = {0};
      Pixmap p = XCreateBitmapFromData(d, w, kBlank, 1, 1);
      XColor black{};
      s.invisible_cursor = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
      XFreePixmap(d, p);
    }
    XDefineCursor(d, w, s.invisible_cursor);
  } else {
    XUndefineCursor(d, w);
  }
}

}  // namespace plat::x11
