// The saver's command-line switches, run end to end: which start full screen, which end at once, which fail.
#include "tests/e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr const char* kAppTitle = "Orvanta Panorama";

// Generous bounds: they only decide when a hang counts as a failure.
constexpr Millis kEndsAtOnce = 15s;
constexpr Millis kWindowAppears = 30s;
constexpr Millis kStep = 20ms;

// A fresh folder for drive C, so no run sees files an earlier one left behind.
class DriveC {
 public:
  DriveC() {
    char tmpl[] = "/tmp/pano-e2e-host-XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~DriveC() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  DriveC(const DriveC&) = delete;
  DriveC& operator=(const DriveC&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

::testing::AssertionResult StartSaverIn(Process& p, const DriveC& drive, const std::vector<std::string>& args,
                                        EnvChanges env = {}) {
  if (drive.path().empty()) return ::testing::AssertionFailure() << "no temporary folder for drive C";
  env.push_back({"PANORAMA_SAVER_DRIVE_C", drive.path()});
  return p.StartSaver(args, env);
}

std::string Quoted(const std::vector<std::string>& args) {
  std::string s = "argv:";
  for (const auto& a : args) s += " \"" + a + "\"";
  return args.empty() ? "argv: (none)" : s;
}

// Records every top-level window that any client creates or maps while it watches, through a
// connection of its own: polling the window tree would miss one that is mapped for a moment, the
// server's notifications do not. Titles are read as each window is reported and on every change, so
// only a window that is gone before the next Drain keeps its title unknown. Needs a live XSession,
// whose error handler keeps a window that vanished before we asked about it from ending the program.
class WindowWatch {
 public:
  struct Seen {
    bool created_here = false;  // created while watching (else it existed before and was mapped later)
    bool mapped = false;
    std::vector<std::string> titles;
  };

  explicit WindowWatch(XSession& x) : x_(x) {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    root_ = DefaultRootWindow(dpy_);
    net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~WindowWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  ::testing::AssertionResult Ready() const {
    if (dpy_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window watch could not open $DISPLAY";
  }

  // Takes in everything the server has reported so far.
  void Drain() {
    if (!dpy_) return;
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      switch (ev.type) {
        case CreateNotify:
          if (ev.xcreatewindow.parent != root_) break;
          seen_[ev.xcreatewindow.window].created_here = true;
          // Select before reading, so a title set in between still arrives as an event.
          XSelectInput(dpy_, ev.xcreatewindow.window, PropertyChangeMask);
          XSync(dpy_, False);
          NoteTitle(ev.xcreatewindow.window);
          break;
        case MapNotify:
          if (ev.xmap.event != root_) break;
          seen_[ev.xmap.window].mapped = true;
          NoteTitle(ev.xmap.window);
          break;
        case PropertyNotify:
          if (ev.xproperty.atom == XA_WM_NAME || ev.xproperty.atom == net_wm_name_) NoteTitle(ev.xproperty.window);
          break;
        default:
          break;
      }
    }
  }

  const std::map<WindowId, Seen>& seen() const { return seen_; }

  ::testing::AssertionResult NoneCreatedWasMapped() const {
    for (const auto& [id, s] : seen_)
      if (s.created_here && s.mapped) return ::testing::AssertionFailure() << "a window was mapped; " << Describe();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult NoneBore(const std::string& title) const {
    for (const auto& [id, s] : seen_)
      for (const auto& t : s.titles)
        if (t == title) return ::testing::AssertionFailure() << "a window titled \"" << title << "\" came; " << Describe();
    return ::testing::AssertionSuccess();
  }
  // Every window that was mapped while watching bore `title` (and at least one was).
  ::testing::AssertionResult OnlyMappedWas(const std::string& title) const {
    int mapped = 0;
    for (const auto& [id, s] : seen_) {
      if (!s.mapped) continue;
      ++mapped;
      if (s.titles.empty() || s.titles.back() != title)
        return ::testing::AssertionFailure() << "a window not titled \"" << title << "\" was mapped; " << Describe();
    }
    if (mapped == 0) return ::testing::AssertionFailure() << "no window was mapped; " << Describe();
    return ::testing::AssertionSuccess();
  }

  std::string Describe() const {
    std::ostringstream os;
    os << "windows seen while watching:";
    if (seen_.empty()) os << " none";
    for (const auto& [id, s] : seen_) {
      os << " [0x" << std::hex << id << std::dec << (s.created_here ? " created" : " pre-existing")
         << (s.mapped ? " mapped" : " never mapped") << " titles:";
      for (const auto& t : s.titles) os << " \"" << t << "\"";
      os << "]";
    }
    return os.str();
  }

 private:
  void NoteTitle(WindowId w) {
    auto title = x_.Title(w);  // nullopt when it has none yet or is already gone
    if (!title) return;
    auto& titles = seen_[w].titles;
    if (titles.empty() || titles.back() != *title) titles.push_back(*title);
  }

  XSession& x_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Atom net_wm_name_ = 0;
  std::map<WindowId, Seen> seen_;
};

// Waits for the process to end while the watch keeps up with the server.
std::optional<int> WaitExitWatching(Process& p, WindowWatch& watch, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    watch.Drain();
    if (auto status = p.WaitExit(kStep)) {
      watch.Drain();
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

class HostDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Connected());
    ASSERT_TRUE(NoCaptionWindow()) << "a window titled with the caption is left over from another test";
  }

  ::testing::AssertionResult NoCaptionWindow() {
    return x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 0; }, kEndsAtOnce,
                       "no window titled with the caption");
  }

  // Ends a run that does not end by itself and waits until the server has dropped its windows.
  // Runs the saver and expects it to end at once with status 0, never mapping a window and
  // never creating one that bears the caption.
  void ExpectEndsAtOnceUnseen(const std::vector<std::string>& args) {
    DriveC drive;
    WindowWatch watch(x);
    ASSERT_TRUE(watch.Ready());
    Process p;
    ASSERT_TRUE(StartSaverIn(p, drive, args));
    EXPECT_EQ(WaitExitWatching(p, watch, kEndsAtOnce), 0) << p.Describe();
    EXPECT_TRUE(watch.NoneCreatedWasMapped());
    EXPECT_TRUE(watch.NoneBore(kCaption));
  }

  void KillAndForget(Process& p) {
    p.Kill();
    EXPECT_TRUE(NoCaptionWindow());
  }

  // Starts a run and waits until it has put up its viewable full-screen window.
  ::testing::AssertionResult StartFullScreen(Process& p, const DriveC& drive, const std::vector<std::string>& args,
                                             WindowId& window) {
    auto started = StartSaverIn(p, drive, args);
    if (!started) return started;
    window = x.WaitForWindow(kCaption, kWindowAppears, /*mustBeViewable=*/true);
    if (!window) return ::testing::AssertionFailure() << x.last_failure() << "; " << p.Describe();
    if (!p.Running()) return ::testing::AssertionFailure() << "the run ended after showing its window; " << p.Describe();
    return ::testing::AssertionSuccess();
  }

  // Waits for the failure box of the run, checks it has the keyboard, and closes it with Enter.
  ::testing::AssertionResult CloseFailureBox(Process& p, WindowWatch& watch) {
    WindowId box = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWindowAppears;
    while (!box) {
      watch.Drain();
      box = x.WaitForWindow(kAppTitle, kStep, /*mustBeViewable=*/true);
      if (!box && (!p.Running() || std::chrono::steady_clock::now() >= deadline))
        return ::testing::AssertionFailure() << "no viewable message box titled \"" << kAppTitle << "\"; "
                                             << watch.Describe() << "; " << p.Describe();
    }
    watch.Drain();  // while the box still exists, so that its title is on record
    auto focused = x.WaitUntil([&] { return x.FocusedWindow() == box; }, kWindowAppears, "the box to take the focus");
    if (!focused) return focused;
    return x.PressKey(XK_Return);
  }

  XSession x;
};

// ---- Switches that run full screen

TEST_F(HostDispatch, FullScreenSwitchesShowTheCaptionedWindow) {
  const std::vector<std::vector<std::string>> cases = {{"/s"}, {"/S", "123"}, {"/Sxyz"}, {}};
  for (const auto& args : cases) {
    SCOPED_TRACE(Quoted(args));
    DriveC drive;
    Process p;
    WindowId w = 0;
    ASSERT_TRUE(StartFullScreen(p, drive, args, w));
    EXPECT_EQ(x.WindowGeometry(w), (Rect{0, 0, x.ScreenWidth(), x.ScreenHeight()}));
    KillAndForget(p);
  }
}

// ---- Switches that select nothing: no trimming, no other lead character

TEST_F(HostDispatch, UnrecognisedSwitchesEndAtOnceWithoutAWindow) {
  const std::vector<std::vector<std::string>> cases = {{" /s"}, {"-s"}, {"/"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(Quoted(args));
    ExpectEndsAtOnceUnseen(args);
  }
}

// ---- The single-instance test

TEST_F(HostDispatch, FullScreenEndsAtOnceWhileAnotherProgramHasTheCaption) {
  struct Case {
    const char* what;
    bool mapped;
    TitleProperty property;
  } cases[] = {
      {"hidden, both title properties", false, TitleProperty::Both},
      {"shown, both title properties", true, TitleProperty::Both},
      {"hidden, WM_NAME only", false, TitleProperty::WmNameOnly},
      {"hidden, _NET_WM_NAME only", false, TitleProperty::NetWmNameOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherClient other;
    OtherClientOptions o;
    o.title = kCaption;
    o.map = c.mapped;
    o.title_property = c.property;
    ASSERT_TRUE(other.Start(o));

    ExpectEndsAtOnceUnseen({"/S"});
    EXPECT_EQ(x.TopLevelsWithTitle(kCaption), std::vector<WindowId>{other.window()});

    other.Stop();
    ASSERT_TRUE(NoCaptionWindow());
  }
}

// A window manager's tabbed frame holds several clients; the one titled with the caption is the
// second, behind another that the search meets first.
TEST_F(HostDispatch, FullScreenEndsAtOnceWhileTheCaptionIsTheSecondClientOfAFrame) {
  Display* d = x.display();
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const Window frame = XCreateSimpleWindow(d, x.Root(), 0, 0, 200, 150, 0, 0, 0);
  for (const char* title : {"e2e first tab", kCaption}) {
    const Window client = XCreateSimpleWindow(d, frame, 0, 0, 200, 150, 0, 0, 0);
    XStoreName(d, client, title);
    const long state[2] = {1, 0};  // NormalState, no icon window
    XChangeProperty(d, client, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
  }
  XSync(d, False);

  ExpectEndsAtOnceUnseen({"/s"});

  XDestroyWindow(d, frame);
  XSync(d, False);
  EXPECT_TRUE(NoCaptionWindow());
}

TEST_F(HostDispatch, FullScreenEndsAtOnceWhileThisProgramAlreadyRuns) {
  DriveC first_drive;
  Process first;
  WindowId first_window = 0;
  ASSERT_TRUE(StartFullScreen(first, first_drive, {"/s"}, first_window));

  ExpectEndsAtOnceUnseen({"/S"});

  // The first instance carries on untouched.
  EXPECT_TRUE(first.Running()) << first.Describe();
  EXPECT_EQ(x.TopLevelsWithTitle(kCaption), std::vector<WindowId>{first_window});
  EXPECT_EQ(x.Viewable(first_window), true);
  KillAndForget(first);
}

// Another client's window, without the caption, holds the display-wide claim: only the claim can
// stop this start. Once that window is gone the claim goes with it, and the viewer's window takes it.
TEST_F(HostDispatch, FullScreenEndsAtOnceWhileAnotherWindowHoldsTheClaim) {
  Display* d = x.display();
  const Atom claim = XInternAtom(d, "_ORVANTA_EKRAN_KORUYUCUSU", False);
  const Window holder = XCreateSimpleWindow(d, x.Root(), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, claim, holder, CurrentTime);
  XSync(d, False);
  ASSERT_EQ(XGetSelectionOwner(d, claim), holder);
  {
    DriveC drive;
    WindowWatch watch(x);
    ASSERT_TRUE(watch.Ready());
    Process p;
    ASSERT_TRUE(StartSaverIn(p, drive, {"/S"}));
    EXPECT_EQ(WaitExitWatching(p, watch, kEndsAtOnce), 0) << p.Describe();
    EXPECT_TRUE(watch.NoneCreatedWasMapped());
  }
  EXPECT_EQ(XGetSelectionOwner(d, claim), holder);
  EXPECT_TRUE(NoCaptionWindow());

  XDestroyWindow(d, holder);
  XSync(d, False);
  DriveC drive;
  Process p;
  WindowId w = 0;
  ASSERT_TRUE(StartFullScreen(p, drive, {"/S"}, w));
  EXPECT_EQ(XGetSelectionOwner(d, claim), w);
  KillAndForget(p);
  EXPECT_EQ(XGetSelectionOwner(d, claim), static_cast<Window>(None));
}

// ---- Failures that nothing catches

TEST_F(HostDispatch, UncaughtFailuresAreReportedInABoxAndEndTheRun) {
  struct Case {
    std::vector<std::string> args;
    const char* reported;      // on stderr
    const char* not_reported;  // on stderr; what a wrong order would show
  } cases[] = {
      {{"/p", "99999999999"}, "Overflow", "PwdChangePasswordA"},
      {{"/p2147483648"}, "Overflow", "PwdChangePasswordA"},
      // The handle is read before the password service is asked for.
      {{"/a", "99999999999"}, "Overflow", "PwdChangePasswordA"},
      // No password service on this system.
      {{"/a", "789"}, "PwdChangePasswordA", "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.args));
    DriveC drive;
    WindowWatch watch(x);
    ASSERT_TRUE(watch.Ready());
    Process p;
    ASSERT_TRUE(StartSaverIn(p, drive, c.args));
    if (auto closed = CloseFailureBox(p, watch); !closed) {
      ADD_FAILURE() << closed.message();
      continue;
    }
    auto status = WaitExitWatching(p, watch, kEndsAtOnce);
    ASSERT_TRUE(status.has_value()) << "still running after its box was closed; " << p.Describe();
    EXPECT_GT(*status, 0) << "must end by itself with a failure status; " << p.Describe();
    EXPECT_NE(p.Stderr().find(c.reported), std::string::npos) << p.Describe();
    EXPECT_EQ(p.Stderr().find(c.not_reported), std::string::npos) << p.Describe();
    EXPECT_TRUE(watch.NoneBore(kCaption)) << "no form may load";
    EXPECT_TRUE(watch.OnlyMappedWas(kAppTitle));
  }
}

// Without a display there is no box to show: the report goes to stderr alone and the run still fails.
TEST_F(HostDispatch, UncaughtFailureWithoutADisplayStillEndsTheRun) {
  const std::vector<std::vector<std::string>> cases = {{"/p", "99999999999"}, {"/a", "789"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(Quoted(args));
    DriveC drive;
    WindowWatch watch(x);
    ASSERT_TRUE(watch.Ready());
    Process p;
    ASSERT_TRUE(StartSaverIn(p, drive, args, {{"DISPLAY", std::nullopt}}));
    auto status = WaitExitWatching(p, watch, kEndsAtOnce);
    ASSERT_TRUE(status.has_value()) << p.Describe();
    EXPECT_GT(*status, 0) << p.Describe();
    EXPECT_NE(p.Stderr().find("panorama-saver: " + std::string(kAppTitle) + ": Run-time error"), std::string::npos)
        << p.Describe();
    EXPECT_TRUE(watch.seen().empty()) << watch.Describe();
  }
}

}  // namespace
}  // namespace e2e
