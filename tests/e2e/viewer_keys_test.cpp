// The viewer's keys as a user presses them: the help picture, the ways out and the lighting keys' colours.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/camera_model.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Rect kHelp{635, 395, 650, 290};  // centred on a 1920 x 1080 screen
constexpr Rect kNotice{655, 500, 610, 80};
constexpr int kFrame = 2;
constexpr int kTolerance = 4;

bool Inside(const Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

// Pixels of `a` and `b` that differ by more than the tolerance, inside `within` and outside `avoid`.
size_t Differing(const Image& a, const Image& b, const Rect& within, const Rect& avoid, int tolerance) {
  size_t n = 0;
  for (int y = within.y; y < within.y + within.height; ++y)
    for (int x = within.x; x < within.x + within.width; ++x)
      if (!Inside(avoid, x, y) && !Near(a.At(x, y), b.At(x, y), tolerance)) ++n;
  return n;
}

struct Means {
  double r = 0, g = 0, b = 0;
};
std::ostream& operator<<(std::ostream& os, const Means& m) {
  return os << "mean (" << m.r << ", " << m.g << ", " << m.b << ")";
}

// Mean colour over the screen, the notice's place left out: the notice does not take the lighting.
Means MeanColour(const Image& img) {
  Means m;
  size_t n = 0;
  for (int y = 0; y < img.h; y += 3)
    for (int x = 0; x < img.w; x += 3) {
      if (Inside(kNotice, x, y)) continue;
      const Rgb c = img.At(x, y);
      m.r += c.r, m.g += c.g, m.b += c.b;
      ++n;
    }
  m.r /= n, m.g /= n, m.b /= n;
  return m;
}

class ViewerKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnTestScreen(x_));
    ASSERT_FALSE(drive_.path.empty());
  }

  // Every window of the viewer: the form and what lies inside it.
  std::vector<WindowId> WindowTree() {
    std::vector<WindowId> all{form_};
    for (size_t i = 0; i < all.size(); ++i)
      for (WindowId c : x_.Children(all[i]).value_or(std::vector<WindowId>{})) all.push_back(c);
    return all;
  }

  // Viewable windows of the viewer placed exactly at `r` on the screen.
  int ViewableWindowsAt(const Rect& r) {
    int n = 0;
    for (WindowId w : WindowTree())
      if (w != form_ && x_.WindowGeometry(w) == r && x_.Viewable(w).value_or(false)) ++n;
    return n;
  }

  // Starts the viewer and returns once it holds the focus and shows its first frame.
  ::testing::AssertionResult StartViewer() {
    if (!saver_.StartSaver({}, drive_.Env())) return ::testing::AssertionFailure() << saver_.Describe();
    form_ = x_.WaitForWindow(kCaption, 20s, true);
    if (form_ == 0) return ::testing::AssertionFailure() << x_.last_failure() << "\n" << saver_.Describe();
    auto focused = [&] {
      const auto tree = WindowTree();
      return std::find(tree.begin(), tree.end(), x_.FocusedWindow()) != tree.end();
    };
    if (!x_.WaitUntil(focused, 10s, "the focus inside the viewer")) return ::testing::AssertionFailure() << "no focus";
    return x_.WaitUntil(
        [&] {
          auto s = x_.ScreenshotAll();
          return s && !s->MostlyBlack();
        },
        20s, "a painted screen");
  }

  // A key with no command: the tour starts again, so the view stands still for the next seconds.
  ::testing::AssertionResult HoldTheView() {
    if (auto r = x_.PressKey(XK_a); !r) return r;
    return x_.WaitUntilStable(0, 0, 1920, 1080, 200ms, 5s);
  }

  // Presses a key that changes the picture and returns the screen once it has settled.
  std::optional<Image> AfterKey(KeySymbol key, const Image& before) {
    if (!x_.PressKey(key)) return std::nullopt;
    if (!x_.WaitUntil(
            [&] {
              auto s = x_.ScreenshotAll();
              return s && s->rgb != before.rgb;
            },
            5s, "the picture to change"))
      return std::nullopt;
    if (!x_.WaitUntilStable(0, 0, 1920, 1080, 200ms, 5s)) return std::nullopt;
    return x_.ScreenshotAll();
  }

  // Share of the help picture's inner area that shows the key chart.
  double ChartShare(const Image& shot) const {
    size_t close = 0, total = 0;
    for (int y = 0; y < kHelp.height - 2 * kFrame; ++y)
      for (int x = 0; x < kHelp.width - 2 * kFrame; ++x) {
        close += Near(shot.At(kHelp.x + kFrame + x, kHelp.y + kFrame + y), chart_.At(x, y), kTolerance);
        ++total;
      }
    return static_cast<double>(close) / total;
  }

  ::testing::AssertionResult WaitForHelp() {
    std::string error;
    auto chart = LoadAsset("key_chart.jpg", &error);
    if (!chart) return ::testing::AssertionFailure() << error;
    chart_ = std::move(*chart);
    if (chart_.width != 650 || chart_.height != 286)
      return ::testing::AssertionFailure() << "key chart is " << chart_.width << "x" << chart_.height;
    return x_.WaitUntil(
        [&] {
          auto s = x_.ScreenshotAll();
          return s && ChartShare(*s) >= 0.99;
        },
        5s, "the key chart in the middle of the screen");
  }

  XSession x_;
  DriveFolder drive_;
  Process saver_;
  WindowId form_ = 0;
  RefPicture chart_;
};

TEST_F(ViewerKeys, F1ShowsTheKeyChartInTheMiddleAndF9UncoversThePanorama) {
  ASSERT_TRUE(StartViewer());
  // The notice lies where the help picture goes: wait until it has gone by itself.
  ASSERT_TRUE(x_.WaitUntil([&] { return ViewableWindowsAt(kNotice) == 0; }, 15s, "the notice to go"));
  ASSERT_TRUE(HoldTheView());
  auto before = x_.ScreenshotAll();
  ASSERT_TRUE(before);

  ASSERT_TRUE(x_.PressKey(XK_F1));
  ASSERT_TRUE(WaitForHelp());
  EXPECT_EQ(ViewableWindowsAt(kHelp), 1) << "a 650 x 290 box centred on the screen";
  auto shown = x_.ScreenshotAll();
  ASSERT_TRUE(shown);
  EXPECT_EQ(Differing(*before, *shown, Rect{0, 0, 1920, 1080}, kHelp, 0), 0u)
      << "F1 changes nothing outside the help picture";

  ASSERT_TRUE(x_.PressKey(XK_F9));
  EXPECT_TRUE(x_.WaitUntil(
      [&] {
        auto s = x_.ScreenshotAll();
        return s && Differing(*before, *s, kHelp, Rect{}, 0) == 0;
      },
      5s, "the panorama to come back where the help picture was"))
      << "help picture still showing on " << ChartShare(*x_.ScreenshotAll()) * 100 << "% of its area";
  EXPECT_EQ(ViewableWindowsAt(kHelp), 0);
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  saver_.Kill();
}

TEST_F(ViewerKeys, EscapeTwiceFromTheStartShowsHelpThenEndsTheViewer) {
  ASSERT_TRUE(StartViewer());
  ASSERT_TRUE(x_.PressKey(XK_Escape));
  ASSERT_TRUE(WaitForHelp());
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  ASSERT_TRUE(x_.PressKey(XK_Escape));
  EXPECT_EQ(saver_.WaitExit(10s), 0) << saver_.Describe();
  EXPECT_EQ(x_.FindTopLevelByTitle(kCaption), 0u);
}

TEST_F(ViewerKeys, F10EndsTheViewer) {
  ASSERT_TRUE(StartViewer());
  ASSERT_TRUE(x_.PressKey(XK_F10));
  EXPECT_EQ(saver_.WaitExit(10s), 0) << saver_.Describe();
  EXPECT_EQ(x_.FindTopLevelByTitle(kCaption), 0u);
}

TEST_F(ViewerKeys, LightKeysTintThePictureAndF3BringsItBack) {
  ASSERT_TRUE(StartViewer());
  ASSERT_TRUE(HoldTheView());
  auto original = x_.ScreenshotAll();
  ASSERT_TRUE(original);
  const Means o = MeanColour(*original);
  ASSERT_GT(std::min({o.r, o.g, o.b}), 40) << o << ": too dark a view to see tints";

  // Each key lights every vertex alike, so a channel either keeps the panorama's own value
  // (the light saturates it) or falls to the ambient floor.
  struct Step {
    const char* what;
    KeySymbol key;
    // Expected share of each channel's original mean.
    double r, g, b;
  } steps[] = {
      {"F4 green", XK_F4, 0.04, 1, 0.04},
      {"F5 red", XK_F5, 1, 0.04, 0.04},
      {"F6 blue", XK_F6, 0.04, 0.04, 1},
      {"F7 red and green", XK_F7, 1, 1, 0.04},
      {"F8 low light", XK_F8, 0.2, 0.2, 0.2},
      {"F3 after F8", XK_F3, 1, 1, 1},
      // Colour tracking from F8 on: a white material, so the ambient floor is 0.2, not 0.04.
      {"F4 after F8", XK_F4, 0.2, 1, 0.2},
  };
  Image previous = *original;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    auto shot = AfterKey(s.key, previous);
    ASSERT_TRUE(shot) << x_.last_failure();
    const Means m = MeanColour(*shot);
    EXPECT_NEAR(m.r / o.r, s.r, 0.03) << m << " against " << o;
    EXPECT_NEAR(m.g / o.g, s.g, 0.03) << m << " against " << o;
    EXPECT_NEAR(m.b / o.b, s.b, 0.03) << m << " against " << o;
    if (s.key == XK_F3) {
      EXPECT_EQ(Differing(*original, *shot, Rect{0, 0, 1920, 1080}, kNotice, 0), 0u)
          << "F3 brings back the panorama's own colours";
    }
    previous = *shot;
  }
  EXPECT_TRUE(saver_.Running()) << saver_.Describe();
  saver_.Kill();
}

}  // namespace
}  // namespace e2e
