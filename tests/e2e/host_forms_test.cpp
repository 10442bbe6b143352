// The preview panel ("/p") and the settings window ("/c"), run end to end against a host window of another client.
#include "tests/e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/camera_model.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

// Generous bounds: they only decide when a hang counts as a failure.
constexpr Millis kEndsAtOnce = 15s;
constexpr Millis kWindowAppears = 30s;

// The host window of the display-settings dialog, played by another client: green, so that any of
// it left uncovered shows.
constexpr int kHostX = 300, kHostY = 200, kHostWidth = 152, kHostHeight = 112;
constexpr uint32_t kHostGreen = 0x00ff00;

// The settings window's client area and the picture box's frame-inclusive width, in pixels.
constexpr int kSettingsWidth = 650, kSettingsHeight = 241, kSettingsBoxWidth = 649;

// Notes every window mapped straight onto the root while it watches (a connection of its own).
class MapWatch {
 public:
  MapWatch() {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~MapWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool Ready() const { return dpy_ != nullptr; }
  // The windows mapped on the root since the watch began.
  std::set<WindowId> Mapped() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(dpy_)) mapped_.insert(ev.xmap.window);
    }
    return mapped_;
  }

 private:
  Display* dpy_ = nullptr;
  std::set<WindowId> mapped_;
};

class HostForms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Connected());
    ASSERT_TRUE(NoCaptionWindow()) << "a window titled with the caption is left over from another test";
  }

  ::testing::AssertionResult NoCaptionWindow() {
    return x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 0; }, kEndsAtOnce,
                       "no window titled with the caption");
  }

  ::testing::AssertionResult StartHost(OtherClient& hostClient) {
    OtherClientOptions o;
    o.title = "preview host";
    o.x = kHostX;
    o.y = kHostY;
    o.width = kHostWidth;
    o.height = kHostHeight;
    o.background = kHostGreen;
    o.focus = false;
    return hostClient.Start(o);
  }

  // Starts "/p <host>" and waits until the preview surface sits in the host window; 0 on failure.
  WindowId StartPreview(Process& p, WindowId hostWindow) {
    if (!p.StartSaver({"/p", std::to_string(hostWindow)})) return 0;
    WindowId surface = 0;
    auto embedded = x.WaitUntil(
        [&] {
          auto kids = x.Children(hostWindow);
          if (!kids || kids->empty()) return false;
          surface = kids->front();
          return true;
        },
        kWindowAppears, "the preview surface inside the host window");
    if (!embedded) {
      ADD_FAILURE() << embedded.message() << "; " << p.Describe();
      return 0;
    }
    return surface;
  }

  // "/S" must end at once and show nothing while a window bears the caption.
  void ExpectFullScreenEndsAtOnce() {
    MapWatch watch;
    ASSERT_TRUE(watch.Ready());
    Process s;
    ASSERT_TRUE(s.StartSaver({"/S"}));
    EXPECT_EQ(s.WaitExit(kEndsAtOnce), 0) << s.Describe();
    EXPECT_TRUE(watch.Mapped().empty()) << "the full-screen start mapped a window";
  }

  XSession x;
};

// ---- The preview panel

TEST_F(HostForms, PreviewShowsTheBlackTitlePanelOverTheHostAndEndsWhenClosed) {
  OtherClient hostClient;
  ASSERT_TRUE(StartHost(hostClient));
  Process p;
  const WindowId surface = StartPreview(p, hostClient.window());
  ASSERT_NE(surface, 0u);

  EXPECT_EQ(x.WindowGeometry(surface), (Rect{kHostX, kHostY, kHostWidth, kHostHeight}));
  EXPECT_EQ(x.Viewable(surface), true);
  // The hidden form bears the caption and is never shown.
  const std::vector<WindowId> captioned = x.TopLevelsWithTitle(kCaption);
  ASSERT_EQ(captioned.size(), 1u);
  EXPECT_EQ(x.Viewable(captioned.front()), false);

  ASSERT_TRUE(x.WaitUntilStable(kHostX, kHostY, kHostWidth, kHostHeight, 300ms, kWindowAppears));
  auto shot = x.Screenshot(kHostX, kHostY, kHostWidth, kHostHeight);
  ASSERT_TRUE(shot);
  auto isBlack = [](Rgb c) { return Near(c, Rgb{0, 0, 0}, 8); };
  auto isWhite = [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; };
  auto isRed = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  auto isGreen = [](Rgb c) { return c.g > 200 && c.r < 60 && c.b < 60; };
  const size_t total = static_cast<size_t>(kHostWidth) * kHostHeight;
  EXPECT_GT(shot->CountIf(isBlack), total * 7 / 10) << "the panel is black";
  EXPECT_EQ(shot->CountIf(isGreen), 0u) << "the panel covers the whole host";
  // White title lines above, the red web address lower down (it starts 88 pixels down).
  size_t whiteAbove = 0, redBelow = 0, redAbove = 0;
  for (int y = 0; y < shot->h; ++y)
    for (int xx = 0; xx < shot->w; ++xx) {
      Rgb c = shot->At(xx, y);
      if (isWhite(c) && y < 88) ++whiteAbove;
      if (isRed(c)) ++(y >= 88 ? redBelow : redAbove);
    }
  EXPECT_GT(whiteAbove, 50u);
  EXPECT_GT(redBelow, 30u);
  EXPECT_EQ(redAbove, 0u);
  if (HasFailure()) shot->SavePpm("/tmp/pano-e2e-preview.ppm");

  // A full-screen start meanwhile ends at once: the hidden form bears the caption.
  ExpectFullScreenEndsAtOnce();
  EXPECT_TRUE(p.Running()) << p.Describe();

  ASSERT_TRUE(x.SendDeleteWindow(surface));
  EXPECT_EQ(p.WaitExit(kEndsAtOnce), 0) << p.Describe();
  EXPECT_EQ(x.Children(hostClient.window()), std::vector<WindowId>{}) << "the surface left the host";
  EXPECT_TRUE(NoCaptionWindow());
}

TEST_F(HostForms, PreviewEndsWhenTheHostWindowIsDestroyed) {
  OtherClient hostClient;
  ASSERT_TRUE(StartHost(hostClient));
  Process p;
  ASSERT_NE(StartPreview(p, hostClient.window()), 0u);
  ASSERT_TRUE(hostClient.DestroyWindow());
  EXPECT_EQ(p.WaitExit(kEndsAtOnce), 0) << p.Describe();
  EXPECT_TRUE(NoCaptionWindow());
}

// No window, no number, and the root window, which is no host either.
TEST_F(HostForms, PreviewForNoHostShowsNothingAndEnds) {
  const std::vector<std::vector<std::string>> cases = {
      {"/p", "12345"}, {"/p"}, {"/p:123"}, {"/p", std::to_string(x.Root())}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    MapWatch watch;
    ASSERT_TRUE(watch.Ready());
    Process p;
    ASSERT_TRUE(p.StartSaver(args));
    EXPECT_EQ(p.WaitExit(kEndsAtOnce), 0) << p.Describe();
    EXPECT_TRUE(watch.Mapped().empty()) << "a window was shown";
  }
}

// Any client may destroy the program's windows; each of these ends the program with status 0.
TEST_F(HostForms, WindowDestroyedByAnotherClientEndsTheProgram) {
  OtherClient hostClient;
  ASSERT_TRUE(StartHost(hostClient));
  const WindowId host = hostClient.window();
  const struct {
    const char* what;
    std::function<WindowId(Process&)> start;  // starts the program, returns the window to destroy
  } cases[] = {
      {"the settings window",
       [&](Process& p) {
         EXPECT_TRUE(p.StartSaver({"/c"}));
         return x.WaitForWindow(kCaption, kWindowAppears, /*mustBeViewable=*/true);
       }},
      {"the preview surface, by its host", [&](Process& p) { return StartPreview(p, host); }},
      {"the preview's hidden form",
       [&](Process& p) { return StartPreview(p, host) ? x.FindTopLevelByTitle(kCaption) : 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Process p;
    const WindowId w = c.start(p);
    ASSERT_NE(w, 0u) << x.last_failure() << "; " << p.Describe();
    XDestroyWindow(x.display(), w);
    XSync(x.display(), False);
    EXPECT_EQ(p.WaitExit(kEndsAtOnce), 0) << p.Describe();
    EXPECT_TRUE(NoCaptionWindow());
    EXPECT_EQ(x.Children(host), std::vector<WindowId>{}) << "the host stays, and empty";
  }
}

// ---- The settings window
// ---- The settings window

// The key chart as the settings window should show it: drawn from the top-left corner inside the
// box's frame. The frame is one or two pixels wide; the better of the two fits is reported.
::testing::AssertionResult ShowsKeyChart(const Image& shot, const RefPicture& chart) {
  std::string detail;
  for (int frame : {1, 2}) {
    int misses = 0, probes = 0;
    std::string first;
    const int innerW = kSettingsBoxWidth - 2 * frame, innerH = kSettingsHeight - 2 * frame;
    for (int y = 0; y < innerH; y += 7)
      for (int xx = 0; xx < innerW; xx += 11) {
        ++probes;
        Rgb want = chart.At(xx, y), got = shot.At(frame + xx, frame + y);
        if (!Near(want, got, 12)) {
          if (first.empty())
            first = "(" + std::to_string(xx) + "," + std::to_string(y) + ") " + ::testing::PrintToString(got) +
                    " vs " + ::testing::PrintToString(want);
          ++misses;
        }
      }
    if (misses == 0) return ::testing::AssertionSuccess();
    detail += " frame " + std::to_string(frame) + ": " + std::to_string(misses) + " of " + std::to_string(probes) +
              " probes differ, first " + first + ";";
  }
  return ::testing::AssertionFailure() << "the key chart is not shown inside the frame:" << detail;
}

// Flags, functions and decorations of a window's _MOTIF_WM_HINTS; empty when it has none.
std::vector<long> MotifHintsOf(Display* d, WindowId w) {
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 3) {
    const long* longs = reinterpret_cast<const long*>(data);
    out.assign(longs, longs + 3);
  }
  if (data) XFree(data);
  return out;
}

TEST_F(HostForms, SettingsWindowIsCentredFixedAndShowsTheKeyChartUntilClosed) {
  std::string error;
  auto chart = LoadAsset("key_chart.jpg", &error);
  ASSERT_TRUE(chart) << error;
  ASSERT_EQ(chart->width, 650);

  const std::vector<std::vector<std::string>> cases = {{"/c"}, {"/C", "123"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? "/C 123" : "/c");
    Process p;
    ASSERT_TRUE(p.StartSaver(args));
    const WindowId w = x.WaitForWindow(kCaption, kWindowAppears, /*mustBeViewable=*/true);
    ASSERT_NE(w, 0u) << x.last_failure() << "; " << p.Describe();
    EXPECT_TRUE(x.OwnedBy(w, p.pid()));

    auto geometry = x.WindowGeometry(w);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, kSettingsWidth);
    EXPECT_EQ(geometry->height, kSettingsHeight);
    // Centred as a whole: the window manager's frame, when one runs, or else the window itself.
    auto outer = x.WindowGeometry(x.FrameOf(w));
    ASSERT_TRUE(outer);
    EXPECT_NEAR(outer->x, (x.ScreenWidth() - outer->width) / 2, 1);
    EXPECT_NEAR(outer->y, (x.ScreenHeight() - outer->height) / 2, 1);

    // Fixed size for a window manager, and a taskbar entry.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x.display(), w, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, kSettingsWidth);
    EXPECT_EQ(hints.max_width, kSettingsWidth);
    EXPECT_EQ(hints.min_height, kSettingsHeight);
    EXPECT_EQ(hints.max_height, kSettingsHeight);
    auto states = x.WmStateAtoms(w);
    ASSERT_TRUE(states);
    EXPECT_EQ(std::count(states->begin(), states->end(), "_NET_WM_STATE_SKIP_TASKBAR"), 0);
    // Motif hints: functions move and close only (no minimize, maximize or resize); decorations
    // border, title and menu only (no such buttons, no resize handles).
    EXPECT_EQ(MotifHintsOf(x.display(), w), (std::vector<long>{1 | 2, 4 | 32, 2 | 8 | 16}));

    ASSERT_TRUE(x.WaitUntilStable(geometry->x, geometry->y, kSettingsWidth, kSettingsHeight, 300ms, kWindowAppears));
    auto shot = x.Screenshot(geometry->x, geometry->y, kSettingsWidth, kSettingsHeight);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(ShowsKeyChart(*shot, *chart));
    // The last column is the form's own white, outside the picture box.
    for (int y = 0; y < kSettingsHeight; y += 10) EXPECT_EQ(shot->At(kSettingsWidth - 1, y), (Rgb{255, 255, 255})) << y;
    if (HasFailure()) shot->SavePpm("/tmp/pano-e2e-settings.ppm");

    ASSERT_TRUE(x.SendDeleteWindow(w));
    EXPECT_EQ(p.WaitExit(kEndsAtOnce), 0) << p.Describe();
    EXPECT_TRUE(NoCaptionWindow());
  }
}

TEST_F(HostForms, SettingsWindowMakesNoSingleInstanceTestButStopsAFullScreenStart) {
  Process first, second;
  ASSERT_TRUE(first.StartSaver({"/c"}));
  ASSERT_TRUE(x.WaitForWindow(kCaption, kWindowAppears, /*mustBeViewable=*/true)) << first.Describe();
  ASSERT_TRUE(second.StartSaver({"/c"}));
  ASSERT_TRUE(x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 2; }, kWindowAppears,
                          "a second settings window"))
      << second.Describe();
  for (WindowId w : x.TopLevelsWithTitle(kCaption)) EXPECT_EQ(x.Viewable(w), true);

  ExpectFullScreenEndsAtOnce();

  for (WindowId w : x.TopLevelsWithTitle(kCaption)) ASSERT_TRUE(x.SendDeleteWindow(w));
  EXPECT_EQ(first.WaitExit(kEndsAtOnce), 0) << first.Describe();
  EXPECT_EQ(second.WaitExit(kEndsAtOnce), 0) << second.Describe();
  EXPECT_TRUE(NoCaptionWindow());
}

}  // namespace
}  // namespace e2e
