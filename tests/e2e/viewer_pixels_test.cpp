// What the full-screen viewer first paints: the quality notice and the panorama as the camera sees it.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/e2e/camera_model.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kNotice{655, 500, 610, 80};
constexpr int kFrame = 2;  // the notice box's sunken frame, inside its size
// Per channel: the same decoder and linear filtering leave only rounding between the screen and the model.
constexpr int kTolerance = 4;


std::string SlurpFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ViewerPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnTestScreen(x_));
    ASSERT_TRUE(LoadAssetInto("panorama_2048.jpg", panorama_));
    ASSERT_TRUE(LoadAssetInto("notice_medium.jpg", notice_));
    ASSERT_EQ(notice_.width, 610);
    ASSERT_EQ(notice_.height, 80);
  }

  // Starts the viewer and returns its first settled frame, taken while the tour still stands still;
  // nullopt when the try missed that.
  std::optional<Image> StartAndCaptureFirstFrame(Process& saver, const DriveFolder& drive, PhaseTry& t) {
    saver = Process();
    const auto started = Clock::now();
    EXPECT_TRUE(saver.StartSaver({}, drive.Env()));
    WindowId w = x_.WaitForWindow(kCaption, 20s, true);
    EXPECT_NE(w, 0u) << x_.last_failure() << "\n" << saver.Describe();
    if (w == 0) return std::nullopt;
    // The tour's first zoom comes at tick 250, never sooner than 3.9 s after the form loaded.
    const auto still_until = started + 3800ms;
    const auto settled = SettlesInPhase(x_, t, still_until, 250ms, 1000ms);
    if (t.missed()) return std::nullopt;
    EXPECT_TRUE(settled) << saver.Describe();
    auto shot = x_.ScreenshotAll();
    if (Clock::now() >= still_until) {
      t.Missed("start-up too slow to see the still first view");
      return std::nullopt;
    }
    return shot;
  }

  // The first frame of the first run that shows it in time, started again while runs miss it;
  // `before_each_start` lays out what each run must find.
  std::optional<Image> CaptureFirstFrame(Process& saver, const DriveFolder& drive,
                                         const std::function<void()>& before_each_start = {}) {
    std::optional<Image> shot;
    EXPECT_TRUE(WatchPhase(kPhaseTries, [&](PhaseTry& t) {
      if (before_each_start) before_each_start();
      shot = StartAndCaptureFirstFrame(saver, drive, t);
    }));
    return shot;
  }

  ExpectedColour Model(CameraPose pose) const {
    return [this, pose](int x, int y) -> std::optional<Rgb> {
      auto tc = TexCoordAt(pose, 1920, 1080, x, y);
      if (!tc) return std::nullopt;
      return SampleTexture(panorama_, *tc);
    };
  }

  XSession x_;
  RefPicture panorama_, notice_;
};

TEST_F(ViewerPixels, FirstFrameShowsNoticeAndUprightPanoramaAtLongitude270) {
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  Process saver;
  auto shot = CaptureFirstFrame(saver, drive);
  ASSERT_TRUE(shot);
  if (HasFailure()) shot->SavePpm("/tmp/e2e-viewer-first-frame.ppm");

  // The temporary bitmap and its folder are gone once the viewer shows.
  EXPECT_FALSE(fs::exists(drive.path / "tarvesk")) << "left behind: " << (drive.path / "tarvesk");

  // The medium-quality notice, centred, its picture inside the frame.
  {
    size_t close = 0, total = 0;
    int worst = 0;
    for (int y = 0; y < kNotice.height - 2 * kFrame; ++y) {
      for (int x = 0; x < kNotice.width - 2 * kFrame; ++x) {
        const Rgb seen = shot->At(kNotice.x + kFrame + x, kNotice.y + kFrame + y);
        const Rgb want = notice_.At(x, y);
        const int d = std::max({std::abs(seen.r - want.r), std::abs(seen.g - want.g), std::abs(seen.b - want.b)});
        worst = std::max(worst, d);
        close += d <= kTolerance;
        ++total;
      }
    }
    EXPECT_GE(close, total * 995 / 1000) << "notice pixels differ from the notice picture; worst difference "
                                         << worst;
  }

  // The panorama through the camera, compared away from the notice.
  const auto grid = SampleGrid(1920, 1080, 48, 27, kNotice, 4);
  ASSERT_GE(grid.size(), 1200u);
  const CameraPose first;
  EXPECT_TRUE(CloseMatch(Score(*shot, grid, Model(first), kTolerance), 2, 0.98)) << "the first view";

  // The check must tell the right view from a wrong one in the same screenshot.
  const ExpectedColour model = Model(first);
  CameraPose panned_left = first, panned_right = first;
  panned_left.rot_y = 90;
  panned_right.rot_y = -90;
  struct Wrong {
    const char* what;
    ExpectedColour expected;
  } wrongs[] = {
      {"mirrored left-right", [&](int x, int y) { return model(1919 - x, y); }},
      {"upside down", [&](int x, int y) { return model(x, 1079 - y); }},
      {"panned a quarter turn one way", Model(panned_left)},
      {"panned a quarter turn the other way", Model(panned_right)},
      {"picture mirrored on the sphere",
       [&](int x, int y) -> std::optional<Rgb> {
         auto tc = TexCoordAt(first, 1920, 1080, x, y);
         if (!tc) return std::nullopt;
         return SampleTexture(panorama_, {1 - tc->s, tc->t});
       }},
      {"picture upside down on the sphere",
       [&](int x, int y) -> std::optional<Rgb> {
         auto tc = TexCoordAt(first, 1920, 1080, x, y);
         if (!tc) return std::nullopt;
         return SampleTexture(panorama_, {tc->s, 1 - tc->t});
       }},
  };
  for (const Wrong& wrong : wrongs) {
    SCOPED_TRACE(std::string("against a view ") + wrong.what);
    // Only where the two views differ can the screenshot side with one of them.
    const auto telling = Disagreeing(grid, model, wrong.expected, 48);
    ASSERT_GE(telling.size(), 60u) << "too few points tell the views apart";
    EXPECT_TRUE(CloseMatch(Score(*shot, telling, model, kTolerance), 2, 0.98));
    EXPECT_LT(Score(*shot, telling, wrong.expected, kTolerance).within_share, 0.1);
  }

  // Upright: the light ceiling along the top rows, the dark floor along the bottom ones.
  auto mean_brightness = [&](int y0, int rows) {
    double sum = 0;
    for (int y = y0; y < y0 + rows; ++y)
      for (int x = 0; x < 1920; ++x) {
        const Rgb c = shot->At(x, y);
        sum += (c.r + c.g + c.b) / 3.0;
      }
    return sum / (rows * 1920.0);
  };
  const double top = mean_brightness(0, 40), bottom = mean_brightness(1040, 40);
  EXPECT_GT(top, 150) << "top rows";
  EXPECT_LT(bottom, 110) << "bottom rows";

  saver.Kill();
}

TEST_F(ViewerPixels, TemporaryFolderThatHeldOtherFilesKeepsThem) {
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  const fs::path folder = drive.path / "tarvesk";
  // Laid out again for every start: a missed run has already replaced and removed the old bitmap.
  auto lay_out = [&] {
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "kept across runs\n";
    // A bitmap left by an earlier run that ended early: replaced, then removed.
    std::ofstream(folder / "selvorin.com") << "not a bitmap";
  };

  Process saver;
  auto shot = CaptureFirstFrame(saver, drive, lay_out);
  ASSERT_TRUE(shot);

  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(SlurpFile(folder / "notes.txt"), "kept across runs\n");
  EXPECT_FALSE(fs::exists(folder / "selvorin.com"));
  // The bitmap still made its way through the shared folder into the texture.
  EXPECT_TRUE(CloseMatch(Score(*shot, SampleGrid(1920, 1080, 48, 27, kNotice, 4), Model(CameraPose{}), kTolerance), 2, 0.98));
  saver.Kill();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Each wheel notch changes the field of view by four degrees; the tour has not started yet.
TEST_F(ViewerPixels, WheelWidensAndNarrowsTheViewByFourDegreesANotch) {
  const auto grid = SampleGrid(1920, 1080, 48, 27, kNotice, 4);
  struct Step {
    WheelDirection direction;
    double field_of_view;  // after the notch
  };
  auto one_run = [&](PhaseTry& t) {
    DriveFolder drive;
    ASSERT_FALSE(drive.path.empty());
    Process saver;
    const auto started = Clock::now();
    std::optional<Image> before = StartAndCaptureFirstFrame(saver, drive, t);
    if (t.missed()) return;
    ASSERT_TRUE(before);
    // The tour's first zoom comes at tick 250, 3.9 s at the earliest: a view seen sooner is the wheel's.
    const auto tour_may_start = started + 3900ms;
    // Toward the user widens, away from the user narrows.
    for (const Step step : {Step{WheelDirection::Down, 104}, Step{WheelDirection::Up, 100},
                            Step{WheelDirection::Up, 96}}) {
      SCOPED_TRACE("field of view " + std::to_string(step.field_of_view));
      ASSERT_TRUE(x_.Wheel(step.direction));
      CameraPose pose;
      pose.field_of_view = step.field_of_view;
      std::optional<Image> shot;
      const bool turned = x_.WaitUntil(
          [&] {
            shot = x_.ScreenshotAll();
            return shot && static_cast<bool>(CloseMatch(Score(*shot, grid, Model(pose), kTolerance), 2, 0.98));
          },
          3s, "the view at the new field of view");
      ASSERT_TRUE(shot);
      // A screen just as it was before the notch is a wheel that did nothing, tour or not.
      ASSERT_FALSE(shot->rgb == before->rgb) << "the wheel left the view as it was";
      if (Clock::now() >= tour_may_start) return t.Missed("too slow to tell the wheel from the tour");
      ASSERT_TRUE(turned) << "the view changed, but not to the new field of view";
      before = shot;
    }
  };
  EXPECT_TRUE(WatchPhase(kPhaseTries, one_run));
}

}  // namespace
}  // namespace e2e
