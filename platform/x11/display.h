// The one X connection of the process, its error handlers and the error trap.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace plat::x11 {

// Opens the display named by $DISPLAY once and installs the error and IO-error handlers.
// Returns nullptr when there is no display; the caller then works without one.
Display* Open();
// The open connection, or nullptr when Open() failed or was never called.
Display* Dpy();
bool HasDisplay();
int ScreenNumber();
Window Root();

Atom Intern(const char* name);

// Traps X errors raised by the calls made while it lives (used around calls that name
// a window the program does not own). Syncs on construction and on Ok(), records the
// first error, restores the previous handler on destruction.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Syncs and tells whether no error was raised since the trap was set.
  bool Ok();

 private:
  ErrorTrap* previous_;
  int error_ = 0;
  friend int OnXError(Display*, XErrorEvent*);
};

}  // namespace plat::x11
