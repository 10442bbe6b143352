// Closing the full-screen window, or another client destroying it, ends the viewer with a clean exit status.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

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
    ASSERT_FALSE(drive.path.empty());
    Process saver;
    ASSERT_TRUE(saver.StartSaver({"/s"}, drive.Env()));
    unsigned long window = x.WaitForWindow(kCaption, 30s, true);
    ASSERT_NE(window, 0u) << saver.Describe();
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

}  // namespace
}  // namespace e2e
