// Creation, placement and properties of the toolkit's X windows.
#include "platform/x11/window_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "assets/embedded.h"
#include "platform/x11/display.h"

namespace plat::x11 {
namespace {

// Every toolkit window gets this mask; CreateToolkitWindow adds PropertyChangeMask for top-level
// windows only.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                            KeyReleaseMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask;

// The size each window of the program has as far as it knows (see KnownSize).
std::unordered_map<Window, WindowSize>& KnownSizes() {
  // Entries exist only for windows made by CreateToolkitWindow and are removed in
  // DestroyToolkitWindow. PlaceWindow and NoteReportedSize use membership here to tell the
  // program's windows from others.
  static std::unordered_map<Window, WindowSize> sizes;
  return sizes;
}

// The 48x48 icon as 32-bit ARGB longs for _NET_WM_ICON; empty when the icon cannot be read.
std::vector<unsigned long> IconLongs() {
  auto bytes = assets::Icon48();
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The pixel data follows a text header that ends in "ENDHDR\n", which is 7 bytes long. Each
  // pixel is four bytes, taken as red, green, blue and alpha.
  std::size_t header_end = text.find("ENDHDR\n");
  if (header_end == std::string_view::npos) return {};
  std::size_t data = header_end + 7;
  constexpr int kSide = 48;
  // Fewer than 48x48x4 bytes after the header leaves the icon out instead of reading past the end.
  if (bytes.size() < data + kSide * kSide * 4) return {};
  std::vector<unsigned long> out;
  out.reserve(2 + kSide * kSide);
  // _NET_WM_ICON starts with the width and height, then holds one ARGB value per pixel, row by
  // row.
  out.push_back(kSide);
  out.push_back(kSide);
  for (int i = 0; i < kSide * kSide; ++i) {
    const std::uint8_t* p = bytes.data() + data + i * 4;
    // Alpha moves to the top byte: the bytes R, G, B, A become 0xAARRGGBB.
    out.push_back((static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
  }
  return out;
}

}  // namespace

Window CreateToolkitWindow(Window parent, int x, int y, int width, int height,
                           unsigned long background, bool topLevel) {
  Display* d = Dpy();
  if (!d) return 0;
  XSetWindowAttributes attrs{};
  attrs.background_pixel = background;
  attrs.event_mask = kEventMask | (topLevel ? PropertyChangeMask : 0);
  // NorthWestGravity keeps the existing contents at the top-left when the window is resized
  // instead of discarding them.
  attrs.bit_gravity = NorthWestGravity;
  unsigned long mask = CWBackPixel | CWEventMask | CWBitGravity;
  // X rejects a zero width or height, so both are raised to at least 1, and the recorded known
  // size uses the same values.
  Window w = XCreateWindow(d, parent ? parent : Root(), x, y,
                           static_cast<unsigned>(std::max(1, width)),
                           static_cast<unsigned>(std::max(1, height)), 0, CopyFromParent,
                           InputOutput, CopyFromParent, mask, &attrs);
  KnownSizes()[w] = {std::max(1, width), std::max(1, height)};
  if (topLevel) {
    // Listing WM_DELETE_WINDOW makes the window manager send a close message instead of cutting
    // the connection.
    Atom del = WmDeleteWindowAtom();
    XSetWMProtocols(d, w, &del, 1);
    SetClassHints(w);
    SetOwningProcess(d, w);
    XWMHints hints{};
    // InputHint with input set to True asks the manager to give the window the keyboard focus.
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(d, w, &hints);
  }
  return w;
}

namespace {
// Serial of the latest placement request the program made for each of its windows.
std::unordered_map<Window, unsigned long>& PlacementSerials() {
  static std::unordered_map<Window, unsigned long> serials;
  return serials;
}
}  // namespace

// Gives nullopt for any window the program did not create.
std::optional<WindowSize> KnownSize(Window w) {
  auto it = KnownSizes().find(w);
  if (it == KnownSizes().end()) return std::nullopt;
  return it->second;
}

// A report from before the latest placement still carries the size that placement replaced: after
// a placement at serial 120, a report with serial 118 is ignored. Windows missing from the known
// map are never added.
void NoteReportedSize(Window w, unsigned long serial, int width, int height) {
  if (!AnswersOlderPlacement(w, serial) && KnownSizes().count(w)) KnownSizes()[w] = {width, height};
}

void DestroyToolkitWindow(Window w) {
  // The records are dropped first, so no stale entry remains even if the destroy request fails.
  PlacementSerials().erase(w);
  KnownSizes().erase(w);
  if (Dpy() && w) {
    ErrorTrap trap;  // the window may already have gone with a foreign parent
    XDestroyWindow(Dpy(), w);
  }
}

// A window never placed has no serial and accepts every report.
bool AnswersOlderPlacement(Window w, unsigned long serial) {
  auto it = PlacementSerials().find(w);
  return it != PlacementSerials().end() && serial < it->second;
}

void PlaceWindow(Window w, int x, int y, int width, int height) {
  if (!Dpy() || !w) return;
  // Only the program's own windows are followed; another program's is only placed.
  if (auto known = KnownSizes().find(w); known != KnownSizes().end()) {
    // NextRequest is the serial that the XMoveResizeWindow below will carry, so the events it
    // causes are never older than this mark.
    PlacementSerials()[w] = NextRequest(Dpy());
    // The known size changes when the request is made, before the server confirms it.
    known->second = {std::max(1, width), std::max(1, height)};
  }
  XMoveResizeWindow(Dpy(), w, x, y, static_cast<unsigned>(std::max(1, width)),
                    static_cast<unsigned>(std::max(1, height)));
}

void MapWindow(Window w) {
  if (Dpy() && w) XMapWindow(Dpy(), w);
}
void UnmapWindow(Window w) {
  if (Dpy() && w) XUnmapWindow(Dpy(), w);
}
void RaiseWindow(Window w) {
  if (Dpy() && w) XRaiseWindow(Dpy(), w);
}
void SetBackground(Window w, unsigned long pixel) {
  if (Dpy() && w) XSetWindowBackground(Dpy(), w, pixel);
}
void ClearWindow(Window w) {
  if (Dpy() && w) XClearWindow(Dpy(), w);
}

void SetTitle(Window w, const std::string& utf8) {
  Display* d = Dpy();
  if (!d || !w) return;
  // _NET_WM_NAME carries the UTF-8 title as it is; the WM_NAME set below serves managers that read
  // only that property.
  XChangeProperty(d, w, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XTextProperty prop{};
  char* list[] = {const_cast<char*>(utf8.c_str())};
  // XStdICCTextStyle gives STRING when the text fits Latin-1 and compound text otherwise. A
  // negative result is an error; a positive one counts characters that could not be converted, and
  // the name is still set.
  if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &prop) >= Success) {
    XSetWMName(d, w, &prop);
    XFree(prop.value);
  }
}

void SetFrameHints(Window w, bool borderless, bool minButton, bool maxButton) {
  if (!Dpy() || !w) return;
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  constexpr long kFunctions = 1, kDecorations = 2;
  constexpr long kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
  constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
                 kDecorMaximize = 64;
  // When borderless, only the decorations field is flagged and it is zero, so the manager draws no
  // frame and ignores the functions field.
  long hints[5] = {kDecorations, 0, 0, 0, 0};
  if (!borderless) {
    // A fixed single frame: never resized by the user, so no resize function and no handles.
    hints[0] = kFunctions | kDecorations;
    // Moving and closing are always allowed; minimize and maximize follow the buttons.
    hints[1] = kFuncMove | kFuncClose | (minButton ? kFuncMinimize : 0) |
               (maxButton ? kFuncMaximize : 0);
    hints[2] = kDecorBorder | kDecorTitle | kDecorMenu | (minButton ? kDecorMinimize : 0) |
               (maxButton ? kDecorMaximize : 0);
  }
  Atom a = Intern("_MOTIF_WM_HINTS");
  // Xlib takes format-32 data as an array of long, five items here.
  XChangeProperty(Dpy(), w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

void SetFixedSize(Window w, int width, int height) {
  if (!Dpy() || !w) return;
  XSizeHints* h = XAllocSizeHints();
  h->flags = PMinSize | PMaxSize;
  // An equal minimum and maximum tell the manager that the window cannot be resized.
  h->min_width = h->max_width = std::max(1, width);
  h->min_height = h->max_height = std::max(1, height);
  XSetWMNormalHints(Dpy(), w, h);
  XFree(h);
}

void SetPosition(Window w, int x, int y) {
  if (!Dpy() || !w) return;
  XSizeHints* h = XAllocSizeHints();
  long supplied = 0;
  // The existing hints are read first, so a fixed size set earlier by SetFixedSize survives, and
  // the position flags are added to them.
  XGetWMNormalHints(Dpy(), w, h, &supplied);
  // USPosition asks the manager to keep the given position instead of placing the window itself.
  h->flags |= USPosition | PPosition;
  h->x = x;
  h->y = y;
  XSetWMNormalHints(Dpy(), w, h);
  XFree(h);
}

namespace {

// The 32-bit items of a window property, empty when it is absent or the window is gone.
std::vector<long> LongsOf(Window w, Atom property, Atom type) {
  std::vector<long> out;
  ErrorTrap trap;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 1024 items. A property of another type, or one that is absent, gives no items.
  if (XGetWindowProperty(Dpy(), w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                         &data) == Success && data) {
    // Xlib delivers format-32 data as an array of long, whatever the size of long.
    if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    XFree(data);
  }
  // Any X error during the read, such as a window that has gone, gives an empty result.
  return trap.Ok() ? out : std::vector<long>{};
}

// A running manager that supports the request: its check window names itself (one that has gone
// leaves the root's property pointing nowhere).
bool ManagerEstimatesFrames() {
  const Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
  auto on_root = LongsOf(Root(), check, XA_WINDOW);
  if (on_root.empty()) return false;
  // The check window must carry the same property pointing at itself; an id left behind by a
  // manager that has exited fails here.
  auto on_child = LongsOf(static_cast<Window>(on_root[0]), check, XA_WINDOW);
  if (on_child.empty() || on_child[0] != on_root[0]) return false;
  auto supported = LongsOf(Root(), Intern("_NET_SUPPORTED"), XA_ATOM);
  // The manager must also list _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED.
  return std::find(supported.begin(), supported.end(),
                   static_cast<long>(Intern("_NET_REQUEST_FRAME_EXTENTS"))) != supported.end();
}

}  // namespace

FrameExtents EstimateFrameExtents(Window w) {
  Display* d = Dpy();
  if (!d || !w || !ManagerEstimatesFrames()) return {};
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = Intern("_NET_REQUEST_FRAME_EXTENTS");
  ev.xclient.format = 32;
  // Sent to the root with the substructure masks so that the window manager receives it, as for
  // other EWMH client messages.
  XSendEvent(d, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  // The answer is a property on the window; a manager that takes too long leaves the window unframed.
  const Atom extents = Intern("_NET_FRAME_EXTENTS");
  // Up to 100 reads 2 ms apart, so at least 200 ms in all. Each read is a round trip to the
  // server, so a property change by the manager is seen.
  for (int tries = 0; tries < 100; ++tries) {
    auto v = LongsOf(w, extents, XA_CARDINAL);
    // The property holds left, right, top and bottom, in that order.
    if (v.size() >= 4) return FrameExtents{static_cast<int>(v[0]), static_cast<int>(v[1]),
                                           static_cast<int>(v[2]), static_cast<int>(v[3])};
    usleep(2000);
  }
  // A manager that never answers leaves zero extents.
  return {};
}

void SetWmState(Window w, const std::vector<std::string>& states) {
  if (!Dpy() || !w) return;
  std::vector<Atom> atoms;
  // Replaces the whole property with these atoms; any state not listed is dropped.
  for (const auto& s : states) atoms.push_back(Intern(s.c_str()));
  XChangeProperty(Dpy(), w, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void AddWmState(Window w, const char* state) {
  Display* d = Dpy();
  if (!d || !w) return;
  Atom atom = Intern(state);
  // Tell a running window manager, and keep the property for one that starts later.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = Intern("_NET_WM_STATE");
  ev.xclient.format = 32;
  // In l[0], 1 means add; in l[3], 1 marks the request as coming from a normal application.
  ev.xclient.data.l[0] = 1;  // add
  ev.xclient.data.l[1] = static_cast<long>(atom);
  ev.xclient.data.l[3] = 1;
  XSendEvent(d, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  // Up to 64 existing atoms are read, and the new one is appended only if it is missing, so
  // repeated calls do not duplicate it.
  if (XGetWindowProperty(d, w, Intern("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success && data) {
    Atom* a = reinterpret_cast<Atom*>(data);
    atoms.assign(a, a + count);
    XFree(data);
  }
  if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  XChangeProperty(d, w, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void SetProgramIcon(Window w) {
  if (!Dpy() || !w) return;
  // Decoded once per process and reused for every window.
  static const std::vector<unsigned long> icon = IconLongs();
  if (icon.empty()) return;
  XChangeProperty(Dpy(), w, Intern("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()),
                  static_cast<int>(icon.size()));
}

void SetClassHints(Window w) {
  XClassHint hint{};
  // Writable arrays are used because XClassHint holds char*, not const char*.
  char name[] = "panorama-saver";
  char cls[] = "Panorama-saver";
  hint.res_name = name;
  hint.res_class = cls;
  XSetClassHint(Dpy(), w, &hint);
}

void SetOwningProcess(Display* d, Window w) {
  if (!d || !w) return;
  // _NET_WM_PID is paired with WM_CLIENT_MACHINE below, so the process id comes with the name of
  // the host that runs it.
  const long pid = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  // One byte is kept back so the name stays terminated even if it is cut short; no machine name is
  // set when the host name is unknown.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return;
  XTextProperty name{};
  char* list[] = {host};
  if (XStringListToTextProperty(list, 1, &name)) {
    XSetWMClientMachine(d, w, &name);
    XFree(name.value);
  }
}

Atom WmDeleteWindowAtom() { return Intern("WM_DELETE_WINDOW"); }

std::string TitleOf(Window w) {
  Display* d = Dpy();
  if (!d || !w) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The UTF-8 title is tried first. When it is empty or absent, WM_NAME is read through
  // XFetchName, and when both are missing the result is an empty string.
  if (XGetWindowProperty(d, w, Intern("_NET_WM_NAME"), 0, 1024, False, Intern("UTF8_STRING"),
                         &type, &format, &count, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace plat::x11
