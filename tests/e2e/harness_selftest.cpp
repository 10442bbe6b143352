// Proves that the end-to-end harness helpers both succeed and fail, before any test leans on them.
#include "tests/e2e/harness.h"

#include <X11/keysym.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr WindowId kNoSuchWindow = 0x7ffffff0;  // far outside any client's id range

// The X cases check the connection first; the process cases need no display.
class HarnessSelfTest : public ::testing::Test {
 protected:
  XSession x;
};

// ---- Process

TEST_F(HarnessSelfTest, ProcessReportsExitCodeOrSignal) {
  struct Case {
    const char* script;
    int expected;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", -SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Process p;
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", c.script}));
    // WaitExit returns an optional status, so comparing it with an int checks both that the
    // process ended within 10 s and its value. ExitStatus must then report the same value once the
    // child has been reaped.
    EXPECT_EQ(p.WaitExit(10s), c.expected) << p.Describe();
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.ExitStatus(), c.expected);
  }
}

// A process ended by SIGKILL must report -SIGKILL both from Kill and from a later WaitExit, never
// a status of 0.
TEST_F(HarnessSelfTest, KilledProcessIsNotReportedAsExitZero) {
  Process p;
  ASSERT_TRUE(p.Start("/bin/sleep", {"10"}));
  // A 50 ms wait on a 10 s sleep must time out with nullopt while the child keeps running; a value
  // here means the wait returned early or sleep died.
  EXPECT_EQ(p.WaitExit(50ms), std::nullopt) << "sleep ended early: " << p.Describe();
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(p.Kill(), -SIGKILL);
  EXPECT_FALSE(p.Running());
  // After Kill, even a zero-length wait must return the recorded status rather than nullopt,
  // because the child has already ended.
  EXPECT_EQ(p.WaitExit(0ms), -SIGKILL);
  EXPECT_NE(p.ExitStatus(), 0);
}

TEST_F(HarnessSelfTest, ProcessCapturesOutputAndTakesEnvironmentChanges) {
  // The variable is set in this test process, so the child would inherit it. The nullopt entry
  // passed to Start must remove it, which the script shows as "err:unset" through the ${VAR-unset}
  // default.
  ASSERT_EQ(setenv("E2E_SELFTEST_DROPPED", "still here", 1), 0);
  Process p;
  ASSERT_TRUE(p.Start("/bin/sh",
                      {"-c", "echo \"out:$E2E_SELFTEST_ADDED\"; echo \"err:${E2E_SELFTEST_DROPPED-unset}\" >&2; "
                             "echo \"display:${DISPLAY+kept}\"; exit 7"},
                      {{"E2E_SELFTEST_ADDED", "one two"}, {"E2E_SELFTEST_DROPPED", std::nullopt}}));
  EXPECT_EQ(p.WaitExit(10s), 7);
  // Restores this process's environment so later tests do not inherit the variable.
  unsetenv("E2E_SELFTEST_DROPPED");
  // ${DISPLAY+kept} prints "kept" only when DISPLAY is set. The expectation therefore follows this
  // process's own DISPLAY, proving that variables not named in the changes pass through unchanged.
  const std::string expected_display = getenv("DISPLAY") ? "display:kept\n" : "display:\n";
  EXPECT_EQ(p.Stdout(), "out:one two\n" + expected_display);
  EXPECT_EQ(p.Stderr(), "err:unset\n");
  // Describe must include captured stderr, since other tests stream it into failure messages as
  // their only diagnostic.
  EXPECT_NE(p.Describe().find("err:unset"), std::string::npos);
}

TEST_F(HarnessSelfTest, ProcessStartFailsClearlyAndDestructorReaps) {
  Process missing;
  // Without a gate, a missing binary makes Start itself fail, and the message must name the path.
  auto started = missing.Start("/nonexistent/panorama-e2e");
  EXPECT_FALSE(started);
  EXPECT_NE(std::string(started.message()).find("/nonexistent/panorama-e2e"), std::string::npos) << started.message();

  pid_t pid = -1;
  {
    Process p;
    ASSERT_TRUE(p.Start("/bin/sleep", {"10"}));
    // The pid is kept past the Process's scope so that the destructor's effect can be checked
    // afterwards.
    pid = p.pid();
    // A second Start while the first child runs must be refused rather than replace the tracked
    // child.
    auto again = p.Start("/bin/true");
    EXPECT_FALSE(again) << "a second Start on a running process must be refused";
  }
  errno = 0;
  // Signal 0 only probes for the pid. Failure with ESRCH means no such process exists, not even an
  // unreaped zombie, so the destructor both ended and reaped the child.
  EXPECT_EQ(kill(pid, 0), -1) << "the destructor left pid " << pid << " alive or unreaped";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(HarnessSelfTest, ProcessesBehindAGateRunOnlyOnceItOpens) {
  StartGate gate;
  ASSERT_TRUE(gate.Ready());
  Process first, second, missing;
  ASSERT_TRUE(first.Start("/bin/sh", {"-c", "echo ran"}, {}, &gate));
  ASSERT_TRUE(second.Start("/bin/sh", {"-c", "echo ran"}, {}, &gate));
  // Behind a gate, Start succeeds even for a missing binary. The failed exec only surfaces after
  // the gate opens, as exit status 127.
  ASSERT_TRUE(missing.Start("/nonexistent/panorama-e2e", {}, {}, &gate)) << "a failed exec shows later";
  // 200 ms gives any process that ignored the gate time to run and print; all three must still be
  // running with empty output.
  std::this_thread::sleep_for(200ms);
  for (Process* p : {&first, &second, &missing}) {
    EXPECT_TRUE(p->Running()) << "went past the closed gate: " << p->Describe();
    EXPECT_EQ(p->Stdout(), "");
  }
  // One Open releases every process waiting on the gate, not just the first.
  gate.Open();
  for (Process* p : {&first, &second}) {
    EXPECT_EQ(p->WaitExit(10s), 0) << p->Describe();
    EXPECT_EQ(p->Stdout(), "ran\n");
  }
  EXPECT_EQ(missing.WaitExit(10s), 127) << missing.Describe();
}

TEST_F(HarnessSelfTest, SaverPathIsAnExecutable) {
  // SaverPath must name a file this user may execute, since the saver tests start it through the
  // harness.
  EXPECT_EQ(access(SaverPath(), X_OK), 0) << SaverPath();
}

// ---- X server


TEST_F(HarnessSelfTest, FindsOtherClientByEitherTitlePropertyMappedOrHidden) {
  // Asserting the connection first makes a missing display fail with one clear message instead of
  // a chain of failures.
  ASSERT_TRUE(x.Connected());
  // Each case stores the title in a different set of properties, and every lookup below must find
  // it. The non-ASCII title checks that it survives the _NET_WM_NAME-only path.
  struct Case {
    TitleProperty property;
    std::string title;
  } cases[] = {{TitleProperty::Both, "e2e hidden both"},
               {TitleProperty::NetWmNameOnly, "e2e hidden Görünmez"},
               {TitleProperty::WmNameOnly, "e2e hidden wm-name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    OtherClient hidden;
    OtherClientOptions o;
    o.title = c.title;
    o.title_property = c.property;
    o.map = false;
    ASSERT_TRUE(hidden.Start(o));
    EXPECT_EQ(x.FindTopLevelByTitle(c.title), hidden.window());
    EXPECT_EQ(x.TopLevelWindowsWithTitle(c.title), 1);
    EXPECT_EQ(x.Title(hidden.window()), c.title);
    EXPECT_EQ(x.Viewable(hidden.window()), false);
    // An unmapped window is found when viewability is not required. When it is required, the wait
    // times out with 0 and last_failure gives the reason.
    EXPECT_EQ(x.WaitForWindow(c.title, 200ms, /*mustBeViewable=*/false), hidden.window());
    EXPECT_EQ(x.WaitForWindow(c.title, 200ms, /*mustBeViewable=*/true), 0u);
    EXPECT_NE(x.last_failure().find("did not become viewable"), std::string::npos) << x.last_failure();

    // Mapping the same window afterwards must satisfy the viewable wait, which shows that the wait
    // keeps polling rather than checking once.
    ASSERT_TRUE(hidden.Map());
    EXPECT_EQ(x.WaitForWindow(c.title, 5s, /*mustBeViewable=*/true), hidden.window());
  }
  EXPECT_EQ(x.FindTopLevelByTitle("e2e no window bears this title"), 0u);
  // Each OtherClient is destroyed at the end of its loop pass; this checks that its window went
  // with it.
  EXPECT_EQ(x.TopLevelWindowsWithTitle("e2e hidden both"), 0) << "a stopped client's window outlived it";
}

TEST_F(HarnessSelfTest, WaitForWindowFailsForMissingTitleAndSeesLateWindow) {
  ASSERT_TRUE(x.Connected());
  EXPECT_EQ(x.WaitForWindow("e2e never appears", 200ms, false), 0u);
  EXPECT_NE(x.last_failure().find("appeared"), std::string::npos) << x.last_failure();

  OtherClient late;
  OtherClientOptions o;
  o.title = "e2e late window";
  // The client starts on another thread after 300 ms, so the wait begins before the window exists
  // and must pick it up while polling.
  std::thread starter([&] {
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(late.Start(o));
  });
  const WindowId w = x.WaitForWindow(o.title, 20s, true);
  // Joining before the checks makes sure late.window() is set and the thread's EXPECT has
  // finished.
  starter.join();
  EXPECT_NE(w, 0u) << x.last_failure();
  EXPECT_EQ(w, late.window());
}

TEST_F(HarnessSelfTest, OtherClientTakesFocusAndReceivesXTestInput) {
  ASSERT_TRUE(x.Connected());
  OtherClient c;
  OtherClientOptions o;
  o.title = "e2e input target";
  // The window spans x 300..699 and y 200..499, so the pointer target 500,350 lies inside it.
  o.x = 300, o.y = 200, o.width = 400, o.height = 300;
  ASSERT_TRUE(c.Start(o));
  EXPECT_EQ(x.FocusedWindow(), c.window());
  // Dropping what the client logged while starting means each later wait only matches input sent
  // here.
  c.ClearReports();

  ASSERT_TRUE(x.MovePointer(500, 350));
  EXPECT_TRUE(c.WaitForReport("motion 500 350", 5s));
  EXPECT_EQ(x.PointerPosition(), std::make_pair(500, 350));
  ASSERT_TRUE(x.PressKey(XK_F10));
  EXPECT_TRUE(c.WaitForReport("key F10", 5s));
  ASSERT_TRUE(x.PressKey(XK_Escape));
  EXPECT_TRUE(c.WaitForReport("key Escape", 5s));
  ASSERT_TRUE(x.Wheel(WheelDirection::Up));
  // Wheel up and down arrive as presses of buttons 4 and 5, the core X convention for scroll
  // wheels.
  EXPECT_TRUE(c.WaitForReport("button 4", 5s));
  ASSERT_TRUE(x.Wheel(WheelDirection::Down));
  EXPECT_TRUE(c.WaitForReport("button 5", 5s));
  // A 100 ms wait for a key never sent must fail, showing that reports are not matched loosely.
  EXPECT_FALSE(c.WaitForReport("key F1", 100ms)) << "a key never pressed was reported";

  // Moving focus to the root must make the client report focusout; c.Focus then takes it back.
  ASSERT_TRUE(x.SetFocus(x.Root()));
  EXPECT_EQ(x.FocusedWindow(), x.Root());
  EXPECT_TRUE(c.WaitForReport("focusout", 5s));
  ASSERT_TRUE(c.Focus());
  EXPECT_EQ(x.FocusedWindow(), c.window());

  EXPECT_FALSE(x.SetFocus(kNoSuchWindow));
  EXPECT_FALSE(x.PressKey(0)) << "NoSymbol has no keycode";
  EXPECT_FALSE(x.PressKey(0x100fffe)) << "a noncharacter has no keycode";
}

TEST_F(HarnessSelfTest, ScreenshotGeometryAndStackingFollowTheWindows) {
  ASSERT_TRUE(x.Connected());
  OtherClient red, green;
  OtherClientOptions o;
  o.title = "e2e red";
  o.x = 100, o.y = 120, o.width = 200, o.height = 150;
  o.background = 0xff0000;
  ASSERT_TRUE(red.Start(o));
  // The geometry must come back exactly as requested: 100,120 with size 200x150.
  EXPECT_EQ(x.WindowGeometry(red.window()), (Rect{100, 120, 200, 150}));
  EXPECT_TRUE(x.StackingTopIs(red.window()));
  ASSERT_TRUE(x.WaitUntilStable(100, 120, 200, 150, 50ms, 5s));

  // The 20x20 region at 150,150 lies wholly inside red (x 100..299, y 120..269), so all 20*20 =
  // 400 pixels must be red.
  auto shot = x.Screenshot(150, 150, 20, 20);
  ASSERT_TRUE(shot) << x.last_failure();
  EXPECT_EQ(shot->At(0, 0), RgbOf(0xff0000));
  EXPECT_EQ(shot->CountIf([](Rgb c) { return c == RgbOf(0xff0000); }), 400u);

  // Half of this region lies outside the red window, on the root window's background.
  auto edge = x.Screenshot(290, 150, 20, 1);
  // The region covers x 290..309. Column 5 is x 295, inside red; column 15 is x 305, past red's
  // right edge at 299.
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->At(5, 0), RgbOf(0xff0000));
  EXPECT_NE(edge->At(15, 0), RgbOf(0xff0000));

  o.title = "e2e green";
  // Green keeps red's y and size but starts at x 160, covering x 160..359. It overlaps red's right
  // part and, started later, must be on top.
  o.x = 160, o.background = 0x00ff00;
  ASSERT_TRUE(green.Start(o));
  EXPECT_TRUE(x.StackingTopIs(green.window()));
  auto beaten = x.StackingTopIs(red.window());
  EXPECT_FALSE(beaten);
  // The failed StackingTopIs must name the window that actually is on top, here by its title.
  EXPECT_NE(std::string(beaten.message()).find("e2e green"), std::string::npos) << beaten.message();
  EXPECT_TRUE(x.WaitUntil([&] {
    auto s = x.Screenshot(150, 150, 20, 20);
    // In the capture at x 150..169, column 15 is x 165, inside green, and column 5 is x 155, left
    // of green and still red. WaitUntil polls until the server has drawn this.
    return s && s->At(15, 5) == RgbOf(0x00ff00) && s->At(5, 5) == RgbOf(0xff0000);
  }, 5s, "green over the right part of the region"));

  const std::string ppm = testing::TempDir() + "/e2e-selftest.ppm";
  // shot was captured before green started, so saving it tests the file format, not the colours.
  ASSERT_TRUE(shot->SavePpm(ppm));
  struct stat st {};
  ASSERT_EQ(stat(ppm.c_str(), &st), 0);
  // A binary PPM is its text header followed by three bytes per pixel: 13 + 20*20*3 = 1213 bytes.
  EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("P6\n20 20\n255\n").size() + 20 * 20 * 3));
  unlink(ppm.c_str());

  auto kids = x.Children(red.window());
  ASSERT_TRUE(kids);
  EXPECT_TRUE(kids->empty());
  auto top = x.Children(x.Root());
  ASSERT_TRUE(top);
  // Green started last, so it must be the last of the root's children.
  EXPECT_EQ(top->back(), green.window()) << "XQueryTree order is bottom to top";

  // A region crossing the right screen edge is refused rather than clipped, and last_failure says
  // why.
  EXPECT_FALSE(x.Screenshot(x.ScreenWidth() - 10, 0, 20, 20));
  EXPECT_NE(x.last_failure().find("not within"), std::string::npos) << x.last_failure();
  EXPECT_FALSE(x.WindowGeometry(kNoSuchWindow));
  EXPECT_FALSE(x.Children(kNoSuchWindow));
  EXPECT_FALSE(x.Viewable(kNoSuchWindow));
  // A condition that never holds must make WaitUntil fail once its 30 ms run out.
  EXPECT_FALSE(x.WaitUntil([] { return false; }, 30ms, "nothing"));
}

TEST_F(HarnessSelfTest, SameTitleIsCountedOncePerWindow) {
  ASSERT_TRUE(x.Connected());
  OtherClient a, b;
  OtherClientOptions o;
  o.title = "e2e twin";
  o.map = false;
  ASSERT_TRUE(a.Start(o));
  EXPECT_EQ(x.TopLevelWindowsWithTitle(o.title), 1);
  o.map = true;
  ASSERT_TRUE(b.Start(o));
  EXPECT_EQ(x.TopLevelWindowsWithTitle(o.title), 2);
  // With two windows of the same title, the viewable wait must skip the unmapped a and return b.
  EXPECT_EQ(x.WaitForWindow(o.title, 1s, true), b.window()) << "only the mapped twin is viewable";
  ASSERT_TRUE(b.DestroyWindow());
  // Destroying b's window brings the count back to 1, so windows are counted while they live, not
  // by titles once seen.
  EXPECT_EQ(x.TopLevelWindowsWithTitle(o.title), 1);
}

TEST_F(HarnessSelfTest, WindowPropertiesAreReadWhenSetAndMissedWhenNot) {
  ASSERT_TRUE(x.Connected());
  OtherClient marked, plain;
  OtherClientOptions o;
  o.title = "e2e marked";
  o.override_redirect = true;
  o.wm_state = {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"};
  o.motif_no_decorations = true;
  ASSERT_TRUE(marked.Start(o));
  EXPECT_EQ(x.IsOverrideRedirect(marked.window()), true);
  // Both atoms must come back, in the order they were set.
  EXPECT_EQ(x.WmStateAtoms(marked.window()), (std::vector<std::string>{"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"}));
  EXPECT_TRUE(x.MotifHasNoDecorations(marked.window()));

  OtherClientOptions p;
  p.title = "e2e plain";
  ASSERT_TRUE(plain.Start(p));
  EXPECT_EQ(x.IsOverrideRedirect(plain.window()), false);
  // A window with no state atoms yields an empty list as a success; only an unknown window yields
  // a failure.
  EXPECT_EQ(x.WmStateAtoms(plain.window()), std::vector<std::string>{});
  auto motif = x.MotifHasNoDecorations(plain.window());
  EXPECT_FALSE(motif);
  EXPECT_NE(std::string(motif.message()).find("no _MOTIF_WM_HINTS"), std::string::npos) << motif.message();

  EXPECT_FALSE(x.IsOverrideRedirect(kNoSuchWindow));
  EXPECT_FALSE(x.WmStateAtoms(kNoSuchWindow));
  EXPECT_FALSE(x.MotifHasNoDecorations(kNoSuchWindow));

  // The other client names no owner of its window.
  auto owner = x.OwnedBy(plain.window(), plain.pid());
  // Without _NET_WM_PID the ownership check fails rather than accepting any pid, and its message
  // says why.
  EXPECT_FALSE(owner);
  EXPECT_NE(std::string(owner.message()).find("no _NET_WM_PID"), std::string::npos) << owner.message();
  EXPECT_FALSE(x.OwnedBy(kNoSuchWindow, plain.pid()));
}

TEST_F(HarnessSelfTest, CursorInvisibilityFollowsThePointer) {
  ASSERT_TRUE(x.Connected());
  OtherClient blank, normal;
  OtherClientOptions o;
  o.title = "e2e blank cursor";
  // Blank covers x 50..249 and normal, moved to x 400, covers x 400..599, both over y 600..799. So
  // 150,700 lies in blank and 500,700 in normal.
  o.x = 50, o.y = 600, o.width = 200, o.height = 200;
  o.invisible_cursor = true;
  ASSERT_TRUE(blank.Start(o));
  o.title = "e2e normal cursor";
  o.x = 400;
  o.invisible_cursor = false;
  ASSERT_TRUE(normal.Start(o));

  ASSERT_TRUE(x.MovePointer(150, 700));
  EXPECT_TRUE(x.CursorIsInvisible());
  ASSERT_TRUE(x.MovePointer(500, 700));
  auto visible = x.CursorIsInvisible();
  EXPECT_FALSE(visible);
  EXPECT_NE(std::string(visible.message()).find("visible pixels"), std::string::npos) << visible.message();
}

// ---- Screen contents

TEST(ImageSelfTest, APictureIsTellingFromABackground) {
  // Pixels are pushed row by row, so pixel (x, y) sits at rgb index y*64+x.
  auto image = [](const std::function<uint32_t(int, int)>& colour) {
    Image im;
    im.w = 64;
    im.h = 32;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) im.rgb.push_back(colour(x, y));
    return im;
  };
  // Each step moves every channel. For example, (1,0) is 0x204060+0x030201 = 0x234261, and (0,1)
  // is 0x204060+0x010300 = 0x214360.
  const auto gradient = [](int x, int y) { return static_cast<uint32_t>(0x204060 + x * 0x030201 + y * 0x010300); };
  const struct {
    const char* what;
    std::function<uint32_t(int, int)> colour;
    bool picture;
  } cases[] = {
      {"white", [](int, int) { return 0xffffffu; }, false},
      {"nearly black", [](int x, int) { return static_cast<uint32_t>(x % 8); }, false},
      {"a gradient", gradient, true},
      {"a gradient on the left third, white beyond",
       [&](int x, int y) { return x < 21 ? gradient(x, y) : 0xffffffu; }, false},
      {"a gradient with a white band through the middle",
       [&](int x, int y) { return y >= 12 && y < 20 ? 0xffffffu : gradient(x, y); }, true},
  };
  // A gradient over only 21 of 64 columns must not count as a picture. A gradient broken only by
  // an 8-row white band (rows 12..19 of 32) must still count.
  for (const auto& c : cases) EXPECT_EQ(image(c.colour).ShowsAPicture(), c.picture) << c.what;
  EXPECT_FALSE(Image{}.ShowsAPicture()) << "an empty image";
}

// ---- Watching a phase

TEST(WatchPhaseSelfTest, MissedTriesAreRunAgainUntilOneWatches) {
  std::vector<int> numbers;
  // Tries are numbered from 1. A try that calls Missed leads to another, up to three.
  auto result = WatchPhase(3, [&](PhaseTry& t) {
    numbers.push_back(t.number());
    if (t.number() < 3) t.Missed("start-up came late");
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));

  numbers.clear();
  // A try that never calls Missed counts as watched, and no further try runs.
  EXPECT_TRUE(WatchPhase(3, [&](PhaseTry& t) { numbers.push_back(t.number()); }));
  EXPECT_EQ(numbers, std::vector<int>{1}) << "a try that watched is not repeated";
}

TEST(WatchPhaseSelfTest, FailsWhenEveryTryMissedNamingEachReason) {
  int calls = 0;
  auto result = WatchPhase(3, [&](PhaseTry& t) {
    ++calls;
    t.Missed("late by " + std::to_string(t.number()));
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 3);
  const std::string message = result.message();
  // The final failure must carry the reason from every try, so a phase that misses each time can
  // be diagnosed from the message alone.
  for (const char* why : {"late by 1", "late by 2", "late by 3"})
    EXPECT_NE(message.find(why), std::string::npos) << message;
}

// The tries that record a failure run in a child of this program, so that their failures end the
// child's test and not this one.
constexpr const char* kProbeVariable = "E2E_WATCH_PHASE_PROBE";

::testing::AssertionResult RunProbe(const std::string& name, Process& child) {
  char self[4096] = {};
  // readlink adds no terminator, so the buffer is zero-filled and one byte short of it is passed,
  // leaving a final NUL.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ::testing::AssertionFailure() << "cannot find this test program";
  // The child reruns this same program, filtered to one probe test. Setting the variable makes the
  // probes register in that child alone.
  if (auto started = child.Start(self, {"--gtest_filter=WatchPhaseProbe." + name}, {{kProbeVariable, "1"}}); !started)
    return started;
  if (!child.WaitExit(60s)) return ::testing::AssertionFailure() << "the probe did not end: " << child.Describe();
  return ::testing::AssertionSuccess();
}

TEST(WatchPhaseSelfTest, AFailureInATryEndsTheTriesAtOnce) {
  for (const char* probe : {"NonFatalFailure", "FatalFailure"}) {
    SCOPED_TRACE(probe);
    Process child;
    ASSERT_TRUE(RunProbe(probe, child));
    // gtest ends with status 1 when a test failed, which shows the probe's failure was recorded in
    // the child.
    EXPECT_EQ(child.ExitStatus(), 1) << "the probe's test failed: " << child.Describe();
    const std::string out = child.Stdout();
    // "calls 1 watched 0" shows the tries stopped after the first one and the phase was not
    // counted as watched.
    EXPECT_NE(out.find("calls 1 watched 0"), std::string::npos) << child.Describe();
    EXPECT_NE(out.find("the wrong behaviour"), std::string::npos) << child.Describe();
    EXPECT_NE(out.find("try 1 of 3"), std::string::npos) << "the failure names its try: " << child.Describe();
    EXPECT_EQ(out.find("try 2 of 3"), std::string::npos) << child.Describe();
  }
}

// Registered only in the probe's child.
void ProbeTries(bool fatal) {
  int calls = 0;
  auto result = WatchPhase(3, [&](PhaseTry& t) {
    ++calls;
    if (fatal) {
      // ASSERT_TRUE returns from the lambda at once, so the fatal case never reaches Missed below.
      // The non-fatal case does reach it, yet both must stop after one try.
      ASSERT_TRUE(false) << "the wrong behaviour";
    } else {
      EXPECT_TRUE(false) << "the wrong behaviour";
    }
    t.Missed("late as well");
  });
  // The counts are flushed to stdout so the parent can read them through Stdout, even though this
  // test then fails.
  std::printf("calls %d watched %d\n", calls, static_cast<int>(static_cast<bool>(result)));
  std::fflush(stdout);
  EXPECT_FALSE(result);
}

class WatchPhaseProbe : public ::testing::Test {};

// The initialiser runs before main. Without the variable nothing registers, so an ordinary run of
// this program has no probe tests.
const bool kProbesRegistered = [] {
  if (!getenv(kProbeVariable)) return false;
  for (bool fatal : {false, true}) {
    ::testing::RegisterTest("WatchPhaseProbe", fatal ? "FatalFailure" : "NonFatalFailure", nullptr, nullptr, __FILE__,
                            __LINE__, [fatal]() -> WatchPhaseProbe* {
                              // The factory must return a fixture object; Body carries the fatal
                              // flag into TestBody.
                              struct Body : WatchPhaseProbe {
                                explicit Body(bool f) : fatal(f) {}
                                void TestBody() override { ProbeTries(fatal); }
                                bool fatal;
                              };
                              return new Body(fatal);
                            });
  }
  return true;
}();

}  // namespace
}  // namespace e2e
