// The one X connection of the process, its error handlers and the error trap.
#include "platform/x11/display.h"

#include <unistd.h>

#include "platform/stderr_line.h"

namespace plat::x11 {
namespace {
Display* g_display = nullptr;
bool g_tried = false;
ErrorTrap* g_trap = nullptr;

int OnIoError(Display*) {
  // The server went away: nothing more can be drawn or read; end quietly. Only the line is
  // written, without a wait: a stderr nobody reads must not keep the process from ending.
  static constexpr char kLine[] = "panorama-saver: lost the connection to the X server";
  tk::WriteStderrLine(kLine, sizeof kLine - 1);
  _exit(1);
}
}  // namespace

int OnXError(Display*, XErrorEvent* ev) {
  // Outside a trap an error is dropped: a failed call never ends the process.
  if (g_trap && g_trap->error_ == 0) g_trap->error_ = ev->error_code;
  return 0;
}

Display* Open() {
  if (g_tried) return g_display;
  g_tried = true;
  g_display = XOpenDisplay(nullptr);
  if (g_display) {
    XSetErrorHandler(&OnXError);
    XSetIOErrorHandler(&OnIoError);
  }
  return g_display;
}

Display* Dpy() { return g_display; }
bool HasDisplay() { return g_display != nullptr; }
int ScreenNumber() { return g_display ? DefaultScreen(g_display) : 0; }
Window Root() { return g_display ? RootWindow(g_display, ScreenNumber()) : 0; }

Atom Intern(const char* name) { return g_display ? XInternAtom(g_display, name, False) : 0; }

ErrorTrap::ErrorTrap() : previous_(g_trap) {
  if (g_display) XSync(g_display, False);
  g_trap = this;
}

ErrorTrap::~ErrorTrap() {
  if (g_display) XSync(g_display, False);
  g_trap = previous_;
}

bool ErrorTrap::Ok() {
  if (g_display) XSync(g_display, False);
  return error_ == 0;
}


}  // namespace plat::x11
