// Many full-screen starts at one moment, as a screen-saver daemon or a double click can make them.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/camera_model.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kNotice{655, 500, 610, 80};
constexpr int kTolerance = 4;
constexpr int kStarts = 20;
constexpr int kRounds = 10;
// Generous: they only decide when a hang counts as a failure.
constexpr Millis kSettles = 30s;

class ConcurrentStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnTestScreen(x_));
    ASSERT_TRUE(LoadAssetInto("panorama_2048.jpg", panorama_));
    ASSERT_TRUE(NoCaptionWindow()) << "a window titled with the caption is left over from another test";
  }

  ::testing::AssertionResult NoCaptionWindow() {
    return x_.WaitUntil([&] { return x_.TopLevelWindowsWithTitle(kCaption) == 0; }, kSettles,
                        "no window titled with the caption");
  }

  int Running(std::vector<Process>& runs) {
    int n = 0;
    for (Process& p : runs) n += p.Running();
    return n;
  }

  int ViewableCaptionWindows() {
    int n = 0;
    for (WindowId w : x_.TopLevelsWithTitle(kCaption)) n += x_.Viewable(w).value_or(false);
    return n;
  }

  // The panorama as the camera sees it before the tour moves.
  std::optional<Rgb> FirstView(int x, int y) const {
    auto tc = TexCoordAt(CameraPose{}, 1920, 1080, x, y);
    if (!tc) return std::nullopt;
    return SampleTexture(panorama_, *tc);
  }

  XSession x_;
  RefPicture panorama_;
};

TEST_F(ConcurrentStarts, TwentyReleasedTogetherLeaveOneViewerShowingThePanorama) {
  // One drive folder for all: the starts would also meet at the temporary bitmap.
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());
  const auto grid = SampleGrid(1920, 1080, 48, 27, kNotice, 4);

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Process> runs(kStarts);
    {
      StartGate gate;
      ASSERT_TRUE(gate.Ready());
      for (Process& p : runs) ASSERT_TRUE(p.StartSaver({"/s"}, drive.Env(), &gate));
    }  // the gate opens here: all twenty exec at once

    // Settled once every run still going has shown its window: each shows at most one.
    ASSERT_TRUE(x_.WaitUntil([&] { return Running(runs) == ViewableCaptionWindows(); }, kSettles,
                             "every run to end or show its window"));
    // Windows of the runs that ended go once the server has seen them go.
    EXPECT_TRUE(x_.WaitUntil([&] { return x_.TopLevelWindowsWithTitle(kCaption) <= 1; }, kSettles,
                             "at most one window titled with the caption"));
    const std::vector<WindowId> windows = x_.TopLevelsWithTitle(kCaption);
    ASSERT_EQ(windows.size(), 1u) << "viewer windows shown: " << ViewableCaptionWindows();
    EXPECT_EQ(x_.Viewable(windows[0]), true);
    ASSERT_EQ(Running(runs), 1);
    for (Process& p : runs) {
      if (!p.Running()) {
        EXPECT_EQ(p.ExitStatus(), 0) << p.Describe();
      }
    }

    // The first frame that settles is the panorama, never the white sphere of a lost bitmap.
    ASSERT_TRUE(x_.WaitUntil(
        [&] {
          auto s = x_.ScreenshotAll();
          return s && !s->MostlyBlack();
        },
        kSettles, "a painted screen"));
    ASSERT_TRUE(x_.WaitUntilStable(0, 0, 1920, 1080, 250ms, kSettles));
    auto shot = x_.ScreenshotAll();
    ASSERT_TRUE(shot);
    const size_t white = shot->CountIf([](Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; });
    EXPECT_LT(white, shot->rgb.size() / 2) << "the screen is white";
    EXPECT_TRUE(CloseMatch(Score(*shot, grid, [&](int x, int y) { return FirstView(x, y); }, kTolerance), 2, 0.98))
        << "the first view";
    if (HasFailure()) shot->SavePpm("/tmp/e2e-concurrent-first-frame.ppm");
    EXPECT_FALSE(fs::exists(drive.path / "tarvesk")) << "left behind: " << (drive.path / "tarvesk");

    for (Process& p : runs) p.Kill();
    ASSERT_TRUE(NoCaptionWindow());
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace e2e
