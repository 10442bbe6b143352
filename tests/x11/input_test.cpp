// Tests of the input that X delivers as messages: keys under US and French layouts with Num Lock on
// and off and with the layout switched while running, the extra mouse buttons, the order of queued
// movements and size changes, and the close request.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "platform/x11/display.h"
#include "tests/x11/x11_test_support.h"

namespace {

using x11test::kTwipsPerPixel;
using x11test::WaitUntil;

struct Message {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// What the recording hooks saw, and the procedures they replaced.
struct Record {
  PROCADDR below_box = 0, below_form = 0;
  HWND box = 0;
  std::vector<Message> seen;
  std::vector<Message> Of(UINT message) const { return Of({message}); }
  std::vector<Message> Of(std::initializer_list<UINT> messages) const {
    std::vector<Message> out;
    for (const Message& m : seen)
      if (std::find(messages.begin(), messages.end(), m.message) != messages.end()) out.push_back(m);
    return out;
  }
};
Record g_record;
// Stands in the record for a Resize of the form, with its new size in pixels: no message has this number.
constexpr UINT kResized = 0xFFFF0001u;

LRESULT RecordingHook(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  g_record.seen.push_back({w, message, wParam, lParam});
  return CallWindowProcA(w == g_record.box ? g_record.below_box : g_record.below_form, w, message,
                         wParam, lParam);
}

std::int16_t HighWord(std::int32_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }
std::int16_t LowWord(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
std::pair<int, int> Position(LPARAM lParam) { return {LowWord(lParam), HighWord(lParam)}; }

class InputForm : public tk::Form {
 public:
  InputForm() : Form("InputForm") {
    SetCaption("Pano Input Form");
    SetScaleMode(tk::ScaleMode::vbPixels);
    Move(40 * kTwipsPerPixel, 50 * kTwipsPerPixel, 400 * kTwipsPerPixel, 300 * kTwipsPerPixel);
    AddChild(&box);
    box.SetBorderStyle(tk::BorderStyle::vbBSNone);
    box.Move(20, 30, 300, 200);
  }
  ~InputForm() override { Unload(); }
  void Form_Resize() override {
    g_record.seen.push_back({hWnd(), kResized, static_cast<WPARAM>(PixelWidth()), static_cast<LPARAM>(PixelHeight())});
  }
  tk::PictureBox box{"Box"};
};

// Saves the server's keyboard map and the names of its layout, and puts both back, so that the
// tests after this one find the keyboard they started with.
class SavedKeymap {
 public:
  SavedKeymap() {
    char name[] = "/tmp/pano-keymap-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    path_ = name;
    saved_ = Run("xkbcomp -xkb \"$DISPLAY\" " + path_) && ReadNames();
  }
  ~SavedKeymap() {
    if (saved_) {
      Run("setxkbmap -display \"$DISPLAY\"" + names_);
      Run("xkbcomp " + path_ + " \"$DISPLAY\"");
    }
    if (!path_.empty()) unlink(path_.c_str());
  }
  SavedKeymap(const SavedKeymap&) = delete;
  SavedKeymap& operator=(const SavedKeymap&) = delete;
  bool Ok() const { return saved_; }
  static bool Run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

 private:
  // The rules, model, layout, variant and options as setxkbmap switches.
  bool ReadNames() {
    FILE* query = popen("setxkbmap -display \"$DISPLAY\" -query 2>/dev/null", "r");
    if (!query) return false;
    char line[256];
    while (std::fgets(line, sizeof line, query)) {
      char key[32], value[200];
      if (std::sscanf(line, "%31[a-z]: %199s", key, value) != 2) continue;
      const std::string k = key;
      const std::string option = k == "options" ? "option" : k;
      if (k == "rules" || k == "model" || k == "layout" || k == "variant" || k == "options")
        names_ += " -" + option + " '" + value + "'";
    }
    return pclose(query) == 0 && !names_.empty();
  }

  std::string path_;
  std::string names_;
  bool saved_ = false;
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
    obs_ = XOpenDisplay(nullptr);
    ASSERT_NE(obs_, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(obs_, &event, &error, &major, &minor));
    form_.Show();
    ASSERT_TRUE(WaitUntil([&] { return GetActiveWindow() == form_.hWnd(); }));
    form_.box.SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return Focus() == static_cast<Window>(form_.box.hWnd()); }));
    g_record = Record{};
    g_record.box = form_.box.hWnd();
    g_record.below_box = SetWindowLongA(form_.box.hWnd(), GWL_WNDPROC, AddressOf(&RecordingHook));
    g_record.below_form = SetWindowLongA(form_.hWnd(), GWL_WNDPROC, AddressOf(&RecordingHook));
    ASSERT_NE(g_record.below_box, 0);
    ASSERT_NE(g_record.below_form, 0);
  }
  void TearDown() override {
    if (obs_) {
      SetNumLock(false);
      XCloseDisplay(obs_);
    }
  }

  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(obs_, &focus, &revert);
    return focus;
  }

  // The keycode of the key at a place of the keyboard map ("AE01"), 0 when there is none.
  KeyCode KeycodeAt(const char* place) {
    XkbDescPtr xkb = XkbGetMap(obs_, 0, XkbUseCoreKbd);
    if (!xkb) return 0;
    KeyCode found = 0;
    if (XkbGetNames(obs_, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys)
      for (int c = xkb->min_key_code; c <= xkb->max_key_code && !found; ++c)
        if (std::strncmp(xkb->names->keys[c].name, place, XkbKeyNameLength) == 0) found = static_cast<KeyCode>(c);
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return found;
  }

  bool SetNumLock(bool on) {
    const unsigned mask = XkbKeysymToModifiers(obs_, XK_Num_Lock);
    if (mask == 0 || !XkbLockModifiers(obs_, XkbUseCoreKbd, mask, on ? mask : 0)) return false;
    XSync(obs_, False);
    XkbStateRec state{};
    return XkbGetState(obs_, XkbUseCoreKbd, &state) == Success && ((state.locked_mods & mask) != 0) == on;
  }

  // The key code that one press and release of the key at `place` brings to the focused box.
  std::optional<std::int16_t> KeyDownOf(const char* place) {
    const KeyCode kc = KeycodeAt(place);
    if (kc == 0) return std::nullopt;
    const std::size_t before = g_record.Of(WM_KEYDOWN).size();
    XTestFakeKeyEvent(obs_, kc, True, 0);
    XTestFakeKeyEvent(obs_, kc, False, 0);
    XSync(obs_, False);
    if (!WaitUntil([&] { return g_record.Of(WM_KEYDOWN).size() > before; })) return std::nullopt;
    const auto downs = g_record.Of(WM_KEYDOWN);
    if (downs.size() != before + 1 || downs.back().window != form_.box.hWnd()) return std::nullopt;
    return static_cast<std::int16_t>(downs.back().wParam);
  }

  struct KeyCase {
    const char* place;
    bool num_lock;
    std::int16_t vk;
  };
  void ExpectKeys(const char* layout, const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      ASSERT_TRUE(SetNumLock(c.num_lock)) << c.place;
      EXPECT_EQ(KeyDownOf(c.place), c.vk) << layout << " " << c.place << (c.num_lock ? ", Num Lock on" : "");
    }
  }

  // Once the sender's round trip is back, the server has made every event; a round trip on the
  // program's own connection then reads them all into its queue ahead of the reply.
  ::testing::AssertionResult AllSentInTheProgramsQueue(int atLeast) {
    XSync(obs_, False);
    Display* program = plat::x11::Dpy();
    XSync(program, False);
    const int queued = XEventsQueued(program, QueuedAlready);
    if (queued >= atLeast) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only " << queued << " events in the program's queue";
  }

  // Screen position of a point of the box.
  std::pair<int, int> OnBox(int x, int y) {
    int sx = 0, sy = 0;
    Window child = 0;
    XTranslateCoordinates(obs_, static_cast<Window>(form_.box.hWnd()), DefaultRootWindow(obs_), x, y, &sx,
                          &sy, &child);
    return {sx, sy};
  }

  Display* obs_ = nullptr;
  InputForm form_;
};

TEST_F(InputTest, KeysGiveTheSystemsCodesUnderTheUsLayout) {
  using namespace tk;
  ExpectKeys("us", {
      {"AE01", false, '1'},          {"AE10", false, '0'},         {"AD01", false, 'Q'},
      {"AC10", false, VK_OEM_1},     {"AB08", false, VK_OEM_COMMA}, {"AE11", false, VK_OEM_MINUS},
      {"AE12", false, VK_OEM_PLUS},  {"AD11", false, VK_OEM_4},    {"AD12", false, VK_OEM_6},
      {"TLDE", false, VK_OEM_3},     {"BKSL", false, VK_OEM_5},    {"AC11", false, VK_OEM_7},
      {"AB10", false, VK_OEM_2},     {"LSGT", false, VK_OEM_102},  {"FK01", false, VK_F1},
      {"FK10", false, VK_F10},       {"FK13", false, VK_F1 + 12},  {"RTRN", false, VK_RETURN},
      {"SCLK", false, VK_SCROLL},    {"COMP", false, VK_APPS},     {"LWIN", false, VK_LWIN},
      {"PAUS", false, VK_PAUSE},     {"PRSC", false, VK_SNAPSHOT}, {"VOL+", false, VK_VOLUME_UP},
      {"I172", false, VK_MEDIA_PLAY_PAUSE}, {"I166", false, VK_BROWSER_BACK},
      // The keypad: navigation with Num Lock off, digits with it on; the operators either way.
      {"KP8", false, VK_UP},         {"KP7", false, VK_HOME},      {"KPDL", false, VK_DELETE},
      {"KP8", true, VK_NUMPAD0 + 8}, {"KP7", true, VK_NUMPAD0 + 7}, {"KP0", true, VK_NUMPAD0},
      {"KPDL", true, VK_DECIMAL},    {"KPAD", false, VK_ADD},      {"KPAD", true, VK_ADD},
      {"KPSU", true, VK_SUBTRACT},   {"KPEN", true, VK_RETURN},    {"NMLK", false, VK_NUMLOCK},
  });
  // A key that the system has no code for still raises KeyDown, with a code of its own.
  const KeyCode menu_kb = KeycodeAt("I147");
  ASSERT_NE(menu_kb, 0);
  EXPECT_EQ(KeyDownOf("I147"), kUnmappedKeyBase + menu_kb);
}

TEST_F(InputTest, KeysGiveTheSystemsCodesUnderTheFrenchLayout) {
  using namespace tk;
  SavedKeymap saved;
  ASSERT_TRUE(saved.Ok()) << "xkbcomp could not read the keyboard map";
  ASSERT_TRUE(SavedKeymap::Run("setxkbmap -display \"$DISPLAY\" fr")) << "setxkbmap fr failed";
  ExpectKeys("fr", {
      // The digit row gives digits although they are shifted here.
      {"AE01", false, '1'},            {"AE02", false, '2'},            {"AE10", false, '0'},
      {"AD01", false, 'A'},            {"AD02", false, 'Z'},            {"AC01", false, 'Q'},
      {"AC10", false, 'M'},            {"AB01", false, 'W'},            {"AB07", false, VK_OEM_COMMA},
      {"AB08", false, VK_OEM_PERIOD},  {"AB09", false, VK_OEM_2},       {"AB10", false, VK_OEM_8},
      {"TLDE", false, VK_OEM_7},       {"AE11", false, VK_OEM_4},       {"AE12", false, VK_OEM_PLUS},
      {"AD11", false, VK_OEM_6},       {"AD12", false, VK_OEM_1},       {"AC11", false, VK_OEM_3},
      {"BKSL", false, VK_OEM_5},       {"LSGT", false, VK_OEM_102},     {"FK02", false, VK_F1 + 1},
      {"KP8", false, VK_UP},           {"KP8", true, VK_NUMPAD0 + 8},   {"KPDL", true, VK_DECIMAL},
      {"KPDL", false, VK_DELETE},
  });
}

// The map is read at the first press and kept; a layout switched while the program runs is
// followed from the next press on, and so is the switch back. Letters tell the layouts apart: the
// digit row gives digits under both.
TEST_F(InputTest, ALayoutSwitchedWhileRunningIsFollowed) {
  using namespace tk;
  SavedKeymap saved;
  ASSERT_TRUE(saved.Ok()) << "xkbcomp could not read the keyboard map";
  const std::vector<KeyCase> us = {
      {"AD01", false, 'Q'}, {"AC10", false, VK_OEM_1}, {"AB07", false, 'M'}, {"AE01", false, '1'},
  };
  std::vector<KeyCase> fr = {{"AD01", false, 'A'}, {"AC10", false, 'M'}, {"AB07", false, VK_OEM_COMMA}};
  const char* digits[] = {"AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10"};
  for (int i = 0; i < 10; ++i) fr.push_back({digits[i], false, static_cast<std::int16_t>('0' + (i + 1) % 10)});

  ASSERT_TRUE(SavedKeymap::Run("setxkbmap -display \"$DISPLAY\" us")) << "setxkbmap us failed";
  ExpectKeys("us", us);
  ASSERT_TRUE(SavedKeymap::Run("setxkbmap -display \"$DISPLAY\" fr")) << "setxkbmap fr failed";
  ExpectKeys("fr after us", fr);
  ASSERT_TRUE(SavedKeymap::Run("setxkbmap -display \"$DISPLAY\" us")) << "setxkbmap us failed";
  ExpectKeys("us after fr", us);
}

TEST_F(InputTest, ExtraButtonsAndTheTiltedWheelGiveTheirMessages) {
  const auto [sx, sy] = OnBox(100, 80);
  XTestFakeMotionEvent(obs_, -1, sx, sy, 0);
  for (unsigned button : {2u, 6u, 7u, 8u, 9u}) {
    XTestFakeButtonEvent(obs_, button, True, 0);
    XTestFakeButtonEvent(obs_, button, False, 0);
  }
  XSync(obs_, False);
  const HWND box = form_.box.hWnd();
  auto buttons = [] {
    std::vector<Message> out;
    for (const Message& m : g_record.seen)
      if (m.message == WM_MBUTTONDOWN || m.message == WM_MOUSEHWHEEL || m.message == WM_XBUTTONDOWN ||
          m.message == WM_MOUSEWHEEL)
        out.push_back(m);
    return out;
  };
  ASSERT_TRUE(WaitUntil([&] { return buttons().size() >= 5; })) << buttons().size() << " messages";
  const struct {
    UINT message;
    std::int16_t high;  // wheel distance, or which extra button
  } want[] = {
      {WM_MBUTTONDOWN, 0}, {WM_MOUSEHWHEEL, -120}, {WM_MOUSEHWHEEL, 120},
      {WM_XBUTTONDOWN, XBUTTON1}, {WM_XBUTTONDOWN, XBUTTON2},
  };
  const auto seen = buttons();
  ASSERT_EQ(seen.size(), std::size(want));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].window, box);
    EXPECT_EQ(seen[i].message, want[i].message);
    EXPECT_EQ(HighWord(seen[i].wParam), want[i].high);
    // The tilted wheel, like the wheel, gives screen positions; the buttons, the box's own.
    const bool wheel = seen[i].message == WM_MOUSEHWHEEL;
    EXPECT_EQ(Position(seen[i].lParam), wheel ? std::make_pair(sx, sy) : std::make_pair(100, 80));
  }
}

TEST_F(InputTest, QueuedMovementsMergeOnlyWhileTheyComeNext) {
  const KeyCode comma = KeycodeAt("AB08");
  ASSERT_NE(comma, 0);
  // All of it reaches the program's queue before the program reads any.
  const std::pair<int, int> path[] = {OnBox(10, 10), OnBox(20, 15), OnBox(30, 25), OnBox(40, 35)};
  XTestFakeMotionEvent(obs_, -1, path[0].first, path[0].second, 0);
  XTestFakeMotionEvent(obs_, -1, path[1].first, path[1].second, 0);
  XTestFakeKeyEvent(obs_, comma, True, 0);
  XTestFakeMotionEvent(obs_, -1, path[2].first, path[2].second, 0);
  XTestFakeMotionEvent(obs_, -1, path[3].first, path[3].second, 0);
  XTestFakeKeyEvent(obs_, comma, False, 0);
  // At least the last three movements and the key's press and release.
  ASSERT_TRUE(AllSentInTheProgramsQueue(5));
  auto input = [] { return g_record.Of({WM_MOUSEMOVE, WM_KEYDOWN}); };
  ASSERT_TRUE(WaitUntil([&] { return input().size() >= 3; }));
  const auto seen = input();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(Position(seen[0].lParam), std::make_pair(20, 15));
  EXPECT_EQ(seen[1].message, WM_KEYDOWN);
  EXPECT_EQ(seen[1].wParam, tk::VK_OEM_COMMA);
  EXPECT_EQ(seen[2].message, WM_MOUSEMOVE);
  EXPECT_EQ(Position(seen[2].lParam), std::make_pair(40, 35));
}

TEST_F(InputTest, QueuedSizeChangesFromOutsideGiveOneResizeAtTheLastSize) {
  const KeyCode comma = KeycodeAt("AB08");
  ASSERT_NE(comma, 0);
  const Window form = static_cast<Window>(form_.hWnd());
  // Three sizes with a key's press and release between them, all queued before the program reads any.
  XMoveResizeWindow(obs_, form, 40, 50, 410, 310);
  XTestFakeKeyEvent(obs_, comma, True, 0);
  XMoveResizeWindow(obs_, form, 40, 50, 420, 320);
  XTestFakeKeyEvent(obs_, comma, False, 0);
  XMoveResizeWindow(obs_, form, 40, 50, 430, 330);
  ASSERT_TRUE(AllSentInTheProgramsQueue(5));
  auto seen = [] { return g_record.Of({kResized, WM_KEYDOWN}); };
  ASSERT_TRUE(WaitUntil([&] { return seen().size() >= 2; }));
  tk::DoEvents();
  const auto got = seen();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, kResized);
  EXPECT_EQ(got[0].wParam, 430);
  EXPECT_EQ(got[0].lParam, 330);
  EXPECT_EQ(got[1].message, WM_KEYDOWN);
  EXPECT_EQ(got[1].wParam, tk::VK_OEM_COMMA);
  EXPECT_EQ(form_.PixelWidth(), 430);
  EXPECT_EQ(form_.PixelHeight(), 330);
}

TEST_F(InputTest, OnlyTheWindowManagersDeleteRequestClosesTheForm) {
  const Atom protocols = XInternAtom(obs_, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(obs_, "WM_DELETE_WINDOW", False);
  const HWND form = form_.hWnd();
  auto send = [&](Atom type) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(form);
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(del);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(obs_, ev.xclient.window, False, NoEventMask, &ev);
  };
  // Another message carrying the same value, then a key that shows it was handled.
  send(XInternAtom(obs_, "PANO_SOME_OTHER_MESSAGE", False));
  ASSERT_EQ(KeyDownOf("AB08"), tk::VK_OEM_COMMA);
  EXPECT_TRUE(g_record.Of(WM_CLOSE).empty());
  EXPECT_TRUE(form_.Loaded());
  send(protocols);
  XSync(obs_, False);
  ASSERT_TRUE(WaitUntil([] { return !g_record.Of(WM_CLOSE).empty(); }));
  EXPECT_EQ(g_record.Of(WM_CLOSE).front().window, form);
}

}  // namespace
