// Closing the full-screen window ends the viewer through its way out, with a clean exit status.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

// Sends the window manager's close request, as a user closing the window would.
bool SendClose(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(d, window, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return ok != 0;
}

TEST(ViewerExit, ClosingTheWindowUnloadsTheFormAndEndsTheRun) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());

  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, drive.Env()));
  unsigned long window = x.WaitForWindow(kCaption, 30s, true);
  ASSERT_NE(window, 0u) << saver.Describe();
  ASSERT_TRUE(x.MovePointer(960, 540));
  ASSERT_TRUE(x.WaitUntil([&] { return static_cast<bool>(x.CursorIsInvisible()); }, 10s,
                          "the cursor to be hidden over the viewer"));

  ASSERT_TRUE(SendClose(window));
  std::optional<int> status = saver.WaitExit(10s);
  ASSERT_TRUE(status.has_value()) << "the viewer did not end after its window was closed";
  EXPECT_EQ(*status, 0) << saver.Describe();
  EXPECT_EQ(x.FindTopLevelByTitle(kCaption), 0u);
}

}  // namespace
}  // namespace e2e
