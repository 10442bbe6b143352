// Creation, placement and properties of the toolkit's X windows.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/colour.h"

namespace plat::x11 {

// A window of the default visual; sizes below 1 pixel are held at 1, as X requires.
Window CreateToolkitWindow(Window parent, int x, int y, int width, int height,
                           unsigned long background, bool topLevel);
void DestroyToolkitWindow(Window w);
void PlaceWindow(Window w, int x, int y, int width, int height);
// True for a configure notification that answers a placement the program has since replaced:
// its size is history, not a change from outside.
bool AnswersOlderPlacement(Window w, unsigned long serial);
// The size of a window as the program knows it without asking the server: the size it gave the
// window last, or a later one the server reported (ConfigureNotify). Sizes are at least 1.
struct WindowSize {
  int width = 0, height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
std::optional<WindowSize> KnownSize(Window w);
// A size the server reported in a configure notification; one answering an older placement is history.
void NoteReportedSize(Window w, unsigned long serial, int width, int height);
void MapWindow(Window w);
void UnmapWindow(Window w);
void RaiseWindow(Window w);
void SetBackground(Window w, unsigned long pixel);
void ClearWindow(Window w);

// Top-level window properties.
void SetTitle(Window w, const std::string& utf8);
// What the window manager may do with the window and which parts of a frame it draws.
void SetFrameHints(Window w, bool borderless, bool minButton, bool maxButton);
void SetFixedSize(Window w, int width, int height);
void SetWmState(Window w, const std::vector<std::string>& states);
void AddWmState(Window w, const char* state);
void SetProgramIcon(Window w);
void SetClassHints(Window w);
// The process and the host that own a top-level window (_NET_WM_PID, WM_CLIENT_MACHINE): a window
// manager needs both to end a client that stops answering. Takes the connection the window is on.
void SetOwningProcess(Display* d, Window w);
void SetPosition(Window w, int x, int y);
// The frame a window manager will put around a window not yet mapped, in pixels on each side, as the
// manager estimates it (_NET_REQUEST_FRAME_EXTENTS); all 0 without a manager that tells.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
FrameExtents EstimateFrameExtents(Window w);
Atom WmDeleteWindowAtom();

// The title of any window (UTF-8 name first, then the plain one); empty when it has none.
std::string TitleOf(Window w);

}  // namespace plat::x11
