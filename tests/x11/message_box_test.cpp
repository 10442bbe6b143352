// Tests of the modal message box and the Xft text helper under a real X server.
// gtest first: Xlib's macros (None, Bool, Status...) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/x11/display.h"
#include "platform/x11/message_box.h"
#include "platform/x11/text.h"

namespace plat::x11 {
namespace {

// ---------------------------------------------------------------- pure pieces

TEST(MessageBoxPiecesTest, IconBitsPickTheIcon) {
  // Each of 16, 32, 48 and 64 picks one icon. Low bits such as 1 or 5 do not change the choice.
  // 80, which is 64 plus 16, picks no icon.
  struct Case {
    int buttons;
    BoxIcon icon;
  } cases[] = {{0, BoxIcon::kNone},        {16, BoxIcon::kCritical},    {32, BoxIcon::kQuestion},
               {48, BoxIcon::kExclamation}, {64, BoxIcon::kInformation}, {16 + 1, BoxIcon::kCritical},
               {5 + 64, BoxIcon::kInformation}, {80, BoxIcon::kNone}};
  for (const Case& c : cases) EXPECT_EQ(IconOf(c.buttons), c.icon) << c.buttons;
}

// One line, named after the program first, and the program's name never twice.
TEST(MessageBoxPiecesTest, StderrLineIsOneLineOfTheProgram) {
  // The program's name comes first, then the title and a colon unless the title is empty or is the
  // name itself. Each line break becomes a space. A prompt that already starts with the name is
  // not prefixed again, but a title that only begins with the same letters is kept.
  const struct {
    const char* title;
    const char* prompt;
    const char* line;
  } cases[] = {
      {"Fatal Error In Orvanta", "Fatal Error: no pixel format",
       "panorama-saver: Fatal Error In Orvanta: Fatal Error: no pixel format"},
      {"T", "a\r\nb\nc\rd", "panorama-saver: T: a b c d"},
      {"", "only the prompt", "panorama-saver: only the prompt"},
      {"Başlık", "Hata Oluştu - ", "panorama-saver: Başlık: Hata Oluştu - "},
      {"panorama-saver", "its own title", "panorama-saver: its own title"},
      {"", "panorama-saver: already named", "panorama-saver: already named"},
      {"panorama-saverish", "a title that only begins alike", "panorama-saver: panorama-saverish: a title that only begins alike"},
  };
  for (const auto& c : cases) EXPECT_EQ(StderrLine(c.title, c.prompt), c.line) << c.title << " / " << c.prompt;
}

TEST(MessageBoxPiecesTest, SplitsAtEveryKindOfLineBreak) {
  using V = std::vector<std::string>;
  // An empty prompt still gives one empty line.
  EXPECT_EQ(SplitPromptLines(""), V{""});
  EXPECT_EQ(SplitPromptLines("one"), V{"one"});
  // CR LF, LF and CR each end a line. A trailing break leaves a trailing empty line, and a tab or
  // other control byte turns into a space.
  EXPECT_EQ(SplitPromptLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitPromptLines("a\n\nb\n"), (V{"a", "", "b", ""}));
  EXPECT_EQ(SplitPromptLines("a\tb\x01"), V{"a b "});
  EXPECT_EQ(SplitPromptLines("Hata Oluştu\r\nİkinci"), (V{"Hata Oluştu", "İkinci"}));
}

// Ten pixels a character, whatever its byte length, as a font of fixed pitch would give.
int TenPerChar(std::string_view s) { return static_cast<int>(DecodeUtf8(s).size()) * 10; }

TEST(MessageBoxPiecesTest, WrapsAtSpacesAndCutsOnlyWhatCannotFit) {
  using V = std::vector<std::string>;
  // Measured at ten pixels per character. "aaa bbb" is 70 wide and fits a 70 limit but not 69. A
  // run of spaces at a break is dropped. A word wider than the limit is cut into as many
  // characters as fit, for example three at 30.
  struct Case {
    const char* line;
    int max;
    V want;
  } cases[] = {
      {"", 50, V{""}},
      {"short", 50, V{"short"}},
      {"aaa bbb ccc", 70, V{"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 69, V{"aaa", "bbb", "ccc"}},
      {"aaa   bbb", 50, V{"aaa", "bbb"}},
      {"abcdefgh", 30, V{"abc", "def", "gh"}},
      {"ab abcdefgh", 40, V{"ab", "abcd", "efgh"}},
      // Cuts fall between whole characters, never inside a two-byte one.
      {"şşşşş", 25, V{"şş", "şş", "ş"}},
      // A width below one character still moves on, one character a line.
      {"abc", 3, V{"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapLine(c.line, c.max, TenPerChar), c.want) << c.line << " / " << c.max;
  }
}

// A short prompt is widened to kBoxMinWidth and centred: x is (1920 minus width) / 2.
TEST(MessageBoxPiecesTest, LayoutIsCentredAtLeastMinimumWidthAndWithinSixtyPercent) {
  const TextMetrics m{TenPerChar, 16, 12};
  const BoxLayout small = LayOutMessageBox("OK?", BoxIcon::kNone, 1920, 1080, m);
  EXPECT_EQ(small.window.width, kBoxMinWidth);
  EXPECT_EQ(small.window.x, (1920 - small.window.width) / 2);
  EXPECT_EQ(small.window.y, (1080 - small.window.height) / 2);
  EXPECT_EQ(small.lines, std::vector<std::string>{"OK?"});

  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "word" + std::to_string(i) + " ";
    return s;
  }();
  // On a 1000-wide screen the box is capped at 600, and the forty words must wrap onto more than
  // one line.
  const BoxLayout wide = LayOutMessageBox(words, BoxIcon::kCritical, 1000, 800, m);
  EXPECT_LE(wide.window.width, 600);
  EXPECT_GT(wide.lines.size(), 1u);
  // Each line's right edge, from text_x, stays at least 16 short of the 600 cap.
  for (const std::string& l : wide.lines) EXPECT_LE(wide.text_x + TenPerChar(l), 600 - 16) << l;

  // The icon sits left of the text and the button below both, inside the window.
  EXPECT_GT(wide.icon_rect.width, 0);
  EXPECT_GE(wide.text_x, wide.icon_rect.x + wide.icon_rect.width);
  const int text_bottom = wide.text_top + static_cast<int>(wide.lines.size()) * wide.line_height;
  EXPECT_GT(wide.button.y, text_bottom);
  EXPECT_LE(wide.button.y + wide.button.height, wide.window.height);
  EXPECT_EQ(wide.button.x, OkButtonRect(wide.window.width, wide.window.height).x);
  // With BoxIcon::kNone the icon rectangle has zero width.
  EXPECT_EQ(small.icon_rect.width, 0);
}

TEST(MessageBoxPiecesTest, TooManyLinesAreCutToTheScreenWithAnEllipsis) {
  // 200 lines at 20 pixels each are far taller than 540, which is nine tenths of 600. So the
  // layout keeps fewer lines and the last one kept ends with the marker bytes.
  const TextMetrics m{TenPerChar, 20, 15};
  std::string prompt;
  for (int i = 0; i < 200; ++i) prompt += "line\n";
  const BoxLayout box = LayOutMessageBox(prompt, BoxIcon::kNone, 800, 600, m);
  EXPECT_LE(box.window.height, 600 * 9 / 10);
  EXPECT_LT(box.lines.size(), 200u);
  EXPECT_EQ(box.lines.back(), "line\xE2\x80\xA6");
}

TEST(MessageBoxPiecesTest, DecodesUtf8AndReplacesEveryBadByte) {
  // Each byte that cannot start or continue a valid sequence becomes one replacement character.
  // Overlong forms, surrogates, values past the Unicode range and sequences cut short all give one
  // per byte. A good byte after a bad lead byte is kept.
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"", U""},
      {"Hata Oluştu", U"Hata Oluştu"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"a\x80" "b", U"a\uFFFDb"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong '/'
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"x\xE2\x82", U"x\uFFFD\uFFFD"},          // cut off at the end
      {"\xE2" "a", U"\uFFFDa"},                 // a good byte after a bad lead survives
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.want) << c.in;
}

TEST(MessageBoxPiecesTest, Latin1OnlyWhenEveryCharacterFits) {
  // Succeeds only when every code point fits in one byte, and then writes that one-byte form.
  std::string out;
  EXPECT_TRUE(ToLatin1("Fatal Error In Orvanta", &out));
  EXPECT_EQ(out, "Fatal Error In Orvanta");
  EXPECT_TRUE(ToLatin1("Ölçü", &out));
  EXPECT_EQ(out, "\xD6l\xE7\xFC");
  EXPECT_FALSE(ToLatin1("Oluştu", &out));
}

// ---------------------------------------------------------------- text under X

class TextFontTest : public ::testing::Test {
 protected:
  // Each test opens its own display through the helper and fails at once without one.
  void SetUp() override { ASSERT_NE(dpy_ = Open(), nullptr) << "these tests need $DISPLAY"; }
  Display* dpy_ = nullptr;
};

TEST_F(TextFontTest, OpensByPatternAndMeasures) {
  // A family that is not installed must still yield a font. Empty text measures 0, and "OK OK"
  // measures more than twice "OK" because of the space between.
  for (const char* pattern : {"DejaVu Sans:size=10", "Liberation Sans", "No Such Family:size=12"}) {
    auto font = TextFont::Open(dpy_, pattern);
    ASSERT_NE(font, nullptr) << pattern;
    EXPECT_GT(font->Ascent(), 0) << pattern;
    EXPECT_GE(font->LineHeight(), font->Ascent() + font->Descent()) << pattern;
    EXPECT_EQ(font->Measure(""), 0);
    const int ok = font->Measure("OK");
    EXPECT_GT(ok, 0) << pattern;
    EXPECT_GT(font->Measure("OK OK"), 2 * ok) << pattern;
    EXPECT_GT(font->Measure("Hata Oluştu"), font->Measure("Hata Olu")) << pattern;
    // Broken UTF-8 is measured, not cut short at the bad byte.
    EXPECT_GT(font->Measure("ab\xFF" "cdef"), font->Measure("ab")) << pattern;
  }
  // A null display gives no font rather than a failure later.
  EXPECT_EQ(TextFont::Open(nullptr, "DejaVu Sans"), nullptr);
  auto big = TextFont::Open(dpy_, "DejaVu Sans:pixelsize=40");
  auto small = TextFont::Open(dpy_, "DejaVu Sans:pixelsize=10");
  // A 40-pixel font measures more than twice a 10-pixel one on the same text.
  EXPECT_GT(big->Measure("Orvanta"), 2 * small->Measure("Orvanta"));
}

TEST_F(TextFontTest, DrawsInTheGivenColourWhereTheTextIs) {
  const int screen = DefaultScreen(dpy_);
  // The window only gives the pixmap a drawable and depth to match. It is never mapped.
  const Window win = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, 200, 60, 0, 0,
                                         WhitePixel(dpy_, screen));
  auto font = TextFont::Open(dpy_, "DejaVu Sans:pixelsize=30");
  ASSERT_NE(font, nullptr);
  const Pixmap pix = XCreatePixmap(dpy_, win, 200, 60, DefaultDepth(dpy_, screen));
  const GC gc = XCreateGC(dpy_, pix, 0, nullptr);
  XSetForeground(dpy_, gc, WhitePixel(dpy_, screen));
  XFillRectangle(dpy_, pix, gc, 0, 0, 200, 60);
  // The text's measured width sets the horizontal span that any inked pixel must fall within.
  const int width = font->Measure("Ölç");
  font->Draw(pix, DefaultVisual(dpy_, screen), DefaultColormap(dpy_, screen), 10, 40, "Ölç",
             0xFF0000);
  XImage* img = XGetImage(dpy_, pix, 0, 0, 200, 60, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  int red = 0, outside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      // White is compared as 0xFFFFFF, which assumes a 24-bit true-colour default visual with red
      // in the high byte.
      if (p == 0xFFFFFF) continue;
      const bool inside = x >= 10 && x < 10 + width;
      if (!inside) ++outside;
      // Anti-aliased edges blend towards white, so every inked pixel keeps full red.
      if (((p >> 16) & 0xFF) == 0xFF && (p & 0xFF) == (p >> 8 & 0xFF)) ++red;
    }
  }
  XDestroyImage(img);
  XFreeGC(dpy_, gc);
  XFreePixmap(dpy_, pix);
  XDestroyWindow(dpy_, win);
  // More than 50 red pixels, and none outside the measured span.
  EXPECT_GT(red, 50);
  EXPECT_EQ(outside, 0);
}

// ---------------------------------------------------------------- the box itself

// What the other client does to the box once it is on the screen.
enum class Act { kReturn, kKeypadEnter, kEscape, kSpace, kCloseMessage, kClick };

// Reads up to 4096 32-bit units of the property. Format-32 data comes back as longs, so a unit is
// sizeof(long); formats 8 and 16 use 1 and 2 bytes. On failure the result is empty and the type
// stays None.
std::string PropertyBytes(Display* d, Window w, const char* name, Atom* type_out = nullptr) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, AnyPropertyType, &type,
                         &format, &n, &after, &data) == Success &&
      data) {
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    out.assign(reinterpret_cast<char*>(data), n * unit);
    XFree(data);
  }
  if (type_out) *type_out = type;
  return out;
}

// Each atom in a format-32 property is stored as one long.
std::vector<Atom> PropertyAtoms(Display* d, Window w, const char* name) {
  const std::string bytes = PropertyBytes(d, w, name);
  std::vector<Atom> atoms(bytes.size() / sizeof(long));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    long v;
    std::memcpy(&v, bytes.data() + i * sizeof(long), sizeof(long));
    atoms[i] = static_cast<Atom>(v);
  }
  return atoms;
}

bool Viewable(Display* d, Window w) {
  // A window that is gone fails the request; the helper's error handler keeps that quiet.
  XWindowAttributes a{};
  // Only a window that is mapped and whose ancestors are all mapped counts as viewable.
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// A viewable top-level window (or one framed by a window manager) whose title is `title`.
Window FindByTitle(Display* d, const std::string& title) {
  std::vector<Window> candidates;
  Window root_ret, parent;
  Window* kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      candidates.push_back(kids[i]);
      Window* inner = nullptr;
      unsigned m = 0;
      if (XQueryTree(d, kids[i], &root_ret, &parent, &inner, &m)) {
        candidates.insert(candidates.end(), inner, inner + m);
        if (inner) XFree(inner);
      }
    }
    if (kids) XFree(kids);
  }
  for (Window w : candidates) {
    if (PropertyBytes(d, w, "_NET_WM_NAME") == title && Viewable(d, w)) return w;
  }
  return 0;
}

// Up to 1000 polls 10 ms apart, about ten seconds, before giving up.
bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    usleep(10 * 1000);
  }
  return false;
}

// A synthetic key press sent straight to the window. The keycode is looked up from the keysym on
// this display.
void SendKey(Display* d, Window w, KeySym sym) {
  XEvent ev{};
  ev.xkey.type = KeyPress;
  ev.xkey.display = d;
  ev.xkey.window = w;
  ev.xkey.root = DefaultRootWindow(d);
  ev.xkey.keycode = XKeysymToKeycode(d, sym);
  ev.xkey.same_screen = True;
  XSendEvent(d, w, False, KeyPressMask, &ev);
}

// Button 1 pressed or released at window coordinates. The event mask matches the type.
void SendButton(Display* d, Window w, int type, int x, int y) {
  XEvent ev{};
  ev.xbutton.type = type;
  ev.xbutton.display = d;
  ev.xbutton.window = w;
  ev.xbutton.root = DefaultRootWindow(d);
  ev.xbutton.button = Button1;
  ev.xbutton.x = x;
  ev.xbutton.y = y;
  ev.xbutton.same_screen = True;
  XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
}

// A WM_PROTOCOLS client message. l[0] is the protocol atom, l[1] the current time and l[2] the
// extra argument, which the ping uses for the window.
void SendProtocol(Display* d, Window w, const char* protocol, long arg2 = 0) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, protocol, False));
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = arg2;
  XSendEvent(d, w, False, NoEventMask, &ev);
}

// Pings the box and waits for its answer on the root window: once it comes back, the box
// has handled every event sent to it before the ping.
bool PingRoundTrip(Display* d, Window box) {
  // Selects substructure events on the root first, so the box's ping reply, sent to the root,
  // reaches this connection. XSync makes that selection take effect before the ping goes out.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  SendProtocol(d, box, "_NET_WM_PING", static_cast<long>(box));
  XFlush(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  return WaitFor([&] {
    XEvent ev;
    // Drains queued client messages until one is a ping reply naming this box in l[2].
    while (XCheckTypedEvent(d, ClientMessage, &ev)) {
      if (ev.xclient.message_type == protocols && static_cast<Atom>(ev.xclient.data.l[0]) == ping &&
          static_cast<Window>(ev.xclient.data.l[2]) == box) {
        return true;
      }
    }
    return false;
  });
}

// What the helper child does to the box. mark_first, when nonzero, is a window that gets a test
// message before the box is acted on.
struct CloserPlan {
  std::string title;
  Act act = Act::kReturn;
  bool try_ignored_input_first = false;
  Window mark_first = 0;  // a window of the box's own process to send a message to first
};

// In a child process with its own connection: finds the box by title, checks what it tells
// the window manager, acts on it and checks it goes. Returns the faults it saw ("" for none).
// Whatever happens it makes sure the box goes, so a failing test never leaves it hanging.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

std::string CloseBoxFromOutside(const CloserPlan& plan) {
  // The test process's own connection was copied into this child: it must not be touched
  // (no ErrorTrap here, it syncs that connection), so errors are simply ignored.
  XSetErrorHandler(&IgnoreXError);
  // The child's own connection, separate from the copied one it must not touch.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return "the helper could not open the display\n";
  std::string faults;
  Window box = 0;
  // If the box never appears, every top-level window with the box's class is destroyed, so the
  // parent's blocking call can return. WM_CLASS is two NUL-terminated strings, and the explicit
  // length of 30 keeps both NULs in the comparison.
  if (!WaitFor([&] { return (box = FindByTitle(d, plan.title)) != 0; })) {
    faults += "no viewable window titled '" + plan.title + "'\n";
    // Unblock the box, wherever it is, by destroying every window of our class.
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n);
    for (unsigned i = 0; i < n; ++i) {
      if (PropertyBytes(d, kids[i], "WM_CLASS") == std::string("panorama-saver\0Panorama-saver\0", 30)) {
        XDestroyWindow(d, kids[i]);
      }
    }
    if (kids) XFree(kids);
    XCloseDisplay(d);
    return faults;
  }

  // A title that fits Latin-1 is expected in that form with type STRING. Any other title is
  // expected as its UTF-8 bytes typed UTF8_STRING.
  Atom wm_name_type = None;
  std::string latin1;
  const bool plain = ToLatin1(plan.title, &latin1);
  if (PropertyBytes(d, box, "WM_NAME", &wm_name_type) != (plain ? latin1 : plan.title)) {
    faults += "WM_NAME does not hold the title\n";
  }
  if (wm_name_type != (plain ? XA_STRING : XInternAtom(d, "UTF8_STRING", False))) {
    faults += "WM_NAME has the wrong type\n";
  }
  if (PropertyBytes(d, box, "WM_CLASS") != std::string("panorama-saver\0Panorama-saver\0", 30)) {
    faults += "WM_CLASS is not panorama-saver/Panorama-saver\n";
  }
  if (PropertyAtoms(d, box, "_NET_WM_WINDOW_TYPE") !=
      std::vector<Atom>{XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)}) {
    faults += "not typed as a dialog\n";
  }
  const std::vector<Atom> protocols = PropertyAtoms(d, box, "WM_PROTOCOLS");
  if (std::find(protocols.begin(), protocols.end(), XInternAtom(d, "WM_DELETE_WINDOW", False)) ==
      protocols.end()) {
    faults += "WM_DELETE_WINDOW is not among its protocols\n";
  }
  XWindowAttributes a{};
  XGetWindowAttributes(d, box, &a);
  int sx = 0, sy = 0;
  Window child;
  XTranslateCoordinates(d, box, DefaultRootWindow(d), 0, 0, &sx, &sy, &child);
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  // The width must lie between kBoxMinWidth and 60 percent of the screen. The position may be one
  // pixel off centre from integer rounding.
  if (a.width < kBoxMinWidth || a.width > sw * 6 / 10) faults += "width out of bounds\n";
  if (std::abs(sx - (sw - a.width) / 2) > 1 || std::abs(sy - (sh - a.height) / 2) > 1) {
    faults += "not centred on the screen\n";
  }
  Window focus;
  int revert;
  // The ping round trip comes first, so the box has handled its mapping before focus is checked.
  if (!PingRoundTrip(d, box)) faults += "no answer to _NET_WM_PING\n";
  XGetInputFocus(d, &focus, &revert);
  if (focus != box) faults += "the box does not hold the keyboard focus\n";

  // Computed with the same function the box uses, from the box's real size.
  const BoxRect ok = OkButtonRect(a.width, a.height);
  // A letter, F10, a click at 2,2, and a press on OK released outside it. After the ping the box
  // must still be up.
  if (plan.try_ignored_input_first) {
    SendKey(d, box, XK_a);
    SendKey(d, box, XK_F10);
    SendButton(d, box, ButtonPress, 2, 2);
    SendButton(d, box, ButtonRelease, 2, 2);
    // Pressed on OK but let go elsewhere: no click.
    SendButton(d, box, ButtonPress, ok.x + 5, ok.y + 5);
    SendButton(d, box, ButtonRelease, ok.x + ok.width + 20, ok.y + 5);
    if (!PingRoundTrip(d, box)) faults += "no answer to the ping after ignored input\n";
    if (!Viewable(d, box)) faults += "the box went on input that is not OK\n";
  }
  // Sent to a window of the parent's connection while the box is modal. The box's loop must leave
  // it queued.
  if (plan.mark_first) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = plan.mark_first;
    ev.xclient.message_type = XInternAtom(d, "PANO_TEST_MARK", False);
    ev.xclient.format = 32;
    XSendEvent(d, plan.mark_first, False, NoEventMask, &ev);
  }
  switch (plan.act) {
    case Act::kReturn: SendKey(d, box, XK_Return); break;
    case Act::kKeypadEnter: SendKey(d, box, XK_KP_Enter); break;
    case Act::kEscape: SendKey(d, box, XK_Escape); break;
    case Act::kSpace: SendKey(d, box, XK_space); break;
    case Act::kCloseMessage: SendProtocol(d, box, "WM_DELETE_WINDOW"); break;
    case Act::kClick:
      SendButton(d, box, ButtonPress, ok.x + ok.width / 2, ok.y + ok.height / 2);
      SendButton(d, box, ButtonRelease, ok.x + ok.width / 2, ok.y + ok.height / 2);
      break;
  }
  XFlush(d);
  // If the box is still viewable after the wait, it is destroyed, so the parent's ShowMessageBox
  // returns anyway.
  if (!WaitFor([&] { return !Viewable(d, box); })) {
    faults += "the box stayed up after the action\n";
    XDestroyWindow(d, box);
  }
  XCloseDisplay(d);
  return faults;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(dpy_ = Open(), nullptr) << "these tests need $DISPLAY"; }

  // Shows the box here while a child process plays the person in front of it.
  // Returns the box's answer; `faults` gets what the child saw wrong.
  int ShowWhileClosing(const std::string& prompt, int buttons, const CloserPlan& plan,
                       std::string* faults) {
    // The pipe carries the child's fault report back. The parent closes its write end, so the read
    // loop stops at the child's exit.
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe";
      return -1;
    }
    // Stdio buffers are flushed before the fork, so output waiting in them is not written a second
    // time by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child ends with _exit, which runs no exit handlers or static destructors in the copied
    // process. Status 0 means the whole report was written.
    if (pid == 0) {
      close(fds[0]);
      std::string report;
      try {
        report = CloseBoxFromOutside(plan);
      } catch (...) {
        report = "the helper threw\n";
      }
      const ssize_t w = write(fds[1], report.data(), report.size());
      _exit(w == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    close(fds[1]);
    // Blocks here until the child, or its fallback destroy, closes the box.
    const int answer = ShowMessageBox(prompt, buttons, plan.title);
    faults->clear();
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) faults->append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crashed child or a short write shows up as a fault, not as a silent pass.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) *faults += "the helper process failed\n";
    return answer;
  }

  Display* dpy_ = nullptr;
};

TEST_F(MessageBoxTest, ClosesOnEveryWayOfPressingOk) {
  struct Case {
    Act act;
    int buttons;
    const char* title;
  } cases[] = {
      {Act::kReturn, 16, "Fatal Error In Orvanta Panorama"},
      {Act::kKeypadEnter, 0, "Orvanta Ekran Koruyucusu"},
      {Act::kEscape, 32, "Soru: Ölçü"},
      {Act::kSpace, 48, "Uyarı Oluştu"},
      {Act::kCloseMessage, 64, "Bilgi"},
      {Act::kClick, 1, "İki düğme istendi"},
  };
  // Every way of dismissing the box returns kMessageBoxOk, whatever the button bits. The CR LF in
  // the prompt must become a single space in the stderr line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string prompt = "Hata Oluştu - 0 212 000 00 00\r\nTelefona bildire bildirebilirsiniz?";
    // Stderr is captured around the whole show, so the line the box writes can be checked.
    testing::internal::CaptureStderr();
    std::string faults;
    const int answer = ShowWhileClosing(prompt, c.buttons, CloserPlan{c.title, c.act}, &faults);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kMessageBoxOk);
    EXPECT_EQ(faults, "");
    EXPECT_NE(err.find("panorama-saver: " + std::string(c.title) +
                       ": Hata Oluştu - 0 212 000 00 00 Telefona bildire bildirebilirsiniz?\n"),
              std::string::npos)
        << err;
  }
}

TEST_F(MessageBoxTest, IgnoresOtherKeysAndClicksBesideTheButton) {
  CloserPlan plan{"Fatal Error In Orvanta Panorama", Act::kReturn};
  plan.try_ignored_input_first = true;
  std::string faults;
  EXPECT_EQ(ShowWhileClosing("Fatal Error: no pixel format", 16, plan, &faults), kMessageBoxOk);
  EXPECT_EQ(faults, "");
}

TEST_F(MessageBoxTest, LeavesOtherWindowsEventsForTheMainLoop) {
  // A window on the test's own connection, synced so it exists before the child looks for it.
  const Window other = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
  XSync(dpy_, False);
  CloserPlan plan{"Modal Test", Act::kEscape};
  plan.mark_first = other;
  std::string faults;
  EXPECT_EQ(ShowWhileClosing("other windows wait", 0, plan, &faults), kMessageBoxOk);
  EXPECT_EQ(faults, "");
  XEvent ev;
  // The mark sent during the modal loop must still be waiting for this window afterwards.
  ASSERT_TRUE(XCheckTypedWindowEvent(dpy_, other, ClientMessage, &ev))
      << "the box took an event that was not its own";
  EXPECT_EQ(ev.xclient.message_type, XInternAtom(dpy_, "PANO_TEST_MARK", False));
  XDestroyWindow(dpy_, other);
  XSync(dpy_, False);
}

// With no display there is no window to wait on. The call writes its line and returns OK straight
// away.
TEST(MessageBoxNoDisplayTest, WritesToStderrAndReturnsOkAtOnce) {
  testing::internal::CaptureStderr();
  const int answer = ShowMessageBoxOn(nullptr, "Hata Oluştu - 123\r\nikinci satır", 16, "Orvanta");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, kMessageBoxOk);
  EXPECT_EQ(err, "panorama-saver: Orvanta: Hata Oluştu - 123 ikinci satır\n");
}

}  // namespace
}  // namespace plat::x11
