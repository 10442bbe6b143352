// End-to-end test harness: starts the saver as a user would and watches it through a separate X connection.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Xlib's own type name; forward-declared so this header does not pull in Xlib's macros (None, Bool, Status...).
struct _XDisplay;

namespace e2e {

using WindowId = unsigned long;   // Xlib Window
using KeySymbol = unsigned long;  // Xlib KeySym; use the XK_ constants of <X11/keysym.h>
using Millis = std::chrono::milliseconds;

// Path of the saver under test, as the build tells it.
const char* SaverPath();

// ---------------------------------------------------------------------------------------------
// Child processes

// One change to the inherited environment: a value sets the variable, nullopt removes it.
struct EnvVar {
  std::string name;
  std::optional<std::string> value;
};
using EnvChanges = std::vector<EnvVar>;

// A private stand-in for the saver's drive C:, removed with everything in it.
struct DriveFolder {
  std::filesystem::path path;
  DriveFolder();
  ~DriveFolder();
  DriveFolder(const DriveFolder&) = delete;
  DriveFolder& operator=(const DriveFolder&) = delete;
  EnvChanges Env() const { return {{"PANORAMA_SAVER_DRIVE_C", path.string()}}; }
};

// Holds children between fork and exec until Open(): a barrier that lets many starts begin at one
// moment instead of one after the other.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  ::testing::AssertionResult Ready() const;
  // Every child waiting at the gate goes on to exec.
  void Open();
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// A spawned executable with stdout and stderr captured in temporary files. Move-only; the
// destructor kills (SIGKILL) and reaps a child that still runs. The child also gets SIGKILL when
// the thread that started it ends, so a crashed test leaves no saver window behind: start it from
// the test's own thread.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // argv[0] is the path itself; `args` follow. Fails when already started or when the
  // executable cannot be run (the message names the path and the errno text). Behind a gate the
  // child waits for it to open before exec, and a failed exec shows as exit status 127 instead.
  ::testing::AssertionResult Start(const std::string& path, const std::vector<std::string>& args = {},
                                   const EnvChanges& env = {}, const StartGate* gate = nullptr);
  ::testing::AssertionResult StartSaver(const std::vector<std::string>& args = {}, const EnvChanges& env = {},
                                        const StartGate* gate = nullptr) {
    return Start(SaverPath(), args, env, gate);
  }

  // Runs in the child once its standard descriptors are set, just before exec: to close one,
  // set a limit or a signal's disposition as a starting parent might. It runs after fork, so it
  // may only make async-signal-safe calls.
  void SetChildSetup(std::function<void()> setup) { child_setup_ = std::move(setup); }

  pid_t pid() const { return pid_; }
  // Exit code (0..255) or minus the terminating signal; nullopt when still running at the timeout
  // or never started. Once reaped, the status stays available.
  std::optional<int> WaitExit(Millis timeout);
  std::optional<int> ExitStatus() const { return status_; }
  bool Running();
  bool Signal(int sig);
  // SIGKILL and reap; returns the final status (-9 unless it had already ended by itself).
  std::optional<int> Kill();

  std::string Stdout() const;
  std::string Stderr() const;
  // "pid N, status S, stdout: ..., stderr: ..." for failure messages.
  std::string Describe() const;

 private:
  void Reset();

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
  std::function<void()> child_setup_;
};

// A second X server of the test's own: Xvfb on a free display number between 150 and 199, stopped
// and cleaned away at the end.
class ExtraServer {
 public:
  ExtraServer() = default;
  ~ExtraServer();
  ExtraServer(const ExtraServer&) = delete;
  ExtraServer& operator=(const ExtraServer&) = delete;

  // `screen` as Xvfb's "-screen 0" takes it ("1280x1024x16"); `extra` are further arguments.
  ::testing::AssertionResult Start(const std::string& screen, const std::vector<std::string>& extra = {});
  const std::string& name() const { return name_; }  // ":N"
  // $DISPLAY for a saver started on this server.
  EnvChanges Env() const { return {{"DISPLAY", name_}}; }

 private:
  Process server_;
  std::string name_;
};

// Points $DISPLAY at another server while it lives, so a session or other client opened meanwhile
// talks to that one.
class DisplayOverride {
 public:
  explicit DisplayOverride(const std::string& name);
  ~DisplayOverride();
  DisplayOverride(const DisplayOverride&) = delete;
  DisplayOverride& operator=(const DisplayOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------------------------------------
// Screen contents

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);
Rgb RgbOf(uint32_t rrggbb);
// True when every channel lies within `tolerance` of the other colour's.
bool Near(Rgb a, Rgb b, int tolerance);

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row-major, w*h entries

  Rgb At(int x, int y) const;
  size_t CountIf(const std::function<bool(Rgb)>& pred) const;
  // More than half the pixels nearly black: the GL surface before its first frame.
  bool MostlyBlack() const;
  // Neither mostly black nor more than half of one colour: a picture, not a background or a surface
  // before its first frame.
  bool ShowsAPicture() const;
  bool SavePpm(const std::string& path) const;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

enum class WheelDirection { Up, Down };

// ---------------------------------------------------------------------------------------------
// The test's own connection to $DISPLAY

// Xlib errors (a window that went away, a region off the screen) are recorded, not fatal. Helpers
// that return optional or 0 leave the reason in last_failure().
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Fails with the display name when $DISPLAY could not be opened or lacks XTest/XFixes.
  ::testing::AssertionResult Connected() const;
  _XDisplay* display() const { return dpy_; }
  WindowId Root() const { return root_; }
  int ScreenWidth() const { return screen_w_; }
  int ScreenHeight() const { return screen_h_; }
  const std::string& last_failure() const { return last_failure_; }

  // Windows. "Top level" means a client's own window as the ICCCM finds it: in each child of the root,
  // the first window bearing WM_STATE (the child itself, else its descendants breadth first), else the
  // child itself. Without a window manager that is the child of the root.
  std::optional<std::string> Title(WindowId w);  // _NET_WM_NAME, else WM_NAME, as UTF-8
  WindowId FindTopLevelByTitle(const std::string& title);  // mapped or not; 0 when none
  std::vector<WindowId> TopLevelsWithTitle(const std::string& title);
  int TopLevelWindowsWithTitle(const std::string& title) { return static_cast<int>(TopLevelsWithTitle(title).size()); }
  // Polls until a top-level window with that title exists (and is viewable when asked); 0 on timeout.
  WindowId WaitForWindow(const std::string& title, Millis timeout, bool mustBeViewable);
  std::optional<std::vector<WindowId>> Children(WindowId w);  // bottom to top; nullopt when w is gone
  std::optional<Rect> WindowGeometry(WindowId w);             // position relative to the root
  // The child of the root that holds w: a window manager's frame, or w itself without one; 0 when gone.
  WindowId FrameOf(WindowId w);
  std::optional<bool> Viewable(WindowId w);
  std::optional<bool> IsOverrideRedirect(WindowId w);
  std::optional<std::vector<std::string>> WmStateAtoms(WindowId w);  // empty when the property is absent
  ::testing::AssertionResult MotifHasNoDecorations(WindowId w);
  // w names process `pid` of this host as its owner (_NET_WM_PID and WM_CLIENT_MACHINE), as a window
  // manager needs to end a client that stops answering.
  ::testing::AssertionResult OwnedBy(WindowId w, pid_t pid);
  // w (or the frame holding it) is the topmost viewable child of the root.
  ::testing::AssertionResult StackingTopIs(WindowId w);
  // The name of the EWMH window manager running on the display (_NET_SUPPORTING_WM_CHECK); nullopt when none.
  std::optional<std::string> WindowManagerName();
  // Asks the window manager to activate w as a pager would (_NET_ACTIVE_WINDOW to the root).
  ::testing::AssertionResult RequestActivation(WindowId w);
  WindowId FocusedWindow();                              // XGetInputFocus; 0 for None, 1 for PointerRoot

  // Screen. The region must lie on the screen.
  std::optional<Image> Screenshot(int x, int y, int w, int h);
  std::optional<Image> ScreenshotAll() { return Screenshot(0, 0, screen_w_, screen_h_); }

  // Waiting.
  ::testing::AssertionResult WaitUntil(const std::function<bool()>& pred, Millis timeout,
                                       const std::string& what = "condition");
  // Succeeds once two screenshots of the region taken `quiet` apart are identical.
  ::testing::AssertionResult WaitUntilStable(int x, int y, int w, int h, Millis quiet, Millis timeout);

  // Pointer and cursor.
  ::testing::AssertionResult CursorIsInvisible();  // the sprite under the pointer is fully transparent
  std::optional<std::pair<int, int>> PointerPosition();

  // Input through XTest; each call is synced with the server before it returns.
  ::testing::AssertionResult PressKey(KeySymbol keysym);
  ::testing::AssertionResult MovePointer(int x, int y);
  ::testing::AssertionResult Wheel(WheelDirection direction);
  // Asks a window's owner to close it, as a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW.
  ::testing::AssertionResult SendDeleteWindow(WindowId w);
  ::testing::AssertionResult SetFocus(WindowId w);

 private:
  // Syncs and reports whether an X error arrived since `BeginTrap`.
  void BeginTrap();
  bool EndTrap(const std::string& what);
  WindowId InternAtom(const char* name);
  WindowId ClientIn(WindowId rootChild);  // the ICCCM's client window inside a child of the root
  bool Fail(const std::string& why);

  _XDisplay* dpy_ = nullptr;
  WindowId root_ = 0;
  int screen_w_ = 0, screen_h_ = 0;
  std::string display_name_;
  std::string open_failure_;
  std::string last_failure_;
};

// ---------------------------------------------------------------------------------------------
// Watching a phase of a real run

// One try at watching a phase that a run holds only for a while (the still first view, the wheel
// before the tour). A try that started too late to see its phase proves nothing either way: it says
// so with Missed and returns.
class PhaseTry {
 public:
  explicit PhaseTry(int number) : number_(number) {}
  int number() const { return number_; }  // 1 for the first try
  void Missed(const std::string& why) { missed_ = why.empty() ? "missed" : why; }
  bool missed() const { return !missed_.empty(); }
  const std::string& why() const { return missed_; }

 private:
  int number_;
  std::string missed_;
};

// Runs `attempt` again while it misses its phase, `tries` times at most, each try under a trace that
// names it. A failure recorded during a try (EXPECT or ASSERT) ends the tries at once, missed or not:
// a wrong behaviour fails at its first try. Fails as well when every try missed, with each reason.
::testing::AssertionResult WatchPhase(int tries, const std::function<void(PhaseTry&)>& attempt);
// Tries enough for a loaded machine to give one run a timely start.
constexpr int kPhaseTries = 3;

// Waits for the whole screen to show a picture and then to settle (two looks `quiet` apart alike),
// both before `phase_end`. A first picture that leaves less than `room` before then comes too late
// to watch the phase: the try says so and the result is a success that proves nothing. One that came
// in time but has not settled by then fails, as does no picture at all.
::testing::AssertionResult SettlesInPhase(XSession& x, PhaseTry& t, std::chrono::steady_clock::time_point phase_end,
                                          Millis quiet, Millis room);

// ---------------------------------------------------------------------------------------------
// Another program on the same server

enum class TitleProperty { Both, NetWmNameOnly, WmNameOnly };

struct OtherClientOptions {
  std::string title = "e2e other client";
  int x = 100, y = 100, width = 200, height = 150;
  uint32_t background = 0xff0000;  // 0xRRGGBB
  bool map = true;
  bool focus = true;  // after MapNotify; ignored when not mapped
  bool override_redirect = false;
  TitleProperty title_property = TitleProperty::Both;
  std::vector<std::string> wm_state;  // atom names put into _NET_WM_STATE
  bool motif_no_decorations = false;
  bool invisible_cursor = false;
  int dock_strut_top = 0;  // > 0: a dock (panel) that reserves this many rows along the top of the screen
};

// A forked child with its own X connection and one window. It reports what its window receives as
// text lines ("key F10", "button 4", "motion X Y", "focusin", "focusout") and obeys commands.
// The destructor kills and reaps it; it also dies with the test process.
class OtherClient {
 public:
  OtherClient() = default;
  ~OtherClient();
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // Returns once the window exists (and, when asked, is mapped and focused).
  ::testing::AssertionResult Start(const OtherClientOptions& options);
  WindowId window() const { return window_; }
  pid_t pid() const { return pid_; }

  // Each returns after the child has done it (a map also waits for MapNotify).
  ::testing::AssertionResult Focus();
  ::testing::AssertionResult Map();
  ::testing::AssertionResult Unmap();
  ::testing::AssertionResult DestroyWindow();

  // Consumes the oldest pending report equal to `line`, waiting for it when there is none yet.
  ::testing::AssertionResult WaitForReport(const std::string& line, Millis timeout);
  void ClearReports();
  void Stop();

 private:
  ::testing::AssertionResult Command(char c, const std::string& ack, Millis timeout);
  // Reads what the child wrote so far (waiting up to `timeout` for the first byte); false on EOF.
  bool Pump(Millis timeout);

  pid_t pid_ = -1;
  int sock_ = -1;  // one stream socket: commands go out, reports come back
  WindowId window_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
};

}  // namespace e2e
