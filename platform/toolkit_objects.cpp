// The screen and application objects, the message box and the start of the toolkit.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/layout.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/message_box.h"
#include "platform/x11/screen_size.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/window_backend.h"

namespace tk {

namespace x = plat::x11;

namespace {
// The size reported when there is no display.
constexpr int kNoScreenWidth = 1024, kNoScreenHeight = 768;

// The resolution is read once: a screen that changes its size keeps its dots per inch, and every
// form's placement in twips rests on it.
struct TwipsPerPixel {
  double x = 15, y = 15;
};

const TwipsPerPixel& Resolution() {
  // Fixed at the first call: called before StartToolkit opens the display, it keeps 15 twips per
  // pixel for the whole run.
  static const TwipsPerPixel t = [] {
    TwipsPerPixel r;
    Display* d = x::Dpy();
    if (!d) return r;
    int scr = x::ScreenNumber();
    const char* resources = XResourceManagerString(d);
    // One DPI from the resource string serves both axes; without it, each axis comes from its
    // pixels and millimetres.
    std::optional<double> dpi = resources ? DpiFromResources(resources) : std::nullopt;
    double dpi_x = dpi ? *dpi : DpiFromMillimetres(DisplayWidth(d, scr), DisplayWidthMM(d, scr));
    double dpi_y = dpi ? *dpi : DpiFromMillimetres(DisplayHeight(d, scr), DisplayHeightMM(d, scr));
    r.x = TwipsPerPixelFromDpi(dpi_x);
    r.y = TwipsPerPixelFromDpi(dpi_y);
    return r;
  }();
  return t;
}

std::string ExePath() {
  auto& s = x::State();
  if (s.exe_path.empty()) {
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so only n bytes are taken; a failure falls back to a
    // fixed name, cached in the shared state like a success.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    s.exe_path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("panorama-saver");
  }
  return s.exe_path;
}
}  // namespace

float Screen::TwipsPerPixelX() { return static_cast<float>(Resolution().x); }
float Screen::TwipsPerPixelY() { return static_cast<float>(Resolution().y); }
// The size as the server last reported it: it follows the root window's size changes.
int Screen::PixelWidth() { return x::Dpy() ? DisplayWidth(x::Dpy(), x::ScreenNumber()) : kNoScreenWidth; }
int Screen::PixelHeight() { return x::Dpy() ? DisplayHeight(x::Dpy(), x::ScreenNumber()) : kNoScreenHeight; }
// Twips follow the current pixel size: 1920 pixels at 15 give 28800.
float Screen::Width() { return static_cast<float>(PixelWidth() * Resolution().x); }
float Screen::Height() { return static_cast<float>(PixelHeight() * Resolution().y); }

std::string App::Title() {
  auto& s = x::State();
  // An empty title falls back to the executable's name.
  return s.app_title.empty() ? EXEName() : s.app_title;
}
void App::SetTitle(const std::string& title) { x::State().app_title = title; }
bool App::TaskVisible() { return x::State().task_visible; }
void App::SetTaskVisible(bool visible) {
  x::State().task_visible = visible;
  for (Form* f : x::State().forms) {
    // Forms without a window are skipped, since hWnd would throw for them.
    if (!f->HasWindow()) continue;
    // Only hiding touches windows that already exist; forms created later read task_visible in
    // CreateOwnWindow.
    if (!visible) {
      x::AddWmState(static_cast<Window>(f->hWnd()), "_NET_WM_STATE_SKIP_TASKBAR");
      x::AddWmState(static_cast<Window>(f->hWnd()), "_NET_WM_STATE_SKIP_PAGER");
    }
  }
}

std::string App::Path() {
  std::string p = ExePath();
  auto slash = p.rfind('/');
  // A path without a slash gives ".".
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string App::EXEName() {
  std::string p = ExePath();
  auto slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  auto dot = name.rfind('.');
  // Drops the last extension unless the name has none or starts with the dot: "saver.bin" gives
  // "saver", while ".hidden" stays as it is.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int MsgBox(const std::string& prompt, int buttons, const std::string& title) {
  // An empty title is replaced by App::Title.
  return x::ShowMessageBox(prompt, buttons, title.empty() ? App::Title() : title);
}

bool StartToolkit() {
  // Without a connection nothing is watched and false is returned.
  if (!x::Open()) return false;
  x::WatchScreenSize();
  return true;
}

}  // namespace tk
