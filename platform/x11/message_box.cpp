// The toolkit's modal message box: a small X window with the prompt, an icon and one OK button.
#include "platform/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/stderr_line.h"
#include "platform/x11/colour.h"
#include "platform/x11/display.h"
#include "platform/x11/text.h"
#include "platform/x11/window_backend.h"

namespace plat::x11 {
namespace {

// All sizes are pixels and LayOutMessageBox only adds them up; for example, with an icon the text
// starts at kMargin + kIconSize + kIconGap = 60, and the window is 70 pixels taller than the
// taller of the text and the icon.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 16;     // between the text and the button
constexpr int kBottomMargin = 12;  // below the button

// Colours are 0xRRGGBB values; each drawing call turns them into the screen's pixel value through
// PixelOfRgb.
constexpr std::uint32_t kBackground = 0xF0F0F0;
constexpr std::uint32_t kTextColour = 0x000000;
constexpr std::uint32_t kButtonFace = 0xFDFDFD;
constexpr std::uint32_t kButtonPressedFace = 0xCCE4F7;
constexpr std::uint32_t kButtonBorder = 0x0078D7;
constexpr std::uint32_t kCriticalRed = 0xD32F2F;
constexpr std::uint32_t kInfoBlue = 0x1E64C8;
constexpr std::uint32_t kWarningYellow = 0xF5C518;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Patterns given to TextFont::Open; either font may fail to open, and every drawing step checks
// for a null font first.
constexpr const char* kTextFont = "DejaVu Sans:size=10";
constexpr const char* kGlyphFont = "DejaVu Sans:bold:pixelsize=22";
// Appended to the last line kept when the prompt has more lines than the screen can hold.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Length in bytes of the UTF-8 character that starts at `i` (1 for a broken one), so that
// a word is never cut inside a character.
std::size_t CharLength(std::string_view s, std::size_t i) {
  // The lead byte's top bits give the sequence length; for example, a lead byte 0xC3 has (0xC3 &
  // 0xE0) == 0xC0, so n is 2.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if ((c & 0xE0) == 0xC0) n = 2;
  else if ((c & 0xF0) == 0xE0) n = 3;
  else if ((c & 0xF8) == 0xF0) n = 4;
  // A sequence cut off by the end of the string, or with a byte that is not 10xxxxxx after the
  // lead, counts as one byte, so the caller still moves forward.
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

// Only the mask 0x70 counts, so the low button-set bits are ignored: 65 & 0x70 is 64, which gives
// kInformation. Combinations such as 80 (16 + 64) fall to kNone.
BoxIcon IconOf(int buttons) {
  switch (buttons & 0x70) {
    case 16: return BoxIcon::kCritical;
    case 32: return BoxIcon::kQuestion;
    case 48: return BoxIcon::kExclamation;
    case 64: return BoxIcon::kInformation;
    default: return BoxIcon::kNone;
  }
}

std::string StderrLine(const std::string& title, const std::string& prompt) {
  static constexpr std::string_view kProgram = "panorama-saver:";
  // An empty title adds no ": " separator, so the line is just the prompt.
  std::string out = title.empty() ? std::string() : title + ": ";
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char c = prompt[i];
    if (c == '\r' || c == '\n') {
      // A "\r\n" pair is one break, so "a\r\nb" becomes "a b", not "a  b".
      if (c == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  // Every stderr line names the program first, so a reader of a shared log can tell it is ours.
  if (std::string_view(out).substr(0, kProgram.size()) == kProgram) return out;
  return std::string(kProgram) + " " + out;
}

std::vector<std::string> SplitPromptLines(std::string_view prompt) {
  // Starts with one empty line, so an empty prompt still yields one line, and each break opens the
  // next line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char c = prompt[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') ++i;
      // A break at the very end leaves a trailing empty line, which later takes one line of
      // height.
      lines.emplace_back();
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      lines.back() += ' ';
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

std::vector<std::string> WrapLine(std::string_view line, int max_width, const MeasureText& measure) {
  std::vector<std::string> out;
  std::size_t start = 0;
  const std::size_t n = line.size();
  // An empty line still gives one empty piece, so a blank line in the prompt keeps its height in
  // the box.
  if (n == 0) return {std::string()};
  while (start < n) {
    const std::string_view rest = line.substr(start);
    // Once the rest of the line fits, it is taken whole and wrapping ends.
    if (measure(rest) <= max_width) {
      out.emplace_back(rest);
      break;
    }
    // The longest run of whole words from `start` that fits.
    std::size_t best = std::string_view::npos;
    // The search starts at start + 1 so a space at `start` is never a break, since that would give
    // an empty piece.
    for (std::size_t pos = line.find(' ', start + 1); pos != std::string_view::npos;
         pos = line.find(' ', pos + 1)) {
      // Inside a run of spaces only the first one counts as a break, so a piece never ends with
      // spaces.
      if (line[pos - 1] == ' ') continue;
      // The scan stops at the first candidate that is too wide, which relies on a longer prefix
      // never measuring narrower.
      if (measure(line.substr(start, pos - start)) > max_width) break;
      best = pos;
    }
    std::size_t next;
    // Example with one pixel per byte and max_width 5: for "aa bb cc" the breaks at 2 and 5 both
    // fit, so best is 5 and the pieces are "aa bb" and "cc".
    if (best != std::string_view::npos) {
      out.emplace_back(line.substr(start, best - start));
      next = best;
    } else {
      // The first word alone is too wide: cut it after the last character that fits.
      std::size_t end = start + CharLength(line, start);
      // `end` already covers one character, so even a character wider than max_width becomes a
      // piece of its own. For example, "abcdefgh" at 3 pixels per... one pixel per byte and width
      // 3 gives "abc", "def", "gh".
      while (end < n && line[end] != ' ') {
        const std::size_t step = CharLength(line, end);
        if (measure(line.substr(start, end + step - start)) > max_width) break;
        end += step;
      }
      out.emplace_back(line.substr(start, end - start));
      next = end;
    }
    while (next < n && line[next] == ' ') ++next;
    start = next;
  }
  return out;
}

// Example: a 250 x 102 box puts the button at x (250 - 80) / 2 = 85 and y 102 - 12 - 26 = 64.
BoxRect OkButtonRect(int box_width, int box_height) {
  return BoxRect{(box_width - kButtonWidth) / 2, box_height - kBottomMargin - kButtonHeight,
                 kButtonWidth, kButtonHeight};
}

BoxLayout LayOutMessageBox(std::string_view prompt, BoxIcon icon, int screen_width,
                           int screen_height, const TextMetrics& metrics) {
  BoxLayout box;
  box.icon = icon;
  // The value is kept at least 1 because it divides the height at max_lines.
  box.line_height = std::max(1, metrics.line_height);
  box.ascent = metrics.ascent;
  box.text_x = kMargin + (icon == BoxIcon::kNone ? 0 : kIconSize + kIconGap);

  // Example: a 1920-wide screen allows 1152 pixels, and with an icon the text gets 1152 - 60 - 16
  // = 1076. A 300-wide screen would allow 180, so kBoxMinWidth's 250 is used instead.
  const int max_window_width = std::max(kBoxMinWidth, screen_width * 6 / 10);
  const int max_text_width = std::max(1, max_window_width - box.text_x - kMargin);
  for (const std::string& raw : SplitPromptLines(prompt)) {
    for (std::string& piece : WrapLine(raw, max_text_width, metrics.measure)) {
      box.lines.push_back(std::move(piece));
    }
  }

  // The window's fixed parts apart from the text: 16 + 16 + 26 + 12 = 70. On a 1080-high screen
  // with 16-pixel lines, max_lines is (972 - 70) / 16 = 56.
  const int chrome = kMargin + kButtonGap + kButtonHeight + kBottomMargin;
  const int max_lines = std::max(1, (screen_height * 9 / 10 - chrome) / box.line_height);
  if (static_cast<int>(box.lines.size()) > max_lines) {
    box.lines.resize(max_lines);
    // The ellipsis can make this line wider; the widths are measured afterwards, so the window
    // includes it.
    box.lines.back() += kEllipsis;
  }

  int text_width = 0;
  for (const std::string& l : box.lines) text_width = std::max(text_width, metrics.measure(l));
  const int text_height = static_cast<int>(box.lines.size()) * box.line_height;
  const int icon_height = icon == BoxIcon::kNone ? 0 : kIconSize;
  const int content_height = std::max(text_height, icon_height);

  // Text and icon are centred on each other. For example, one 16-pixel line beside the 32-pixel
  // icon gives text_top 16 + 8 = 24 and puts the icon at y 16.
  box.text_top = kMargin + (content_height - text_height) / 2;
  if (icon != BoxIcon::kNone) {
    box.icon_rect = BoxRect{kMargin, kMargin + (content_height - kIconSize) / 2, kIconSize, kIconSize};
  }

  const int width = std::max({kBoxMinWidth, box.text_x + text_width + kMargin,
                              kButtonWidth + 2 * kMargin});
  const int height = kMargin + content_height + kButtonGap + kButtonHeight + kBottomMargin;
  // A box larger than the screen is pinned to its top-left corner instead of getting a negative
  // position.
  box.window = BoxRect{std::max(0, (screen_width - width) / 2),
                       std::max(0, (screen_height - height) / 2), width, height};
  box.button = OkButtonRect(width, height);
  return box;
}

// The output is cleared first, so on false it holds only the characters before the first one above
// U+00FF. An empty input gives true with an empty result.
bool ToLatin1(std::string_view utf8, std::string* latin1) {
  latin1->clear();
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (cp > 0xFF) return false;
    // Code points up to U+00FF are the Latin-1 byte values themselves.
    latin1->push_back(static_cast<char>(cp));
  }
  return true;
}

namespace {

// Everything one box on the screen needs while its nested loop runs.
struct BoxState {
  Display* dpy = nullptr;
  int screen = 0;
  Window win = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  GC gc = nullptr;
  // Either font may be null; drawing then skips text, the button's label or the icon glyph.
  std::unique_ptr<TextFont> font;
  std::unique_ptr<TextFont> glyph_font;
  BoxLayout layout;
  Atom wm_protocols = 0;
  Atom wm_delete = 0;
  Atom wm_ping = 0;
  // Set while Button1 went down inside OK and has not yet been released; Paint then shows the
  // pressed face.
  bool pressed = false;
  // Ends RunModalLoop.
  bool done = false;
  // The window is already gone, so cleanup must not destroy it again.
  bool destroyed = false;
};

// The glyph is centred by its advance width and by ascent plus descent; the baseline is the top of
// that block plus the ascent. For example, a 26-pixel-high font in a 32-pixel rect puts the top 3
// pixels down.
void DrawCentredGlyph(BoxState& st, const BoxRect& r, const char* glyph, std::uint32_t rgb) {
  if (!st.glyph_font) return;
  const int w = st.glyph_font->Measure(glyph);
  const int h = st.glyph_font->Ascent() + st.glyph_font->Descent();
  st.glyph_font->Draw(st.win, st.visual, st.colormap, r.x + (r.width - w) / 2,
                      r.y + (r.height - h) / 2 + st.glyph_font->Ascent(), glyph, rgb);
}

void DrawIcon(BoxState& st) {
  const BoxRect& r = st.layout.icon_rect;
  Display* d = st.dpy;
  switch (st.layout.icon) {
    case BoxIcon::kNone:
      return;
    case BoxIcon::kCritical: {
      XSetForeground(d, st.gc, PixelOfRgb(d, kCriticalRed));
      // X arc angles are in 64ths of a degree, so 360 * 64 is a full circle.
      XFillArc(d, st.win, st.gc, r.x, r.y, r.width, r.height, 0, 360 * 64);
      XSetForeground(d, st.gc, PixelOfRgb(d, kWhite));
      XSetLineAttributes(d, st.gc, 3, LineSolid, CapRound, JoinRound);
      // With a 32-pixel icon, `in` is 9, so the two strokes of the cross run from 9 to 22 on both
      // axes.
      const int in = r.width * 3 / 10;
      XDrawLine(d, st.win, st.gc, r.x + in, r.y + in, r.x + r.width - 1 - in, r.y + r.height - 1 - in);
      XDrawLine(d, st.win, st.gc, r.x + r.width - 1 - in, r.y + in, r.x + in, r.y + r.height - 1 - in);
      // Puts the shared GC back to thin butt-capped lines before anything else draws with it.
      XSetLineAttributes(d, st.gc, 1, LineSolid, CapButt, JoinMiter);
      return;
    }
    case BoxIcon::kQuestion:
      XSetForeground(d, st.gc, PixelOfRgb(d, kInfoBlue));
      XFillArc(d, st.win, st.gc, r.x, r.y, r.width, r.height, 0, 360 * 64);
      DrawCentredGlyph(st, r, "?", kWhite);
      return;
    case BoxIcon::kInformation:
      XSetForeground(d, st.gc, PixelOfRgb(d, kInfoBlue));
      XFillArc(d, st.win, st.gc, r.x, r.y, r.width, r.height, 0, 360 * 64);
      DrawCentredGlyph(st, r, "i", kWhite);
      return;
    case BoxIcon::kExclamation: {
      // The apex is at the top centre and the base is two pixels above the bottom; XPoint takes
      // short coordinates.
      XPoint tri[3] = {{static_cast<short>(r.x + r.width / 2), static_cast<short>(r.y + 1)},
                       {static_cast<short>(r.x + r.width - 1), static_cast<short>(r.y + r.height - 2)},
                       {static_cast<short>(r.x), static_cast<short>(r.y + r.height - 2)}};
      XSetForeground(d, st.gc, PixelOfRgb(d, kWarningYellow));
      XFillPolygon(d, st.win, st.gc, tri, 3, Convex, CoordModeOrigin);
      BoxRect lower = r;
      // The glyph is moved down because the triangle's wide part is low.
      lower.y += 4;
      DrawCentredGlyph(st, lower, "!", kTextColour);
      return;
    }
  }
}

void Paint(BoxState& st) {
  Display* d = st.dpy;
  // Fills the window with the background pixel given at creation, so each Paint redraws
  // everything.
  XClearWindow(d, st.win);
  DrawIcon(st);
  const BoxLayout& l = st.layout;
  if (st.font) {
    // Each line's baseline is one line_height below the previous one.
    int baseline = l.text_top + l.ascent;
    for (const std::string& line : l.lines) {
      st.font->Draw(st.win, st.visual, st.colormap, l.text_x, baseline, line, kTextColour);
      baseline += l.line_height;
    }
  }
  const BoxRect& b = l.button;
  XSetForeground(d, st.gc, PixelOfRgb(d, st.pressed ? kButtonPressedFace : kButtonFace));
  XFillRectangle(d, st.win, st.gc, b.x, b.y, b.width, b.height);
  XSetForeground(d, st.gc, PixelOfRgb(d, kButtonBorder));
  XSetLineAttributes(d, st.gc, 2, LineSolid, CapButt, JoinMiter);
  // The outline is inset by one pixel so the two-pixel line stays inside the filled face.
  XDrawRectangle(d, st.win, st.gc, b.x + 1, b.y + 1, b.width - 2, b.height - 2);
  XSetLineAttributes(d, st.gc, 1, LineSolid, CapButt, JoinMiter);
  if (st.font) {
    const int w = st.font->Measure("OK");
    const int h = st.font->Ascent() + st.font->Descent();
    st.font->Draw(st.win, st.visual, st.colormap, b.x + (b.width - w) / 2,
                  b.y + (b.height - h) / 2 + st.font->Ascent(), "OK", kTextColour);
  }
  // Drawing is only queued in Xlib until it is flushed.
  XFlush(d);
}

void SetTextProperty(Display* d, Window w, Atom property, const std::string& utf8) {
  std::string latin1;
  // ICCCM STRING is Latin-1, so a title that fits goes out as STRING; otherwise the UTF-8 bytes
  // are tagged UTF8_STRING.
  const bool plain = ToLatin1(utf8, &latin1);
  const std::string& bytes = plain ? latin1 : utf8;
  XChangeProperty(d, w, property, plain ? XA_STRING : Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

void SetUtf8Property(Display* d, Window w, const char* property, const std::string& utf8) {
  // The _NET_WM_* names are always UTF8_STRING, whatever the characters.
  XChangeProperty(d, w, XInternAtom(d, property, False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

// Tells the window manager what the box is: its names, its class, a dialog that cannot be
// resized, that it wants the keyboard, and that its close button should ask, not kill.
void DescribeToWindowManager(BoxState& st, const std::string& title) {
  Display* d = st.dpy;
  SetTextProperty(d, st.win, XA_WM_NAME, title);
  SetTextProperty(d, st.win, XA_WM_ICON_NAME, title);
  SetUtf8Property(d, st.win, "_NET_WM_NAME", title);
  SetUtf8Property(d, st.win, "_NET_WM_ICON_NAME", title);

  char res_name[] = "panorama-saver";
  char res_class[] = "Panorama-saver";
  // XClassHint takes non-const char*, hence the writable arrays.
  XClassHint cls{res_name, res_class};
  XSetClassHint(d, st.win, &cls);

  const BoxRect& r = st.layout.window;
  XSizeHints size{};
  // Equal minimum, maximum and actual sizes ask for a box that cannot be resized; USPosition asks
  // that the computed centre position be used.
  size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
  size.x = r.x;
  size.y = r.y;
  size.width = size.min_width = size.max_width = r.width;
  size.height = size.min_height = size.max_height = r.height;
  size.win_gravity = NorthWestGravity;
  XSetWMNormalHints(d, st.win, &size);

  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(d, st.win, &hints);

  Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(d, st.win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
  SetOwningProcess(d, st.win);

  st.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  st.wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  st.wm_ping = XInternAtom(d, "_NET_WM_PING", False);
  Atom protocols[2] = {st.wm_delete, st.wm_ping};
  // Without this list the window manager would not send the close and ping ClientMessages that
  // Handle answers.
  XSetWMProtocols(d, st.win, protocols, 2);
}

void TakeFocus(BoxState& st) {
  XRaiseWindow(st.dpy, st.win);
  // A window manager may keep the focus elsewhere, or the window may not be viewable
  // any more; either way the refusal is no error worth reporting.
  ErrorTrap trap;
  XSetInputFocus(st.dpy, st.win, RevertToParent, CurrentTime);
  // XSync makes any error from the focus request arrive while the trap is still in place.
  XSync(st.dpy, False);
  trap.Ok();
}

void Handle(BoxState& st, XEvent& ev) {
  switch (ev.type) {
    case Expose:
      // Only the last Expose of a series repaints, so one exposure that comes in pieces draws
      // once.
      if (ev.xexpose.count == 0) Paint(st);
      break;
    case MapNotify:
      TakeFocus(st);
      break;
    case KeyPress: {
      // Synthetic key presses (send_event set) count too: helpers and tests send them.
      const KeySym sym = XLookupKeysym(&ev.xkey, 0);
      if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) {
        st.done = true;
      }
      break;
    }
    case ButtonPress:
      if (ev.xbutton.button == Button1 && st.layout.button.Contains(ev.xbutton.x, ev.xbutton.y)) {
        // Only a press that starts on OK arms the button.
        st.pressed = true;
        Paint(st);
      }
      break;
    case ButtonRelease:
      // A release away from OK cancels the press and repaints the button unpressed instead of
      // closing.
      if (ev.xbutton.button == Button1 && st.pressed) {
        st.pressed = false;
        if (st.layout.button.Contains(ev.xbutton.x, ev.xbutton.y)) {
          st.done = true;
        } else {
          Paint(st);
        }
      }
      break;
    case ClientMessage:
      if (ev.xclient.message_type != st.wm_protocols || ev.xclient.format != 32) break;
      if (static_cast<Atom>(ev.xclient.data.l[0]) == st.wm_delete) {
        st.done = true;
      } else if (static_cast<Atom>(ev.xclient.data.l[0]) == st.wm_ping) {
        // Answering shows the window manager that the box is alive, not hung.
        XEvent pong = ev;
        // EWMH pings are answered by sending the same message back to the root window with its
        // window field set to the root.
        pong.xclient.window = RootWindow(st.dpy, st.screen);
        XSendEvent(st.dpy, pong.xclient.window, False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        XFlush(st.dpy);
      }
      break;
    case DestroyNotify:
      // StructureNotifyMask delivers this if something else destroys the window while the box
      // waits.
      if (ev.xdestroywindow.window == st.win) {
        st.destroyed = true;
        st.done = true;
      }
      break;
    default:
      break;
  }
}

Bool IsForWindow(Display*, XEvent* ev, XPointer arg) {
  // Matches by xany.window alone, so every event type aimed at the box's window is taken, and
  // nothing else is.
  return ev->xany.window == *reinterpret_cast<Window*>(arg) ? True : False;
}

void RunModalLoop(BoxState& st) {
  const int fd = ConnectionNumber(st.dpy);
  while (!st.done) {
    XEvent ev;
    // Reads what the server has sent, but takes only this window's events off the queue.
    if (XCheckIfEvent(st.dpy, &ev, &IsForWindow, reinterpret_cast<XPointer>(&st.win))) {
      Handle(st, ev);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // The timeout makes the loop check the queue at least every half second, even when no new
    // bytes come in on the connection.
    poll(&p, 1, 500);
  }
}

}  // namespace

int ShowMessageBoxOn(Display* dpy, const std::string& prompt, int buttons, const std::string& title) {
  // The stderr line is written before the display check, so the prompt is reported even when no
  // box can be shown.
  tk::WriteStderrLine(StderrLine(title, prompt));
  if (!dpy) return kMessageBoxOk;

  BoxState st;
  st.dpy = dpy;
  st.screen = DefaultScreen(dpy);
  st.visual = DefaultVisual(dpy, st.screen);
  st.colormap = DefaultColormap(dpy, st.screen);
  st.font = TextFont::Open(dpy, kTextFont);
  const BoxIcon icon = IconOf(buttons);
  // Only these icons draw a letter; the critical icon is all lines and needs no glyph font.
  if (icon == BoxIcon::kQuestion || icon == BoxIcon::kInformation ||
      icon == BoxIcon::kExclamation) {
    st.glyph_font = TextFont::Open(dpy, kGlyphFont);
  }

  TextMetrics metrics;
  if (st.font) {
    TextFont* f = st.font.get();
    metrics.measure = [f](std::string_view s) { return f->Measure(s); };
    metrics.line_height = f->LineHeight();
    metrics.ascent = f->Ascent();
  } else {
    // No font at all: keep the box's shape; stderr still has the words.
    metrics.measure = [](std::string_view s) { return static_cast<int>(DecodeUtf8(s).size()) * 7; };
  }
  st.layout = LayOutMessageBox(prompt, icon, DisplayWidth(dpy, st.screen),
                               DisplayHeight(dpy, st.screen), metrics);

  {
    ErrorTrap trap;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = PixelOfRgb(dpy, kBackground);
    attrs.border_pixel = BlackPixel(dpy, st.screen);
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                       StructureNotifyMask;
    const BoxRect& r = st.layout.window;
    st.win = XCreateWindow(dpy, RootWindow(dpy, st.screen), r.x, r.y,
                           static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    // XSync brings in any error from XCreateWindow while the trap is still active, so trap.Ok()
    // can see it.
    XSync(dpy, False);
    if (!trap.Ok()) {
      tk::WriteStderrLine("panorama-saver: the message box window could not be made");
      return kMessageBoxOk;
    }
  }
  // Created on the box's window so it matches its depth and screen; it is freed after the loop.
  st.gc = XCreateGC(dpy, st.win, 0, nullptr);
  DescribeToWindowManager(st, title);
  // Mapping produces the MapNotify on which Handle takes the focus.
  XMapRaised(dpy, st.win);
  XFlush(dpy);

  RunModalLoop(st);

  XFreeGC(dpy, st.gc);
  if (!st.destroyed) {
    XDestroyWindow(dpy, st.win);
    // XSync brings in the DestroyNotify so the drain below can remove it.
    XSync(dpy, False);
  }
  // What is left for the window (a key release, its DestroyNotify) would only puzzle the
  // caller's loop.
  XEvent ev;
  while (XCheckIfEvent(dpy, &ev, &IsForWindow, reinterpret_cast<XPointer>(&st.win))) {
  }
  st.font.reset();
  st.glyph_font.reset();
  // Every path returns kMessageBoxOk, whatever closed the box.
  return kMessageBoxOk;
}

int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title) {
  // Uses the toolkit's own connection, which is nullptr when no display is open.
  return ShowMessageBoxOn(Dpy(), prompt, buttons, title);
}

}  // namespace plat::x11
