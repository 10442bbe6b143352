// The viewer's own life after start-up: the notice goes, the tour starts, and a lost focus ends the run.
#include <X11/Xproto.h>
#include <X11/keysym.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/camera_model.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/request_watch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kNotice{655, 500, 610, 80};
constexpr int kFrame = 2;
constexpr int kTolerance = 4;
// Ticks come 64 a second at most, so no tick beyond this count can have run in the first ten seconds.
constexpr int kLastTickToFit = 640;


bool SamePose(const CameraPose& a, const CameraPose& b) {
  return a.field_of_view == b.field_of_view && a.rot_x == b.rot_x && a.rot_y == b.rot_y;
}

std::vector<Point> GridInside(const Rect& r, int cols, int rows) {
  std::vector<Point> points;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i)
      points.push_back({r.x + static_cast<int>((i + 0.5) * r.width / cols), r.y + static_cast<int>((j + 0.5) * r.height / rows)});
  return points;
}

class ViewerTour : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnTestScreen(x_));
    ASSERT_TRUE(LoadAssetInto("panorama_2048.jpg", panorama_));
    ASSERT_TRUE(LoadAssetInto("notice_medium.jpg", notice_));
    ASSERT_FALSE(drive_.path.empty());
  }

  WindowId StartViewer() {
    started_ = Clock::now();
    EXPECT_TRUE(saver_.StartSaver({}, drive_.Env()));
    const WindowId form = x_.WaitForWindow(kCaption, 20s, true);
    EXPECT_NE(form, 0u) << x_.last_failure() << "\n" << saver_.Describe();
    return form;
  }

  ::testing::AssertionResult WaitForFirstFrame() {
    return x_.WaitUntil(
        [&] {
          auto s = x_.ScreenshotAll();
          return s && !s->MostlyBlack();
        },
        20s, "a painted screen");
  }

  ExpectedColour Model(CameraPose pose) const {
    return [this, pose](int x, int y) -> std::optional<Rgb> {
      auto tc = TexCoordAt(pose, 1920, 1080, x, y);
      if (!tc) return std::nullopt;
      return SampleTexture(panorama_, *tc);
    };
  }

  // Share of the notice's pixels that the screenshot shows as the notice picture; `origin` is the
  // screen position of the screenshot's top-left pixel.
  double NoticeShare(const Image& shot, Point origin = {}) const {
    size_t close = 0, total = 0;
    for (int y = 0; y < kNotice.height - 2 * kFrame; y += 2) {
      for (int x = 0; x < kNotice.width - 2 * kFrame; x += 2) {
        const Rgb seen = shot.At(kNotice.x + kFrame + x - origin.x, kNotice.y + kFrame + y - origin.y);
        close += Near(seen, notice_.At(x, y), kTolerance);
        ++total;
      }
    }
    return static_cast<double>(close) / total;
  }

  // The tour tick whose view best explains the screenshot at the given points.
  struct Fit {
    int tick = -1;
    MatchScore score;
  };
  Fit FitTick(const Image& shot, const std::vector<Point>& points) const {
    Fit best;
    std::optional<CameraPose> previous;
    for (int tick = 0; tick <= kLastTickToFit; ++tick) {
      const CameraPose pose = TourPoseAtTick(tick);
      if (previous && SamePose(*previous, pose)) continue;  // the same view as the tick before
      previous = pose;
      MatchScore score = Score(shot, points, Model(pose), kTolerance);
      if (best.tick < 0 || score.within_share > best.score.within_share) best = {tick, score};
    }
    return best;
  }

  // One run: the view stands still, the notice goes, the tour sets off.
  void StandsStillThenMoves(PhaseTry& t);

  std::optional<Image> ShotAt(Clock::duration since_start) {
    std::this_thread::sleep_until(started_ + since_start);
    return x_.ScreenshotAll();
  }

  XSession x_;
  DriveFolder drive_;
  Process saver_;
  Clock::time_point started_;
  RefPicture panorama_, notice_;
};

TEST_F(ViewerTour, StandsStillThenNoticeGoesAndViewMovesByItself) {
  EXPECT_TRUE(WatchPhase(kPhaseTries, [&](PhaseTry& t) { StandsStillThenMoves(t); }));
}

void ViewerTour::StandsStillThenMoves(PhaseTry& t) {
  saver_ = Process();
  const WindowId form = StartViewer();
  ASSERT_NE(form, 0u);
  // Before tick 250, which cannot come sooner than 3.9 s after the form loaded, nothing moves.
  const auto still_until = started_ + 3800ms;
  const auto settled = SettlesInPhase(x_, t, still_until, 200ms, 1500ms);
  if (t.missed()) return;
  ASSERT_TRUE(settled) << saver_.Describe();

  auto still_a = x_.ScreenshotAll();
  const auto a_taken = Clock::now();
  ASSERT_TRUE(still_a);
  std::this_thread::sleep_until(std::min(a_taken + 1s, still_until - 100ms));
  auto still_b = x_.ScreenshotAll();
  ASSERT_TRUE(still_b);
  const auto b_taken = Clock::now();
  if (b_taken >= still_until || b_taken - a_taken < 400ms)
    return t.Missed("start-up too slow to watch the still phase");
  EXPECT_TRUE(still_a->rgb == still_b->rgb) << "the view moved before the tour's first step";
  EXPECT_GE(NoticeShare(*still_b), 0.99) << "the notice shows after start-up";

  // Five seconds after the form loaded, and not before, the notice goes.
  auto before_five = ShotAt(4500ms);
  ASSERT_TRUE(before_five);
  EXPECT_GE(NoticeShare(*before_five), 0.99) << "the notice went before five seconds";
  EXPECT_TRUE(x_.WaitUntil(
      [&] {
        auto s = x_.Screenshot(kNotice.x, kNotice.y, kNotice.width, kNotice.height);
        return s && NoticeShare(*s, {kNotice.x, kNotice.y}) < 0.2;
      },
      15s, "the notice to go"));

  // Where the notice was, the panorama shows, seen as the rest of the screen is.
  std::this_thread::sleep_for(200ms);
  auto after = x_.ScreenshotAll();
  ASSERT_TRUE(after);
  const auto outside = SampleGrid(1920, 1080, 24, 14, kNotice, 4);
  const auto inside = GridInside(kNotice, 40, 6);
  const Fit fit = FitTick(*after, outside);
  ASSERT_TRUE(CloseMatch(fit.score, 2, 0.95)) << "no tour tick explains the screen";
  EXPECT_TRUE(CloseMatch(Score(*after, inside, Model(TourPoseAtTick(fit.tick)), kTolerance), 2, 0.95))
      << "where the notice was, at tick " << fit.tick;
  EXPECT_LT(NoticeShare(*after), 0.2);

  // After the still phase the view changes on its own, as the tour has it.
  auto at_six = ShotAt(6s);
  auto at_seven = ShotAt(7s);
  ASSERT_TRUE(at_six && at_seven);
  EXPECT_FALSE(at_six->rgb == at_seven->rgb) << "the view stood still between 6 s and 7 s";
  const auto everywhere = SampleGrid(1920, 1080, 24, 14, Rect{}, 0);
  const Fit six = FitTick(*at_six, everywhere), seven = FitTick(*at_seven, everywhere);
  EXPECT_TRUE(CloseMatch(six.score, 2, 0.95)) << "at 6 s";
  EXPECT_TRUE(CloseMatch(seven.score, 2, 0.95)) << "at 7 s";
  // Several ticks can share one view (the zoom passes 100 degrees twice), so the views are compared, not the ticks.
  EXPECT_FALSE(SamePose(TourPoseAtTick(six.tick), TourPoseAtTick(seven.tick)))
      << "ticks " << six.tick << " and " << seven.tick;
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  if (HasFailure()) {
    still_a->SavePpm("/tmp/e2e-tour-still.ppm");
    after->SavePpm("/tmp/e2e-tour-after-notice.ppm");
  }
  saver_.Kill();
}

// A server grab freezes every other client of the display, and a size read is a round trip that
// waits on it: the tour, with nothing happening to the window, makes neither.
TEST_F(ViewerTour, RunsWithoutGrabbingTheServer) {
  const WindowId form = StartViewer();
  ASSERT_NE(form, 0u);
  RequestWatch watch;
  ASSERT_TRUE(watch.Start(form));
  // Only the viewer draws on the screen, so each change seen is a frame it presented while the
  // watch recorded; the tour makes them once its still phase is over.
  std::optional<Image> last = x_.ScreenshotAll();
  ASSERT_TRUE(last);
  for (int change = 1; change <= 5; ++change) {
    ASSERT_TRUE(x_.WaitUntil(
        [&] {
          auto now = x_.ScreenshotAll();
          if (!now || now->rgb == last->rgb) return false;
          last = std::move(now);
          return true;
        },
        20s, "change " + std::to_string(change) + " of the screen"));
  }
  ASSERT_TRUE(watch.CatchUp());
  EXPECT_GT(watch.Total(), 0) << "no request of the viewer was recorded";
  EXPECT_EQ(watch.Count(X_GrabServer), 0) << "server grabs among the viewer's " << watch.Total() << " requests";
  EXPECT_EQ(watch.Count(X_GetGeometry), 0) << "size reads among the viewer's " << watch.Total() << " requests";
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  saver_.Kill();
}

// Whether two screenshots agree everywhere but on the notice (which goes after five seconds).
bool SameOutsideNotice(const Image& a, const Image& b) {
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const bool on_notice = x >= kNotice.x - kFrame && x < kNotice.x + kNotice.width + kFrame &&
                             y >= kNotice.y - kFrame && y < kNotice.y + kNotice.height + kFrame;
      if (!on_notice && !(a.At(x, y) == b.At(x, y))) return false;
    }
  return true;
}

TEST_F(ViewerTour, AKeyWithoutACommandEverySecondKeepsTheTourAtItsStart) {
  const WindowId form = StartViewer();
  ASSERT_NE(form, 0u);
  ASSERT_TRUE(WaitForFirstFrame());
  ASSERT_TRUE(x_.WaitUntilStable(0, 0, 1920, 1080, 200ms, 20s));
  ASSERT_TRUE(x_.PressKey(XK_comma));
  auto first = x_.ScreenshotAll();
  ASSERT_TRUE(first);
  // Ten seconds take the tour well past tick 250, where the view starts to move by itself.
  for (int second = 1; second <= 10; ++second) {
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(x_.PressKey(XK_comma));
    ASSERT_TRUE(saver_.Running()) << "the key ended the viewer: " << saver_.Describe();
  }
  auto last = x_.ScreenshotAll();
  ASSERT_TRUE(last);
  EXPECT_TRUE(SameOutsideNotice(*first, *last)) << "the tour moved the view although a key was pressed every second";
  if (HasFailure()) last->SavePpm("/tmp/e2e-tour-comma.ppm");
  saver_.Kill();
}

// Every window of the viewer: the form and what lies inside it.
std::vector<WindowId> WindowTree(XSession& x, WindowId top) {
  std::vector<WindowId> all{top};
  for (size_t i = 0; i < all.size(); ++i)
    for (WindowId c : x.Children(all[i]).value_or(std::vector<WindowId>{})) all.push_back(c);
  return all;
}

TEST_F(ViewerTour, RunsOnWhileFocusedAndEndsWhenAnotherWindowTakesTheFocus) {
  const WindowId form = StartViewer();
  ASSERT_NE(form, 0u);
  auto viewer_focused = [&] {
    const WindowId focus = x_.FocusedWindow();
    const auto tree = WindowTree(x_, form);
    return std::find(tree.begin(), tree.end(), focus) != tree.end();
  };
  ASSERT_TRUE(x_.WaitUntil(viewer_focused, 10s, "the focus inside the viewer"));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(viewer_focused());
  ASSERT_TRUE(saver_.Running()) << "the viewer ended while it kept the focus: " << saver_.Describe();

  OtherClient other;
  ASSERT_TRUE(other.Start(OtherClientOptions{}));  // maps its window and takes the focus
  EXPECT_EQ(saver_.WaitExit(2s), 0) << saver_.Describe();
}

TEST_F(ViewerTour, EndsWhenTheFocusGoesNowhere) {
  const WindowId form = StartViewer();
  ASSERT_NE(form, 0u);
  ASSERT_TRUE(WaitForFirstFrame());
  // Ticks run once the first frame is up: give the watch a few of them to see its own window.
  std::this_thread::sleep_for(1s);
  ASSERT_NE(x_.FocusedWindow(), 0u);
  ASSERT_TRUE(saver_.Running()) << saver_.Describe();
  ASSERT_TRUE(x_.SetFocus(0));  // None
  EXPECT_EQ(saver_.WaitExit(2s), 0) << saver_.Describe();
}

}  // namespace
}  // namespace e2e
