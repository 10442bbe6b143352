// The toolkit's process-wide state: windows by id, forms, activation, cursor count, timers.
#pragma once

#include <X11/Xlib.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/toolkit.h"

namespace plat::x11 {

struct ToolkitState {
  std::unordered_map<Window, tk::WindowedControl*> windows;  // live windows of the program
  std::unordered_set<Window> lent;  // the program's windows that it placed in another program's window
  std::vector<tk::Form*> forms;                              // every form instance
  std::vector<tk::Timer*> timers;                            // every timer instance
  tk::Form* active_form = nullptr;                           // the program's active form
  int cursor_count = 0;                                      // ShowCursor display count
  Cursor invisible_cursor = 0;
  std::string app_title;
  bool task_visible = true;
  std::string exe_path;  // full path of the program file
};

ToolkitState& State();

// The control that owns a window, or nullptr for windows of other programs.
tk::WindowedControl* ControlOf(Window w);
// The form whose window tree holds the window, or nullptr.
tk::Form* FormOf(Window w);
void Register(Window w, tk::WindowedControl* c);
void Unregister(Window w);
// Notes where the program placed one of its windows: in another program's window it is lent.
void NoteParent(Window w, Window parent);
// True when a control's window, or a picture box's holding it, is lent to another program's window;
// the form that lent it watches for its end. A form's own window is never counted: nothing else
// would notice that it has gone.
bool LentOut(tk::WindowedControl* c);

// Monotonic clock in microseconds.
std::int64_t NowMicros();

// Applies the cursor that the display count asks for to one top-level window.
void ApplyCursor(Window w);

}  // namespace plat::x11
