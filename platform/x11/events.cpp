// Translation of X events into the messages that the windows' procedures receive.
#include "platform/x11/events.h"

#include <X11/Xutil.h>

#include "platform/keys.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/user32_procs.h"
#include "platform/x11/window_backend.h"

namespace plat::x11 {
namespace {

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
  std::int16_t vk = tk::VirtualKeyFromKeySym(XLookupKeysym(&e, 0));
  if (vk == 0) {
    KeySym sym = 0;
    char buf[8];
    XLookupString(&e, buf, sizeof buf, &sym, nullptr);
    vk = tk::VirtualKeyFromKeySym(sym);
  }
  if (vk == 0) return;
  // The shift state travels in lParam so that hooks pass it on unchanged.
  Dispatch(H(e.window), WM_KEYDOWN, vk, tk::ShiftFromXState(e.state));
}

void OnMotion(XMotionEvent& e) {
  // Movements queued behind this one make a single message, as the system merges them.
  XEvent next;
  while (XCheckTypedWindowEvent(Dpy(), e.window, MotionNotify, &next)) e = next.xmotion;
  Dispatch(H(e.window), WM_MOUSEMOVE, MouseKeys(e.state), MakeLParam(e.x, e.y));
}

void OnButtonPress(XButtonEvent& e) {
  if (e.button == Button4 || e.button == Button5) {
    // The wheel goes to the window that holds the keyboard focus, when it is the program's.
    Window target = e.window;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(), &focus, &revert);
    if (ControlOf(focus)) target = focus;
    int delta = e.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
    WPARAM wp = static_cast<WPARAM>((static_cast<std::uint32_t>(delta & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(MouseKeys(e.state) & 0xFFFF));
    Dispatch(H(target), WM_MOUSEWHEEL, wp, MakeLParam(e.x_root, e.y_root));
    return;
  }
  UINT msg = e.button == Button1 ? WM_LBUTTONDOWN : e.button == Button3 ? WM_RBUTTONDOWN
                                                                          : WM_MBUTTONDOWN;
  Dispatch(H(e.window), msg, MouseKeys(e.state), MakeLParam(e.x, e.y));
}

void OnClientMessage(XClientMessageEvent& e) {
  if (e.format == 32 && static_cast<Atom>(e.data.l[0]) == WmDeleteWindowAtom())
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

void OnConfigure(XConfigureEvent& e) {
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
  Unregister(e.window);
  // A form without its window is unloaded as a close would unload it.
  if (auto* form = dynamic_cast<tk::Form*>(c)) form->RaiseClose();
}

}  // namespace

void HandleEvent(XEvent& ev) {
  if (!ControlOf(ev.xany.window)) return;  // events of windows that are not ours are dropped
  switch (ev.type) {
    case Expose: OnExpose(ev.xexpose); break;
    case KeyPress: OnKeyPress(ev.xkey); break;
    case MotionNotify: OnMotion(ev.xmotion); break;
    case ButtonPress: OnButtonPress(ev.xbutton); break;
    case ClientMessage: OnClientMessage(ev.xclient); break;
    case FocusIn: OnFocusIn(ev.xfocus); break;
    case ConfigureNotify: OnConfigure(ev.xconfigure); break;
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
