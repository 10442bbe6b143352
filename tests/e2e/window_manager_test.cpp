// The viewer and the settings window under a reparenting window manager running on the test display.
#include "tests/e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdlib.h>

#include <algorithm>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kScreen{0, 0, 1920, 1080};

// The test script's second pass starts a manager and names it in PANO_E2E_WINDOW_MANAGER; on a bare
// server these tests have nothing to look at.
class WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Connected());
    const char* expected = getenv("PANO_E2E_WINDOW_MANAGER");
    if (x_.WindowManagerName()) return;
    if (expected && *expected) FAIL() << expected << " was started for this run, but no window manager answers";
    GTEST_SKIP() << "no window manager runs on this display (the test script's second pass starts one)";
  }

  // Atom names of a list property of the window (ATOM type); empty when it has none.
  std::vector<std::string> AtomList(WindowId w, const char* property) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_.display(), w, XInternAtom(x_.display(), property, False), 0, 1024, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success && data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(x_.display(), atoms[i]);
        names.push_back(name ? name : "?");
        if (name) XFree(name);
      }
      XFree(data);
    }
    return names;
  }

  XSession x_;
};

TEST_F(WindowManager, ViewerCoversTheScreenAboveAPanelRunsWhileFocusedAndEndsWhenAnotherWindowIsActivated) {
  // A panel that reserves the top rows, and a window that was there first.
  OtherClientOptions panel_options;
  panel_options.title = "e2e panel";
  panel_options.x = 0;
  panel_options.y = 0;
  panel_options.width = 1920;
  panel_options.height = 30;
  panel_options.background = 0x00ff00;
  panel_options.focus = false;
  panel_options.dock_strut_top = 30;
  OtherClient panel, earlier;
  ASSERT_TRUE(panel.Start(panel_options));
  OtherClientOptions earlier_options;
  earlier_options.title = "e2e window mapped before the viewer";
  earlier_options.focus = false;
  ASSERT_TRUE(earlier.Start(earlier_options));

  DriveFolder drive;
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, drive.Env()));
  const WindowId form = x_.WaitForWindow(kCaption, 20s, true);
  ASSERT_NE(form, 0u) << x_.last_failure() << "\n" << saver.Describe();

  EXPECT_TRUE(x_.WaitUntil(
      [&] { return x_.WindowGeometry(form) == kScreen && x_.WindowGeometry(x_.FrameOf(form)) == kScreen; }, 10s,
      "the viewer and its frame covering the screen"))
      << "viewer " << x_.WindowGeometry(form).value_or(Rect{}) << ", frame "
      << x_.WindowGeometry(x_.FrameOf(form)).value_or(Rect{});
  EXPECT_TRUE(x_.WaitUntil([&] { return static_cast<bool>(x_.StackingTopIs(form)); }, 10s, "the viewer on top"))
      << x_.StackingTopIs(form).message();
  // Nothing of the panel shows through.
  ASSERT_TRUE(x_.WaitUntil(
      [&] {
        auto top = x_.Screenshot(0, 0, 1920, 30);
        return top && top->CountIf([](Rgb c) { return c == Rgb{0, 255, 0}; }) == 0;
      },
      10s, "the panel's rows painted over by the viewer"));
  for (auto [px, py] : {std::pair{960, 15}, std::pair{300, 600}}) {
    ASSERT_TRUE(x_.MovePointer(px, py));
    EXPECT_TRUE(x_.WaitUntil([&] { return static_cast<bool>(x_.CursorIsInvisible()); }, 5s, "a hidden cursor"))
        << "at " << px << "," << py;
  }

  const auto viewer_focused = [&] { return x_.FrameOf(x_.FocusedWindow()) == x_.FrameOf(form); };
  ASSERT_TRUE(x_.WaitUntil(viewer_focused, 10s, "the focus inside the viewer"));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(viewer_focused());
  ASSERT_TRUE(saver.Running()) << "the viewer ended while it held the focus: " << saver.Describe();

  ASSERT_TRUE(x_.RequestActivation(earlier.window()));
  EXPECT_EQ(saver.WaitExit(3s), 0) << saver.Describe();
}

TEST_F(WindowManager, SettingsWindowIsDecoratedWithACloseButtonOnlyAndClosesThroughTheManager) {
  Process p;
  ASSERT_TRUE(p.StartSaver({"/c"}));
  const WindowId w = x_.WaitForWindow(kCaption, 30s, true);
  ASSERT_NE(w, 0u) << x_.last_failure() << "\n" << p.Describe();

  EXPECT_NE(x_.FrameOf(w), w) << "the manager put the window in a frame of its own";
  std::vector<std::string> actions;
  ASSERT_TRUE(x_.WaitUntil(
      [&] {
        actions = AtomList(w, "_NET_WM_ALLOWED_ACTIONS");
        return !actions.empty();
      },
      10s, "the manager's allowed actions"));
  auto allowed = [&](const char* a) { return std::find(actions.begin(), actions.end(), a) != actions.end(); };
  EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
  // Minimize is left out: openbox keeps it whatever the window's Motif hints ask.
  for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                              "_NET_WM_ACTION_RESIZE"})
    EXPECT_FALSE(allowed(refused)) << refused;

  // A title bar to carry the close button: the manager reports a frame taller above than below.
  long extents[4] = {};
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_.display(), w, XInternAtom(x_.display(), "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
      if (count == 4) std::copy_n(reinterpret_cast<const long*>(data), 4, extents);
      XFree(data);
    }
  }
  EXPECT_GT(extents[2], extents[3]) << "frame extents left, right, top, bottom: " << extents[0] << ", "
                                    << extents[1] << ", " << extents[2] << ", " << extents[3];

  // The close button's way: the manager is asked to close the window.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(x_.display(), "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(x_.display(), x_.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(x_.display(), False);
  EXPECT_EQ(p.WaitExit(15s), 0) << p.Describe();
}

}  // namespace
}  // namespace e2e
