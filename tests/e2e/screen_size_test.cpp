// The viewer without a window manager: it follows the screen's size set with xrandr during the run,
// and a flood of size changes from another client does not hold up the keys queued behind it.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Millis kWindowAppears = 30s;
// The server's largest screen is the size it starts with: the runs start smaller and grow to it.
constexpr int kLargestW = 1920, kLargestH = 1080;
constexpr int kNoticeW = 610, kNoticeH = 80;
constexpr int kStrip = 16;  // the band along each far edge of the screen that must show the picture

// Sets the size of the private server's screen as a user's xrandr does. Xvfb's one output is first
// switched off: its mode would not fit a smaller screen.
::testing::AssertionResult SetScreenSize(const ExtraServer& server, int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string command =
      "xrandr -display " + server.name() + " --output screen --off --fb " + size + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) return ::testing::AssertionFailure() << command << " failed with status " << status;
  return ::testing::AssertionSuccess() << "screen " << size;
}

// Most of a band shows something: the root beneath is black (-br), the panorama is not.
bool Lit(const std::optional<Image>& band) {
  return band && band->CountIf([](Rgb c) { return c.r + c.g + c.b > 30; }) > band->rgb.size() * 3 / 4;
}

// The form and its drawing surface cover a w x h screen, the notices are centred on it, and the
// bands along its right and bottom edges show the picture.
::testing::AssertionResult CoversScreen(XSession& x, WindowId form, int w, int h) {
  const Rect screen{0, 0, w, h};
  const auto at = x.WindowGeometry(form);
  if (!at || *at != screen) return ::testing::AssertionFailure() << "the form lies at " << (at ? *at : Rect{});
  const auto kids = x.Children(form);
  if (!kids || kids->empty()) return ::testing::AssertionFailure() << "the form holds no surface";
  const WindowId surface = kids->front();  // the lowest child: the help picture lies above it
  const auto surface_at = x.WindowGeometry(surface);
  if (!surface_at || *surface_at != screen)
    return ::testing::AssertionFailure() << "the surface lies at " << (surface_at ? *surface_at : Rect{});
  const Rect notice{w / 2 - kNoticeW / 2, h / 2 - kNoticeH / 2, kNoticeW, kNoticeH};
  int notices = 0;
  for (WindowId child : x.Children(surface).value_or(std::vector<WindowId>{})) {
    const auto child_at = x.WindowGeometry(child);
    if (!child_at || child_at->width != kNoticeW || child_at->height != kNoticeH) continue;
    if (*child_at != notice) return ::testing::AssertionFailure() << "a notice lies at " << *child_at;
    ++notices;
  }
  if (notices != 2) return ::testing::AssertionFailure() << notices << " notices on the surface";
  if (!Lit(x.Screenshot(w - kStrip, 0, kStrip, h))) return ::testing::AssertionFailure() << "the right edge is dark";
  if (!Lit(x.Screenshot(0, h - kStrip, w, kStrip))) return ::testing::AssertionFailure() << "the bottom edge is dark";
  return ::testing::AssertionSuccess();
}

class ScreenSize : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::to_string(kLargestW) + "x" + std::to_string(kLargestH) + "x24", {"-br"}));
    DisplayOverride over(server_.name());
    x_.emplace();
    ASSERT_TRUE(x_->Connected());
  }

  // Starts a full-screen run and waits until its surface holds the focus and shows the picture.
  WindowId StartViewer(int w, int h) {
    EnvChanges env = drive_.Env();
    env.push_back(server_.Env()[0]);
    EXPECT_TRUE(saver_.StartSaver({"/s"}, env));
    const WindowId form = x_->WaitForWindow(kCaption, kWindowAppears, true);
    EXPECT_NE(form, 0u) << x_->last_failure() << "\n" << saver_.Describe();
    if (!form) return 0;
    const bool ready = x_->WaitUntil(
        [&] {
          const auto kids = x_->Children(form);
          return kids && !kids->empty() && x_->FocusedWindow() == kids->front() && CoversScreen(*x_, form, w, h);
        },
        20s, "the first frame with the focus on the surface");
    EXPECT_TRUE(ready) << saver_.Describe();
    return ready ? form : 0;
  }

  ExtraServer server_;
  std::optional<XSession> x_;
  DriveFolder drive_;
  Process saver_;
};

TEST_F(ScreenSize, TheViewerCoversTheScreenGrownOrShrunkDuringTheRun) {
  ASSERT_TRUE(SetScreenSize(server_, 1280, 720));
  const WindowId form = StartViewer(1280, 720);
  ASSERT_NE(form, 0u);
  const struct {
    int w, h;
  } sizes[] = {{kLargestW, kLargestH}, {1024, 768}, {1600, 900}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ASSERT_TRUE(SetScreenSize(server_, s.w, s.h));
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    EXPECT_TRUE(x_->WaitUntil([&] { return static_cast<bool>(last = CoversScreen(*x_, form, s.w, s.h)); }, 1s,
                              "the viewer to cover the new screen"))
        << last.message() << "\n" << saver_.Describe();
  }
  ASSERT_TRUE(x_->PressKey(XK_F10));
  EXPECT_EQ(saver_.WaitExit(10s), 0) << saver_.Describe();
}

// Any client can send the root a configure notice of its own making; only the server's size counts.
TEST_F(ScreenSize, ANoticeAnotherClientSendsTheRootChangesNothing) {
  const WindowId form = StartViewer(kLargestW, kLargestH);
  ASSERT_NE(form, 0u);
  XEvent ev{};
  ev.xconfigure.type = ConfigureNotify;
  ev.xconfigure.event = ev.xconfigure.window = DefaultRootWindow(x_->display());
  ev.xconfigure.width = 800;
  ev.xconfigure.height = 600;
  ASSERT_NE(XSendEvent(x_->display(), ev.xconfigure.window, False, StructureNotifyMask, &ev), 0);
  XSync(x_->display(), False);
  // The help picture comes up only once the viewer has handled the events queued before the key.
  ASSERT_TRUE(x_->PressKey(XK_F1));
  const auto help_shown = [&] {
    for (WindowId child : x_->Children(form).value_or(std::vector<WindowId>{})) {
      const auto at = x_->WindowGeometry(child);
      if (at && at->width == 650 && x_->Viewable(child).value_or(false)) return true;
    }
    return false;
  };
  ASSERT_TRUE(x_->WaitUntil(help_shown, 10s, "the help picture")) << saver_.Describe();
  EXPECT_TRUE(CoversScreen(*x_, form, kLargestW, kLargestH)) << saver_.Describe();
  ASSERT_TRUE(x_->PressKey(XK_F10));
  EXPECT_EQ(saver_.WaitExit(10s), 0) << saver_.Describe();
}

// 200 size changes of the form's window from another client come faster than the viewer draws: the
// F10 queued behind them still ends the run at once.
TEST_F(ScreenSize, KeysQueuedBehindAFloodOfSizeChangesActAtOnce) {
  const WindowId form = StartViewer(kLargestW, kLargestH);
  ASSERT_NE(form, 0u);
  for (int i = 0; i < 200; ++i) {
    const int shrink = i == 199 ? 0 : 8 * (i % 40 + 1);
    XMoveResizeWindow(x_->display(), form, 0, 0, static_cast<unsigned>(kLargestW - shrink),
                      static_cast<unsigned>(kLargestH - shrink));
  }
  XSync(x_->display(), False);
  ASSERT_TRUE(x_->PressKey(XK_F10));
  // A bound on behaviour, not a speed: drawn one by one, the changes hold the key up for seconds.
  const std::optional<int> status = saver_.WaitExit(1s);
  ASSERT_TRUE(status.has_value()) << "the run still goes on a second after the burst";
  EXPECT_EQ(*status, 0) << saver_.Describe();
}

}  // namespace
}  // namespace e2e
