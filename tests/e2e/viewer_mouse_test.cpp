// Mouse look seen from outside: the pointer turns the running viewer, restarts its tour and is brought back from the edges.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/camera_model.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Position = std::pair<int, int>;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kNotice{655, 500, 610, 80};
constexpr Position kMiddle{960, 540};
constexpr int kTolerance = 4;
// The tour's first step comes at tick 250 after a reset, never sooner than 3.9 s after it.
constexpr auto kTourStill = 3800ms;
// Long enough for the viewer to have answered a pointer movement.
constexpr auto kSettle = 300ms;

// Whether two screenshots agree everywhere outside the notice, which goes by itself after five seconds.
bool SameOutsideNotice(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h) return false;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const bool inNotice = x >= kNotice.x - 2 && x < kNotice.x + kNotice.width + 2 && y >= kNotice.y - 2 &&
                            y < kNotice.y + kNotice.height + 2;
      if (!inNotice && a.rgb[static_cast<size_t>(y) * a.w + x] != b.rgb[static_cast<size_t>(y) * b.w + x])
        return false;
    }
  return true;
}

class ViewerMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnTestScreen(x_));
    ASSERT_TRUE(LoadAssetInto("panorama_2048.jpg", panorama_));
    ASSERT_FALSE(drive_.path.empty());
  }
  void TearDown() override { saver_.Kill(); }

  // Starts the viewer and gives it its first pointer movement, on which it puts the cursor in the
  // middle; returns when that is done, with the time of the movement (the tour restarts after it).
  std::optional<Clock::time_point> StartAndTouch() {
    if (!saver_.StartSaver({}, drive_.Env())) return std::nullopt;
    if (x_.WaitForWindow(kCaption, 20s, true) == 0) {
      ADD_FAILURE() << x_.last_failure() << "\n" << saver_.Describe();
      return std::nullopt;
    }
    const auto touched = Clock::now();
    EXPECT_TRUE(x_.MovePointer(900, 500));
    if (!PointerComesTo(kMiddle)) return std::nullopt;
    return touched;
  }

  ::testing::AssertionResult PointerComesTo(Position p) {
    return x_.WaitUntil([&] { return x_.PointerPosition() == p; }, 10s,
                        "the pointer at " + std::to_string(p.first) + "," + std::to_string(p.second));
  }

  ::testing::AssertionResult Matches(const Image& shot, CameraPose pose) const {
    const ExpectedColour model = [this, pose](int x, int y) -> std::optional<Rgb> {
      auto tc = TexCoordAt(pose, 1920, 1080, x, y);
      if (!tc) return std::nullopt;
      return SampleTexture(panorama_, *tc);
    };
    return CloseMatch(Score(shot, SampleGrid(1920, 1080, 48, 27, kNotice, 4), model, kTolerance), 2, 0.98);
  }

  // One run: the pointer turns the view before the tour and restarts it.
  void TurnBeforeTheTour(PhaseTry& t);

  XSession x_;
  DriveFolder drive_;
  Process saver_;
  RefPicture panorama_;
};

TEST_F(ViewerMouse, PointerTurnsTheViewAndRestartsTheTour) {
  EXPECT_TRUE(WatchPhase(kPhaseTries, [&](PhaseTry& t) { TurnBeforeTheTour(t); }));
}

void ViewerMouse::TurnBeforeTheTour(PhaseTry& t) {
  saver_ = Process();
  const auto touched = StartAndTouch();
  ASSERT_TRUE(touched);
  const auto settled = SettlesInPhase(x_, t, *touched + kTourStill, 200ms, 1500ms);
  if (t.missed()) return;
  ASSERT_TRUE(settled) << saver_.Describe();
  auto before = x_.ScreenshotAll();
  if (Clock::now() >= *touched + kTourStill) return t.Missed("start-up too slow to see the view before the tour");
  ASSERT_TRUE(before);
  EXPECT_TRUE(Matches(*before, CameraPose{})) << "the first movement turns nothing";

  // Late in the still phase that the first movement began, so that a tour not restarted by the
  // next movements would be under way when the view is looked at again.
  std::this_thread::sleep_until(*touched + 2500ms);
  ASSERT_TRUE(x_.MovePointer(1040, 580));  // the step works on the middle: no turn yet
  std::this_thread::sleep_for(kSettle);
  const auto lastMove = Clock::now();
  if (lastMove >= *touched + kTourStill) return t.Missed("start-up too slow to turn the view before the tour");
  ASSERT_TRUE(x_.MovePointer(1120, 620));  // applies the 80 pixels across and 40 down
  std::this_thread::sleep_for(kSettle);

  auto turned = x_.ScreenshotAll();
  ASSERT_TRUE(turned);
  EXPECT_FALSE(SameOutsideNotice(*before, *turned)) << "the view did not turn";
  CameraPose pose;
  pose.rot_y = 10;
  pose.rot_x = 5;
  EXPECT_TRUE(Matches(*turned, pose)) << "turned right by 10 degrees and down by 5";
  EXPECT_FALSE(Matches(*turned, CameraPose{}));

  // The tour counts from the last movement again: nothing moves for the next seconds.
  std::this_thread::sleep_until(lastMove + 3500ms);
  auto later = x_.ScreenshotAll();
  ASSERT_TRUE(later);
  EXPECT_TRUE(SameOutsideNotice(*turned, *later)) << "the view moved before the restarted tour's first step";
  // ...and then it sets off by itself.
  EXPECT_TRUE(x_.WaitUntil(
      [&] {
        auto s = x_.ScreenshotAll();
        return s && !SameOutsideNotice(*later, *s);
      },
      15s, "the tour to move the view again"));
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  if (HasFailure()) {
    before->SavePpm("/tmp/e2e-mouse-before.ppm");
    turned->SavePpm("/tmp/e2e-mouse-turned.ppm");
  }
}

TEST_F(ViewerMouse, CursorComesBackToTheMiddleNearAnEdgeAndStaysHidden) {
  ASSERT_TRUE(StartAndTouch());
  // The cursor's jump is a movement too; once the viewer has answered it, the next step works on
  // the middle. A movement made sooner can merge with it and be sampled one step early.
  std::this_thread::sleep_for(kSettle);

  // The step that a movement raises looks at the sample before it, so the cursor stays at the edge...
  ASSERT_TRUE(x_.MovePointer(2, 540));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(x_.PointerPosition(), Position(2, 540));
  EXPECT_TRUE(x_.CursorIsInvisible());

  // ...until the next movement, whose step finds the edge and puts the cursor back.
  ASSERT_TRUE(x_.MovePointer(6, 540));
  ASSERT_TRUE(PointerComesTo(kMiddle));
  EXPECT_TRUE(x_.CursorIsInvisible());
  std::this_thread::sleep_for(kSettle);

  // The bottom edge as well: the far band is 4 pixels deep.
  ASSERT_TRUE(x_.MovePointer(700, 1076));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(x_.PointerPosition(), Position(700, 1076));
  ASSERT_TRUE(x_.MovePointer(700, 1070));
  EXPECT_TRUE(PointerComesTo(kMiddle));
  EXPECT_TRUE(x_.CursorIsInvisible());
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
}

}  // namespace
}  // namespace e2e
