// Closing the full-screen window, or another client destroying it or a window inside it, ends the viewer
// with a clean exit status.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

// Starts a full-screen run; the form's window once it shows, 0 when it does not (the reason reported).
WindowId StartViewer(XSession& x, const DriveFolder& drive, Process& saver) {
  EXPECT_FALSE(drive.path.empty());
  const ::testing::AssertionResult started = saver.StartSaver({"/s"}, drive.Env());
  EXPECT_TRUE(started);
  if (!started) return 0;
  const WindowId form = x.WaitForWindow(kCaption, 30s, true);
  EXPECT_NE(form, 0u) << saver.Describe();
  return form;
}

TEST(ViewerExit, ClosingOrDestroyingTheWindowEndsTheRun) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  const struct {
    const char* what;
    std::function<::testing::AssertionResult(WindowId)> end;
  } cases[] = {
      {"closed", [&](WindowId w) { return x.SendDeleteWindow(w); }},
      {"destroyed by another client",
       [&](WindowId w) {
         XDestroyWindow(x.display(), w);
         XSync(x.display(), False);
         return ::testing::AssertionSuccess();
       }},
      // The movements reach the viewer in the same read as the news of the window's end, so it
      // draws them after the window has gone: that must still end cleanly.
      {"destroyed by another client behind mouse movements",
       [&](WindowId w) {
         for (int i = 0; i < 8; ++i) XTestFakeMotionEvent(x.display(), DefaultScreen(x.display()), 900 + 10 * i, 500, CurrentTime);
         XDestroyWindow(x.display(), w);
         XSync(x.display(), False);
         return ::testing::AssertionSuccess();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveFolder drive;
    Process saver;
    const WindowId window = StartViewer(x, drive, saver);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x.MovePointer(960, 540));
    ASSERT_TRUE(x.WaitUntil([&] { return static_cast<bool>(x.CursorIsInvisible()); }, 10s,
                            "the cursor to be hidden over the viewer"));

    ASSERT_TRUE(c.end(window));
    std::optional<int> status = saver.WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "the viewer did not end after its window was " << c.what;
    EXPECT_EQ(*status, 0) << saver.Describe();
    EXPECT_EQ(x.FindTopLevelByTitle(kCaption), 0u);
  }
}

// The windows inside the viewer's form, found through the window tree: the drawing surface lies
// under the help picture, and the notice shown at start is the surface's only viewable child.
struct InnerWindows {
  WindowId surface = 0, help = 0, notice = 0;
};

::testing::AssertionResult FindInnerWindows(XSession& x, WindowId form, InnerWindows& out) {
  auto kids = x.Children(form);
  if (!kids || kids->size() != 2) return ::testing::AssertionFailure() << "the form holds no surface and help picture";
  out.surface = (*kids)[0];
  out.help = (*kids)[1];
  for (WindowId w : x.Children(out.surface).value_or(std::vector<WindowId>{}))
    if (x.Viewable(w).value_or(false)) out.notice = w;
  if (!out.notice) return ::testing::AssertionFailure() << "no notice shows on the surface";
  return ::testing::AssertionSuccess();
}

// A corner of the screen away from the notice and the help picture: only the view changes it.
constexpr Rect kCorner{0, 0, 400, 200};

// The tour has begun once the corner changes by itself.
::testing::AssertionResult WaitForTheTourToMove(XSession& x) {
  std::optional<Image> last = x.Screenshot(kCorner.x, kCorner.y, kCorner.width, kCorner.height);
  return x.WaitUntil(
      [&] {
        std::optional<Image> now = x.Screenshot(kCorner.x, kCorner.y, kCorner.width, kCorner.height);
        const bool moved = now && last && now->rgb != last->rgb;
        last = now;
        return moved;
      },
      30s, "the tour to move the view");
}

std::optional<Image> CornerShot(XSession& x) {
  return x.Screenshot(kCorner.x, kCorner.y, kCorner.width, kCorner.height);
}

// Long enough for a touring view to change the corner several times.
constexpr auto kLookApart = 250ms;

// Starts the viewer, lets another client destroy one window inside its form, the view standing still
// or touring, and expects the run to end as a close would end it. A still view is seen to stand still
// right before the destroy (two looks at the corner alike) and, while the form is still there to be
// seen, right after it; a try whose tour had set off by then watched no still view and says so.
void DestroyInsideTheForm(XSession& x, WindowId InnerWindows::*which, bool touring, bool helpShown, PhaseTry& t) {
  DriveFolder drive;
  Process saver;
  const WindowId form = StartViewer(x, drive, saver);
  ASSERT_NE(form, 0u);
  InnerWindows inner;
  ASSERT_TRUE(FindInnerWindows(x, form, inner)) << saver.Describe();
  ASSERT_TRUE(x.WaitUntil([&] { auto s = CornerShot(x); return s && s->ShowsAPicture(); }, 20s, "the first frame"));
  if (helpShown) {
    ASSERT_TRUE(x.PressKey(XK_F1));
    ASSERT_TRUE(x.WaitUntil([&] { return x.Viewable(inner.help).value_or(false); }, 10s, "the help picture"));
  }
  if (touring) {
    ASSERT_TRUE(WaitForTheTourToMove(x)) << saver.Describe();
  }
  std::optional<Image> still;
  if (!touring) {
    const std::optional<Image> first = CornerShot(x);
    std::this_thread::sleep_for(kLookApart);
    still = CornerShot(x);
    ASSERT_TRUE(first && still) << x.last_failure();
    if (first->rgb != still->rgb) return t.Missed("the tour had set off before the window could be destroyed");
  }

  XDestroyWindow(x.display(), inner.*which);
  XSync(x.display(), False);
  // Without the surface the corner shows the form itself, so only the other windows leave a view to look at.
  bool moved_after = false;
  if (!touring && which != &InnerWindows::surface) {
    const std::optional<Image> after = CornerShot(x);
    // Seen viewable after the look, the form was there during it: the look saw the view, not what lies beneath.
    if (after && x.Viewable(form).value_or(false)) moved_after = after->rgb != still->rgb;
  }
  std::optional<int> status = saver.WaitExit(10s);
  ASSERT_TRUE(status.has_value()) << "the viewer runs on after the window went";
  EXPECT_EQ(*status, 0) << saver.Describe();
  EXPECT_EQ(saver.Stderr().find("Sanitizer"), std::string::npos) << saver.Describe();
  EXPECT_EQ(saver.Stderr().find("runtime error"), std::string::npos) << saver.Describe();
  EXPECT_EQ(x.FindTopLevelByTitle(kCaption), 0u);
  if (moved_after) t.Missed("the tour set off as the window was destroyed");
}

TEST(ViewerExit, WindowInsideTheFormDestroyedByAnotherClientEndsTheRun) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  const struct {
    const char* what;
    WindowId InnerWindows::*window;
    bool touring;
    bool help_shown;
  } cases[] = {
      {"the drawing surface, touring", &InnerWindows::surface, true, false},
      {"the notice, still", &InnerWindows::notice, false, false},
      {"the notice, touring", &InnerWindows::notice, true, false},
      {"the help picture shown by F1, still", &InnerWindows::help, false, true},
      {"the help picture shown by F1, touring", &InnerWindows::help, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(WatchPhase(kPhaseTries,
                           [&](PhaseTry& t) { DestroyInsideTheForm(x, c.window, c.touring, c.help_shown, t); }));
  }
}

// The run that could not be left: the drawing surface destroyed while the view stands still.
TEST(ViewerExit, DrawingSurfaceDestroyedByAnotherClientEndsTheRunTwentyTimesInARow) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(WatchPhase(kPhaseTries,
                           [&](PhaseTry& t) { DestroyInsideTheForm(x, &InnerWindows::surface, false, false, t); }));
  }
}

}  // namespace
}  // namespace e2e
