// The window services over X11: procedures and hooks, placement, parenting, focus, cursor.
#include <X11/Xatom.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "platform/x11/display.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/user32_procs.h"
#include "platform/x11/window_backend.h"

namespace x = plat::x11;

namespace {

// Procedure values start high so that 0 always means "none".
constexpr PROCADDR kProcBase = 0x00400000;
// Procedure values are kProcBase plus the table index times this step; index 2 gives 0x00400020.
constexpr PROCADDR kProcStep = 16;

std::vector<WNDPROC>& ProcTable() {
  static std::vector<WNDPROC> table;
  return table;
}

// Reverses AddressOf: 0x00400020 gives index 2. A value below the base, off the step or past the
// table gives nullptr, so CallWindowProcA calls nothing for it.
WNDPROC ProcOf(PROCADDR value) {
  if (value < kProcBase || (value - kProcBase) % kProcStep) return nullptr;
  std::size_t index = static_cast<std::size_t>((value - kProcBase) / kProcStep);
  return index < ProcTable().size() ? ProcTable()[index] : nullptr;
}

// lParam packs x in the low 16 bits and y in the high 16, each signed; 0xFFFF0010 gives x 16 and y
// -1.
float LowWord(LPARAM v) { return static_cast<float>(static_cast<std::int16_t>(v & 0xFFFF)); }
float HighWord(LPARAM v) { return static_cast<float>(static_cast<std::int16_t>((v >> 16) & 0xFFFF)); }

// Maps the messages the toolkit understands onto the control's events. A window the program does
// not own, and any other message, returns 0.
LRESULT ToolkitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  tk::WindowedControl* c = x::ControlOf(static_cast<Window>(hwnd));
  if (!c) return 0;
  switch (message) {
    case WM_PAINT:
      c->RaisePaint();
      return 0;
    case WM_KEYDOWN:
      c->RaiseKeyDown(static_cast<std::int16_t>(wParam), static_cast<std::int16_t>(lParam));
      return 0;
    case WM_MOUSEMOVE: {
      std::int16_t buttons = 0;
      if (wParam & MK_LBUTTON) buttons |= tk::kLeftButton;
      if (wParam & MK_RBUTTON) buttons |= tk::kRightButton;
      if (wParam & MK_MBUTTON) buttons |= tk::kMiddleButton;
      std::int16_t shift = 0;
      if (wParam & MK_SHIFT) shift |= tk::kShiftMask;
      if (wParam & MK_CONTROL) shift |= tk::kCtrlMask;
      auto* box = dynamic_cast<tk::Container*>(c);
      float px = LowWord(lParam), py = HighWord(lParam);
      // A container's coordinates are in its own scale and measured from the inner edge of its
      // border, so the border offset is taken off before the conversion; other controls get plain
      // pixels.
      float sx = box ? static_cast<float>(box->FromPixelsX(px - box->ClientOffset())) : px;
      float sy = box ? static_cast<float>(box->FromPixelsY(py - box->ClientOffset())) : py;
      c->RaiseMouseMove(buttons, shift, sx, sy);
      return 0;
    }
    case WM_CLOSE:
      c->RaiseClose();
      return 0;
    default:
      return 0;
  }
}

// Only the focus window is used; the revert mode is discarded.
Window CurrentFocus(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

// The child list is copied so the Xlib buffer can be freed at once; a failed query gives an empty
// list.
std::vector<Window> ChildrenOf(Display* d, Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

// A read of zero length still reports the property's type, which is None when the window has no
// WM_STATE.
bool HasWmState(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, x::Intern("WM_STATE"), 0, 0, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  if (data) XFree(data);
  return type != None;
}

// The top-level windows that a child of the root stands for, by the ICCCM rule: every window with
// WM_STATE, the child itself or else its descendants, since a frame may hold several clients; a
// client's own children are not searched. The child alone when none has WM_STATE.
std::vector<Window> ClientWindowsIn(Display* d, Window rootChild) {
  std::vector<Window> clients;
  // Breadth-first search: a window with WM_STATE ends its branch, and any other window is searched
  // through its children.
  std::deque<Window> queue{rootChild};
  while (!queue.empty()) {
    Window w = queue.front();
    queue.pop_front();
    if (HasWmState(d, w)) {
      clients.push_back(w);
      continue;
    }
    for (Window kid : ChildrenOf(d, w)) queue.push_back(kid);
  }
  if (clients.empty()) clients.push_back(rootChild);
  return clients;
}

}  // namespace

// Each distinct procedure gets one fixed value for the life of the process. A second call with the
// same pointer returns the value it got first, and the table only grows.
PROCADDR AddressOf(WNDPROC procedure) {
  auto& table = ProcTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == procedure) return kProcBase + static_cast<PROCADDR>(i) * kProcStep;
  table.push_back(procedure);
  return kProcBase + static_cast<PROCADDR>(table.size() - 1) * kProcStep;
}

namespace plat {

PROCADDR ToolkitProcedure() {
  // Registered once, on first use, so the toolkit's procedure always has the same value.
  static const PROCADDR value = AddressOf(&ToolkitWindowProc);
  return value;
}

LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  tk::WindowedControl* c = x::ControlOf(static_cast<Window>(window));
  if (!c) return 0;
  // The control's current procedure may be a hook installed through SetWindowLongA; that hook
  // decides whether to pass the message on with CallWindowProcA.
  return CallWindowProcA(c->Procedure(), window, message, wParam, lParam);
}

void FocusWithinProgram(Window w) {
  Display* d = x::Dpy();
  if (!d || !w) return;
  Window focus = CurrentFocus(d);
  // Focus held by another program, or by nobody, is not the program's to move.
  if (focus == w || focus == None || focus == PointerRoot || !x::FormOf(focus)) return;
  x::ErrorTrap trap;  // a window that is not viewable cannot take the focus
  // With RevertToParent, the focus falls back to the window's parent if the window is later
  // unmapped.
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
}

// Unlike FocusWithinProgram, this takes the focus whoever holds it.
void ActivateForm(Window w) {
  Display* d = x::Dpy();
  if (!d || !w) return;
  x::ErrorTrap trap;
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
}

}  // namespace plat

LONG SetWindowLongA(HWND window, int index, LONG newValue) {
  // Only the procedure slot exists here; any other index changes nothing and returns 0.
  if (index != GWL_WNDPROC) return 0;
  tk::WindowedControl* c = x::ControlOf(static_cast<Window>(window));
  // Only the program's own windows can be hooked; another program's window refuses.
  if (!c || !ProcOf(newValue)) return 0;
  // The previous value is returned so that the new hook can chain to it through CallWindowProcA.
  PROCADDR previous = c->Procedure();
  c->SetProcedure(newValue);
  return previous;
}

LRESULT CallWindowProcA(PROCADDR procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  WNDPROC p = ProcOf(procedure);
  return p ? p(window, message, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return plat::Dispatch(window, message, wParam, lParam);
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int xPos, int yPos, int cx, int cy, UINT flags) {
  Display* d = x::Dpy();
  if (!d || window == 0) return FALSE_;
  Window w = static_cast<Window>(window);
  x::ErrorTrap trap;
  // The current geometry is read only when a move or a resize is asked for, so the half not asked
  // for keeps its present value. For example, SWP_NOSIZE with x 10 and y 20 moves the window and
  // keeps its width and height.
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return FALSE_;
    int nx = (flags & SWP_NOMOVE) ? a.x : xPos, ny = (flags & SWP_NOMOVE) ? a.y : yPos;
    int nw = (flags & SWP_NOSIZE) ? a.width : cx, nh = (flags & SWP_NOSIZE) ? a.height : cy;
    // As every placement: the size the program gives its window is the size it knows.
    x::PlaceWindow(w, nx, ny, nw, nh);
  }
  if (!(flags & SWP_NOZORDER)) {
    // Topmost also asks the window manager to keep the window above others; any other insertAfter
    // only raises it.
    if (insertAfter == HWND_TOPMOST) x::AddWmState(w, "_NET_WM_STATE_ABOVE");
    XRaiseWindow(d, w);
  }
  if (flags & SWP_SHOWWINDOW) XMapWindow(d, w);
  if (flags & SWP_HIDEWINDOW) XUnmapWindow(d, w);
  // The trap gathers errors from every request above, such as a destroyed window, and turns them
  // into FALSE_.
  return trap.Ok() ? 1 : FALSE_;
}

HWND SetParent(HWND child, HWND newParent) {
  Display* d = x::Dpy();
  if (!d || !child) return 0;
  Window c = static_cast<Window>(child);
  x::ErrorTrap trap;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  // The query supplies the old parent for the return value and fails on a window that does not
  // exist.
  if (!XQueryTree(d, c, &root, &parent, &kids, &n) || !trap.Ok()) return 0;
  if (kids) XFree(kids);
  XWindowAttributes a{};
  XGetWindowAttributes(d, c, &a);
  Window target = newParent ? static_cast<Window>(newParent) : x::Root();
  // The window keeps its offset, now taken relative to the new parent; a null new parent puts it
  // back under the root.
  XReparentWindow(d, c, target, a.x, a.y);
  if (!trap.Ok()) return 0;
  x::NoteParent(c, target);
  // Returns the previous parent, or 0 when that parent was the root.
  return static_cast<HWND>(parent == root ? 0 : parent);
}

BOOL GetClientRect(HWND window, RECT* rect) {
  Display* d = x::Dpy();
  if (!d || !window || !rect) return FALSE_;
  x::ErrorTrap trap;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, static_cast<Window>(window), &a) || !trap.Ok()) return FALSE_;
  // A container's client area leaves out its border on both sides; a 200x100 window with an offset
  // of 3 gives 194x94.
  int inset = 0;
  if (auto* box = dynamic_cast<tk::Container*>(x::ControlOf(static_cast<Window>(window))))
    inset = box->ClientOffset();
  rect->left = 0;
  rect->top = 0;
  rect->right = a.width - 2 * inset;
  rect->bottom = a.height - 2 * inset;
  return 1;
}

BOOL IsWindow(HWND window) {
  Display* d = x::Dpy();
  if (!d || !window) return FALSE_;
  x::ErrorTrap trap;
  XWindowAttributes a{};
  Status ok = XGetWindowAttributes(d, static_cast<Window>(window), &a);
  return ok && trap.Ok() ? 1 : FALSE_;
}

HWND FindWindowA(const char* className, const char* windowName) {
  Display* d = x::Dpy();
  if (!d || !windowName) return 0;
  (void)className;  // windows have no classes here; callers search by title alone
  std::string wanted(windowName);
  x::ErrorTrap trap;  // windows of other programs may vanish during the search
  // The root's children are searched in the order XQueryTree gives, from bottom to top of the
  // stacking order, and the first exact title match is returned.
  for (Window child : ChildrenOf(d, x::Root())) {
    // A window manager's frame holds the titled clients; the frame's own title is not compared.
    for (Window top : ClientWindowsIn(d, child))
      if (x::TitleOf(top) == wanted) return static_cast<HWND>(top);
  }
  return 0;
}

HWND GetDesktopWindow() { return static_cast<HWND>(x::Root()); }

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  // Only the program's own windows are known; the process of another program's window is not.
  DWORD pid = x::ControlOf(static_cast<Window>(window)) ? static_cast<DWORD>(getpid()) : 0;
  if (processId) *processId = pid;
  return pid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HWND GetActiveWindow() {
  Display* d = x::Dpy();
  if (!d) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // No focus, or focus that follows the pointer, means no active window.
  if (focus == None || focus == PointerRoot) return 0;
  tk::Form* form = x::FormOf(focus);
  // FormOf gives nullptr for windows of other programs, so focus resting in one of them gives 0.
  if (!form || !form->HasWindow()) return 0;
  return form->hWnd();
}

int ShowCursor(BOOL show) {
  auto& s = x::State();
  // The cursor stays hidden while the count is below zero; two hides and one show leave -1, and
  // the cursor stays hidden. Every form with a window is updated and the requests are flushed so
  // the change shows at once.
  s.cursor_count += show ? 1 : -1;
  for (tk::Form* f : s.forms)
    if (f->HasWindow()) x::ApplyCursor(static_cast<Window>(f->hWnd()));
  if (x::Dpy()) XFlush(x::Dpy());
  return s.cursor_count;
}

BOOL GetCursorPos(POINT* point) {
  Display* d = x::Dpy();
  if (!d || !point) return FALSE_;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Positions are read against the root, so they are screen coordinates whichever window holds the
  // pointer.
  if (!XQueryPointer(d, x::Root(), &root, &child, &rx, &ry, &wx, &wy, &mask)) return FALSE_;
  point->x = rx;
  point->y = ry;
  return 1;
}

BOOL SetCursorPos(int xPos, int yPos) {
  Display* d = x::Dpy();
  if (!d) return FALSE_;
  // With a None source window, the pointer moves to the absolute root position whatever it is
  // over.
  XWarpPointer(d, None, x::Root(), 0, 0, 0, 0, xPos, yPos);
  XFlush(d);
  return 1;
}
