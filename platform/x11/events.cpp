// Translation of X events into the messages that the windows' procedures receive.
#include "platform/x11/events.h"

#include <X11/Xutil.h>

#include "platform/keys.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/key_facts.h"
#include "platform/x11/screen_size.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/user32_procs.h"
#include "platform/x11/window_backend.h"

namespace plat::x11 {
namespace {

// Two 16-bit halves in one 32-bit wParam or lParam.
LPARAM MakeLParam(int lo, int hi) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(hi & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(lo & 0xFFFF));
}

WPARAM MouseKeys(unsigned state) {
  WPARAM mk = 0;
  if (state & Button1Mask) mk |= MK_LBUTTON;
  if (state & Button3Mask) mk |= MK_RBUTTON;
  if (state & Button2Mask) mk |= MK_MBUTTON;
  if (state & ShiftMask) mk |= MK_SHIFT;
  if (state & ControlMask) mk |= MK_CONTROL;
  return mk;
}

HWND H(Window w) { return static_cast<HWND>(w); }

void OnExpose(XExposeEvent& e) {
  if (e.count == 0) Dispatch(H(e.window), WM_PAINT, 0, 0);
}

void OnKeyPress(XKeyEvent& e) {
  // Every key raises KeyDown: one without a code of the system's gets one of its own.
  const std::int16_t vk = tk::VirtualKeyOf(KeyFactsOf(e));
  // The shift state travels in lParam so that hooks pass it on unchanged.
  Dispatch(H(e.window), WM_KEYDOWN, vk, tk::ShiftFromXState(e.state));
}

void OnMotion(XMotionEvent& e) {
  // Movements merge only while they come next in the queue: any other event between two
  // movements keeps its place.
  Display* d = Dpy();
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(d, &next);
    if (next.type != MotionNotify || next.xmotion.window != e.window) break;
    XNextEvent(d, &next);
    e = next.xmotion;
  }
  Dispatch(H(e.window), WM_MOUSEMOVE, MouseKeys(e.state), MakeLParam(e.x, e.y));
}

// A wheel message goes to the window that holds the keyboard focus, when it is the program's.
void SendWheel(XButtonEvent& e, UINT message, int delta) {
  Window target = e.window;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(Dpy(), &focus, &revert);
  if (ControlOf(focus)) target = focus;
  Dispatch(H(target), message, MakeLParam(MouseKeys(e.state), delta), MakeLParam(e.x_root, e.y_root));
}

void OnButtonPress(XButtonEvent& e) {
  const WPARAM keys = MouseKeys(e.state);
  const LPARAM at = MakeLParam(e.x, e.y);
  switch (e.button) {
    case 1: Dispatch(H(e.window), WM_LBUTTONDOWN, keys, at); break;
    case 2: Dispatch(H(e.window), WM_MBUTTONDOWN, keys, at); break;
    case 3: Dispatch(H(e.window), WM_RBUTTONDOWN, keys, at); break;
    case 4: SendWheel(e, WM_MOUSEWHEEL, WHEEL_DELTA); break;
    case 5: SendWheel(e, WM_MOUSEWHEEL, -WHEEL_DELTA); break;
    // Buttons 6 and 7 tilt the wheel left and right; the system counts right as positive.
    case 6: SendWheel(e, WM_MOUSEHWHEEL, -WHEEL_DELTA); break;
    case 7: SendWheel(e, WM_MOUSEHWHEEL, WHEEL_DELTA); break;
    case 8: Dispatch(H(e.window), WM_XBUTTONDOWN, MakeLParam(keys, XBUTTON1), at); break;
    case 9: Dispatch(H(e.window), WM_XBUTTONDOWN, MakeLParam(keys, XBUTTON2), at); break;
    default: break;  // buttons beyond nine have no message
  }
}

void OnClientMessage(XClientMessageEvent& e) {
  // Only the window manager's close request closes: other messages may carry the same value.
  if (e.message_type == Intern("WM_PROTOCOLS") && e.format == 32 &&
      static_cast<Atom>(e.data.l[0]) == WmDeleteWindowAtom())
    Dispatch(H(e.window), WM_CLOSE, 0, 0);
}

void OnFocusIn(XFocusChangeEvent& e) {
  if (e.detail == NotifyPointer || e.detail == NotifyPointerRoot || e.detail == NotifyDetailNone)
    return;
  tk::Form* form = FormOf(e.window);
  ToolkitState& s = State();
  if (!form || form == s.active_form) return;
  tk::Form* previous = s.active_form;
  s.active_form = form;
  // Deactivate is raised only when another form of the program becomes the active one.
  if (previous && previous->Loaded()) previous->RaiseDeactivate();
  if (s.active_form == form && form->Loaded()) form->RaiseActivate();
}

// Size changes come faster than a frame is drawn when another program or the screen sends them in
// a burst: only the latest of each window counts, and the events between them keep their order.
Bool IsLaterConfigure(Display*, XEvent* ev, XPointer arg) {
  const auto* first = reinterpret_cast<const XConfigureEvent*>(arg);
  // One sent by another client never stands in for the server's own.
  return ev->type == ConfigureNotify && ev->xconfigure.event == first->event &&
         ev->xconfigure.window == first->window && ev->xconfigure.send_event == first->send_event;
}

void TakeLatestConfigure(XConfigureEvent& e) {
  XEvent later;
  while (XCheckIfEvent(Dpy(), &later, &IsLaterConfigure, reinterpret_cast<XPointer>(&e))) e = later.xconfigure;
}

void OnConfigure(XConfigureEvent& e) {
  NoteReportedSize(e.window, e.serial, e.width, e.height);
  auto* form = dynamic_cast<tk::Form*>(ControlOf(e.window));
  if (!form || AnswersOlderPlacement(e.window, e.serial)) return;
  // Sizes below one pixel are held at one by X: that is not a change from outside.
  int w = form->PixelWidth() < 1 ? 1 : form->PixelWidth();
  int h = form->PixelHeight() < 1 ? 1 : form->PixelHeight();
  if (e.width != w || e.height != h) form->OnExternalSize(e.width, e.height);
}

void OnMap(XMapEvent& e) {
  if (auto* form = dynamic_cast<tk::Form*>(ControlOf(e.window))) form->OnMapped();
}

void OnDestroy(XDestroyWindowEvent& e) {
  // The program forgets its windows before it destroys them, so this one went from outside:
  // another program destroyed it or a foreign parent that held it.
  if (e.event != e.window) return;
  tk::WindowedControl* c = ControlOf(e.window);
  // A control lent to another program's window goes when that program lets it go; the form that
  // lent it watches for that itself.
  const bool lent = LentOut(c);
  Unregister(e.window);
  if (lent) return;
  // A form that has lost any of its windows, its own or a control's, can no longer be seen or
  // used: it is unloaded as a close would unload it.
  if (tk::Form* form = c->OwnerForm()) form->RaiseClose();
}

}  // namespace

void HandleEvent(XEvent& ev) {
  if (ForgetChangedKeyboardMap(ev)) return;  // a notice of the server's, for no window
  if (ev.type == ConfigureNotify && ev.xany.window == Root()) {
    TakeLatestConfigure(ev.xconfigure);
    OnScreenConfigure(ev.xconfigure);
    return;
  }
  if (!ControlOf(ev.xany.window)) return;  // events of windows that are not ours are dropped
  switch (ev.type) {
    case Expose: OnExpose(ev.xexpose); break;
    case KeyPress: OnKeyPress(ev.xkey); break;
    case MotionNotify: OnMotion(ev.xmotion); break;
    case ButtonPress: OnButtonPress(ev.xbutton); break;
    case ClientMessage: OnClientMessage(ev.xclient); break;
    case FocusIn: OnFocusIn(ev.xfocus); break;
    case ConfigureNotify:
      TakeLatestConfigure(ev.xconfigure);
      OnConfigure(ev.xconfigure);
      break;
    case MapNotify: OnMap(ev.xmap); break;
    case DestroyNotify: OnDestroy(ev.xdestroywindow); break;
    default: break;
  }
}

int PumpPendingEvents() {
  Display* d = Dpy();
  if (!d) return 0;
  int handled = 0;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    HandleEvent(ev);
    ++handled;
  }
  return handled;
}

}  // namespace plat::x11
