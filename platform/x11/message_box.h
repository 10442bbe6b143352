// The toolkit's modal message box: a small X window with the prompt, an icon and one OK button.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::x11 {

// What the box gives back when it is closed: the toolkit's "OK" answer.
constexpr int kMessageBoxOk = 1;

// Shows `prompt` under `title` and waits until the person closes the box; returns
// kMessageBoxOk. `buttons` is the toolkit's buttons-and-icon value: its icon bits 16
// (critical), 32 (question), 48 (exclamation) and 64 (information) pick the icon. Only the
// OK button exists: the button sets 1..5 also show OK alone and also answer kMessageBoxOk.
// The box closes on a click on OK, Return, keypad Enter, Esc, space, or the window
// manager's close. The line "panorama-saver: <title>: <prompt>" always goes to stderr too
// (when stderr can take it at once); with no display open (Dpy() == nullptr) that is all that
// happens and the call returns at once.
// While the box is up only its own events are read; those of other windows stay queued
// for the caller's loop. The box answers the window manager's _NET_WM_PING, so it is not
// taken for a hung program while it waits.
int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title);

// The same on a given connection; nullptr stands for "no display". The connection must be
// the one Open() gave (its error handler keeps a refused focus from ending the process).
int ShowMessageBoxOn(Display* dpy, const std::string& prompt, int buttons, const std::string& title);

// ---- Pieces of the box that need no server ----

enum class BoxIcon { kNone, kCritical, kQuestion, kExclamation, kInformation };
BoxIcon IconOf(int buttons);

// "panorama-saver: <title>: <prompt>" on one line: each line break of the prompt becomes one
// space. An empty title leaves "panorama-saver: <prompt>"; a text that already starts with
// "panorama-saver:" gets no second one.
std::string StderrLine(const std::string& title, const std::string& prompt);

// The prompt's lines, split at "\r\n", "\n" and a lone "\r"; tabs and other control
// characters become spaces. An empty prompt is one empty line.
std::vector<std::string> SplitPromptLines(std::string_view prompt);

using MeasureText = std::function<int(std::string_view utf8)>;

// Breaks one line into pieces no wider than `max_width`: at spaces where it can, inside a
// word (between whole UTF-8 characters) where a single word is too wide. Each piece holds
// at least one character, so the result always ends. Spaces at a break are dropped.
std::vector<std::string> WrapLine(std::string_view line, int max_width, const MeasureText& measure);

struct BoxRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

struct TextMetrics {
  MeasureText measure;
  int line_height = 16;
  int ascent = 12;
};

// Everything the window needs: its place on the screen, where the icon, each text line and
// the button go (window coordinates).
struct BoxLayout {
  BoxRect window;  // x, y on the screen
  BoxIcon icon = BoxIcon::kNone;
  BoxRect icon_rect;  // empty without an icon
  int text_x = 0;
  int text_top = 0;  // top of the first line; its baseline is text_top + ascent
  int line_height = 0;
  int ascent = 0;
  std::vector<std::string> lines;  // after wrapping
  BoxRect button;
};

constexpr int kBoxMinWidth = 250;

// Lays the box out for a screen of the given size: lines wrapped so the box stays within
// 60% of the screen's width (never under kBoxMinWidth), centred on the screen. Lines that
// would make the box taller than 90% of the screen are left out and the last line shown
// ends in an ellipsis; stderr carries the whole prompt.
BoxLayout LayOutMessageBox(std::string_view prompt, BoxIcon icon, int screen_width,
                           int screen_height, const TextMetrics& metrics);

// The OK button depends on the window's size alone: centred, near the bottom edge.
BoxRect OkButtonRect(int box_width, int box_height);

// The Latin-1 bytes of a UTF-8 string for the ICCCM STRING type; false when some character
// lies past U+00FF (then the title goes out as UTF8_STRING instead).
bool ToLatin1(std::string_view utf8, std::string* latin1);

}  // namespace plat::x11
