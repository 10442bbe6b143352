// What the toolkit draws itself (the notice, the settings window's key chart, the preview's labels) on 16-, 24- and 30-bit screens.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/e2e/camera_model.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr Rect kNotice{kScreenW / 2 - 305, kScreenH / 2 - 40, 610, 80};
constexpr int kFrame = 2;  // the picture boxes' sunken frame
constexpr int kSettingsWidth = 650, kSettingsHeight = 241, kSettingsBoxWidth = 649;
constexpr int kDecoderSlack = 4;  // the program's and the test's decodes of one JPEG may differ this much
constexpr Millis kWindowAppears = 30s;

// Half a step of the coarsest channel of the screen's visual, rounded up: what packing a colour for
// that depth may change, once more for reading it back.
int RoundingOf(XSession& x) {
  const Visual* v = DefaultVisual(x.display(), DefaultScreen(x.display()));
  unsigned long levels = ~0UL;
  for (unsigned long mask : {v->red_mask, v->green_mask, v->blue_mask}) {
    while (mask && !(mask & 1)) mask >>= 1;
    levels = std::min(levels, mask);
  }
  return static_cast<int>(std::ceil(255.0 / static_cast<double>(levels) / 2)) + 1;
}

int Difference(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// The picture as shown at (x0, y0) of the shot, over w x h pixels: 99.5 % within the tolerance.
::testing::AssertionResult ShowsPicture(const Image& shot, int x0, int y0, const RefPicture& ref, int w, int h,
                                        int tolerance) {
  size_t close = 0, total = 0;
  int worst = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb seen = shot.At(x0 + x, y0 + y), want = ref.At(x, y);
      const int d = Difference(seen, want);
      worst = std::max(worst, d);
      if (d <= tolerance) {
        ++close;
      } else if (first.empty()) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + ::testing::PrintToString(seen) + " vs " +
                ::testing::PrintToString(want);
      }
      ++total;
    }
  if (close >= total * 995 / 1000) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << total - close << " of " << total << " pixels differ by more than "
                                       << tolerance << ", worst " << worst << ", first " << first;
}

class ColourDepth : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x" +
                              std::to_string(GetParam())));
    DisplayOverride over(server_.name());
    x_.emplace();
    ASSERT_TRUE(x_->Connected());
    ASSERT_EQ(DefaultDepth(x_->display(), DefaultScreen(x_->display())), GetParam());
    tolerance_ = RoundingOf(*x_);
  }

  // A failed comparison leaves the shot behind for a look.
  void Keep(const Image& shot, const char* what) {
    if (HasFailure()) shot.SavePpm("/tmp/pano-e2e-depth" + std::to_string(GetParam()) + "-" + what + ".ppm");
  }

  ExtraServer server_;
  std::optional<XSession> x_;
  int tolerance_ = 0;
};

TEST_P(ColourDepth, NoticeAndItsFrameShowTheDecodedPicture) {
  RefPicture notice;
  ASSERT_TRUE(LoadAssetInto("notice_medium.jpg", notice));
  DriveFolder drive;
  EnvChanges env = drive.Env();
  env.push_back(server_.Env()[0]);
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, env));
  ASSERT_NE(x_->WaitForWindow(kCaption, kWindowAppears, true), 0u) << x_->last_failure() << "\n" << saver.Describe();
  // The GL panorama at this depth comes first: a mostly black screen means it failed.
  ASSERT_TRUE(x_->WaitUntil(
      [&] {
        auto s = x_->Screenshot(0, 0, kScreenW, 200);
        return s && s->CountIf([](Rgb c) { return c.r + c.g + c.b > 60; }) > s->rgb.size() / 2;
      },
      20s, "the panorama drawn"))
      << saver.Describe();
  ASSERT_TRUE(x_->WaitUntilStable(kNotice.x, kNotice.y, kNotice.width, kNotice.height, 250ms, 20s));
  auto shot = x_->Screenshot(kNotice.x, kNotice.y, kNotice.width, kNotice.height);
  ASSERT_TRUE(shot) << x_->last_failure();

  EXPECT_TRUE(ShowsPicture(*shot, kFrame, kFrame, notice, kNotice.width - 2 * kFrame, kNotice.height - 2 * kFrame,
                           tolerance_ + kDecoderSlack));
  // The frame's grey lines: the outer shadow, the inner dark one, the light edges at the far sides.
  const std::pair<Point, uint32_t> frame[] = {{{5, 0}, 0xA0A0A0},
                                              {{5, 1}, 0x696969},
                                              {{5, kNotice.height - 1}, 0xFFFFFF},
                                              {{kNotice.width - 2, 5}, 0xE3E3E3}};
  for (const auto& [p, rgb] : frame)
    EXPECT_LE(Difference(shot->At(p.x, p.y), RgbOf(rgb)), tolerance_) << "frame at " << p.x << "," << p.y;
  Keep(*shot, "notice");
  EXPECT_TRUE(saver.Running()) << saver.Describe();
}

TEST_P(ColourDepth, SettingsWindowShowsTheDecodedKeyChartOnItsWhiteForm) {
  RefPicture chart;
  ASSERT_TRUE(LoadAssetInto("key_chart.jpg", chart));
  Process p;
  ASSERT_TRUE(p.StartSaver({"/c"}, server_.Env()));
  const WindowId w = x_->WaitForWindow(kCaption, kWindowAppears, true);
  ASSERT_NE(w, 0u) << x_->last_failure() << "\n" << p.Describe();
  auto geometry = x_->WindowGeometry(w);
  ASSERT_TRUE(geometry);
  ASSERT_TRUE(x_->WaitUntilStable(geometry->x, geometry->y, kSettingsWidth, kSettingsHeight, 300ms, 20s));
  auto shot = x_->Screenshot(geometry->x, geometry->y, kSettingsWidth, kSettingsHeight);
  ASSERT_TRUE(shot) << x_->last_failure();

  EXPECT_TRUE(ShowsPicture(*shot, kFrame, kFrame, chart, kSettingsBoxWidth - 2 * kFrame,
                           kSettingsHeight - 2 * kFrame, tolerance_ + kDecoderSlack));
  // The last column is the form's own background, outside the picture box.
  for (int y = 0; y < kSettingsHeight; y += 10)
    EXPECT_LE(Difference(shot->At(kSettingsWidth - 1, y), Rgb{255, 255, 255}), tolerance_) << y;
  Keep(*shot, "settings");
  ASSERT_TRUE(x_->SendDeleteWindow(w));
  EXPECT_EQ(p.WaitExit(15s), 0) << p.Describe();
}

TEST_P(ColourDepth, PreviewLabelsKeepTheirWhiteAndRedOnBlack) {
  constexpr int kHostX = 300, kHostY = 200, kHostWidth = 152, kHostHeight = 112;
  OtherClient host;
  {
    DisplayOverride over(server_.name());
    OtherClientOptions o;
    o.title = "preview host";
    o.x = kHostX;
    o.y = kHostY;
    o.width = kHostWidth;
    o.height = kHostHeight;
    o.focus = false;
    ASSERT_TRUE(host.Start(o));
  }
  Process p;
  ASSERT_TRUE(p.StartSaver({"/p", std::to_string(host.window())}, server_.Env()));
  ASSERT_TRUE(x_->WaitUntil([&] { return !x_->Children(host.window()).value_or(std::vector<WindowId>{}).empty(); },
                            kWindowAppears, "the preview surface inside the host"))
      << p.Describe();
  ASSERT_TRUE(x_->WaitUntilStable(kHostX, kHostY, kHostWidth, kHostHeight, 300ms, 20s));
  auto shot = x_->Screenshot(kHostX, kHostY, kHostWidth, kHostHeight);
  ASSERT_TRUE(shot) << x_->last_failure();

  // White title lines above, the red web address from 88 pixels down; text edges blend into black,
  // so no pixel anywhere leans to green or blue more than the depth's rounding allows.
  const int t = tolerance_;
  size_t black = 0, white = 0, red = 0, off_hue = 0;
  for (int y = 0; y < shot->h; ++y)
    for (int x = 0; x < shot->w; ++x) {
      const Rgb c = shot->At(x, y);
      black += Difference(c, Rgb{0, 0, 0}) <= t;
      if (y < 88) white += Difference(c, Rgb{255, 255, 255}) <= t;
      if (y >= 88) red += Difference(c, Rgb{255, 0, 0}) <= t;
      off_hue += c.g > c.r + 2 * t || c.b > c.r + 2 * t;
    }
  const size_t total = static_cast<size_t>(kHostWidth) * kHostHeight;
  EXPECT_GT(black, total * 7 / 10) << "the panel is black";
  EXPECT_GT(white, 30u) << "white title text";
  EXPECT_GT(red, 20u) << "red address text";
  EXPECT_EQ(off_hue, 0u) << "pixels of a colour no label has";
  Keep(*shot, "preview");
  ASSERT_TRUE(host.DestroyWindow());
  EXPECT_EQ(p.WaitExit(15s), 0) << p.Describe();
}

INSTANTIATE_TEST_SUITE_P(Depths, ColourDepth, ::testing::Values(16, 24, 30),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bit"; });

}  // namespace
}  // namespace e2e
