// The full-screen viewer's window as the user and the desktop see it, and its start on a server without GL.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr const char* kFatalTitle = "Fatal Error In Orvanta Panorama";
constexpr Rect kScreen{0, 0, 1920, 1080};
constexpr Rect kNotice{655, 500, 610, 80};


// Viewable children of a window, bottom to top.
std::vector<WindowId> ViewableChildren(XSession& x, WindowId w) {
  std::vector<WindowId> out;
  for (WindowId c : x.Children(w).value_or(std::vector<WindowId>{}))
    if (x.Viewable(c).value_or(false)) out.push_back(c);
  return out;
}

TEST(ViewerWindow, BorderlessFullScreenOnTopWithoutTaskbarEntryAndCursor) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  ASSERT_EQ(x.ScreenWidth(), 1920);
  ASSERT_EQ(x.ScreenHeight(), 1080);
  // A window that was there first: the viewer must come up above it.
  OtherClientOptions first;
  first.title = "e2e window mapped before the viewer";
  first.focus = false;
  OtherClient earlier;
  ASSERT_TRUE(earlier.Start(first));

  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  Process saver;
  ASSERT_TRUE(saver.StartSaver({}, drive.Env()));
  const WindowId form = x.WaitForWindow(kCaption, 20s, true);
  ASSERT_NE(form, 0u) << x.last_failure() << "\n" << saver.Describe();
  EXPECT_EQ(x.TopLevelWindowsWithTitle(kCaption), 1);
  // A window manager that finds the run hung ends it through these.
  EXPECT_TRUE(x.OwnedBy(form, saver.pid()));

  EXPECT_TRUE(x.MotifHasNoDecorations(form));
  EXPECT_EQ(x.WindowGeometry(form), kScreen);
  // Activation follows the map: it raises the window and marks it to stay above the others.
  auto has_state = [&](const char* atom) {
    auto state = x.WmStateAtoms(form).value_or(std::vector<std::string>{});
    return std::find(state.begin(), state.end(), atom) != state.end();
  };
  EXPECT_TRUE(x.WaitUntil([&] { return has_state("_NET_WM_STATE_ABOVE"); }, 10s, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(x.WaitUntil([&] { return static_cast<bool>(x.StackingTopIs(form)); }, 10s, "the viewer on top"))
      << x.StackingTopIs(form).message();
  EXPECT_TRUE(has_state("_NET_WM_STATE_SKIP_TASKBAR")) << "no taskbar entry";

  // Picture1 covers the client area; the visible notice is its child, centred.
  std::vector<WindowId> kids;
  WindowId picture1 = 0;
  EXPECT_TRUE(x.WaitUntil(
      [&] {
        kids = ViewableChildren(x, form);
        auto it = std::find_if(kids.begin(), kids.end(), [&](WindowId c) { return x.WindowGeometry(c) == kScreen; });
        picture1 = it == kids.end() ? 0 : *it;
        return picture1 != 0;
      },
      10s, "a viewable child of the form covering the screen"));
  ASSERT_NE(picture1, 0u);
  const auto notices = ViewableChildren(x, picture1);
  ASSERT_EQ(notices.size(), 1u) << "one notice shows over the drawing surface";
  EXPECT_EQ(x.WindowGeometry(notices[0]), kNotice);

  // The cursor is hidden over the drawing and over the notice alike.
  for (auto [px, py] : {std::pair{300, 200}, std::pair{kNotice.x + 300, kNotice.y + 40}, std::pair{1900, 1060}}) {
    ASSERT_TRUE(x.MovePointer(px, py));
    EXPECT_TRUE(x.WaitUntil([&] { return static_cast<bool>(x.CursorIsInvisible()); }, 5s, "a hidden cursor"))
        << "at " << px << "," << py << ": " << x.CursorIsInvisible().message();
  }
  EXPECT_TRUE(saver.Running()) << saver.Describe();
  saver.Kill();
}

TEST(ViewerWindow, WithoutGlxShowsFatalBoxWithVisibleCursorAndEndsWithFailureWhenClosed) {
  ExtraServer server;
  ASSERT_TRUE(server.Start("1920x1080x24", {"-extension", "GLX"}));
  std::optional<XSession> x;
  {
    DisplayOverride over(server.name());
    x.emplace();
  }
  ASSERT_TRUE(x->Connected());

  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  EnvChanges env = drive.Env();
  env.push_back(server.Env()[0]);
  Process saver;
  ASSERT_TRUE(saver.StartSaver({}, env));
  const WindowId box = x->WaitForWindow(kFatalTitle, 20s, true);
  ASSERT_NE(box, 0u) << x->last_failure() << "\n" << saver.Describe();
  EXPECT_NE(saver.Stderr().find("panorama-saver: " + std::string(kFatalTitle) +
                                ": Fatal Error: Could not retrieve pixel format!\n"),
            std::string::npos)
      << saver.Describe();
  EXPECT_TRUE(x->OwnedBy(box, saver.pid()));

  // The set-up failed before the form showed, so nothing hid the cursor.
  for (WindowId w : x->TopLevelsWithTitle(kCaption)) EXPECT_FALSE(x->Viewable(w).value_or(false));
  auto geometry = x->WindowGeometry(box);
  ASSERT_TRUE(geometry) << x->last_failure();
  for (auto [px, py] : {std::pair{geometry->x + geometry->width / 2, geometry->y + geometry->height / 2},
                        std::pair{20, 20}}) {
    ASSERT_TRUE(x->MovePointer(px, py));
    EXPECT_FALSE(x->CursorIsInvisible()) << "at " << px << "," << py;
  }
  EXPECT_TRUE(saver.Running()) << "the box waits for the user: " << saver.Describe();

  ASSERT_TRUE(x->WaitUntil([&] { return x->FocusedWindow() == box; }, 10s, "the box taking the focus"));
  ASSERT_TRUE(x->PressKey(XK_Return));
  EXPECT_EQ(saver.WaitExit(5s), 1) << "a failed start-up ends with a failure status; " << saver.Describe();
  EXPECT_TRUE(x->WaitUntil([&] { return x->TopLevelWindowsWithTitle(kFatalTitle) == 0; }, 5s, "the box gone"));
}

}  // namespace
}  // namespace e2e
