// Tests of the window services under a real X server, against windows of this process and of another.
// gtest first: Xlib's macros (None, Bool, Status...) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/keys.h"
#include "platform/toolkit.h"
#include "tests/x11/x11_test_support.h"
#include "platform/user32.h"

namespace {

using x11test::kTwipsPerPixel;
using x11test::WaitUntil;

// ------------------------------------------------------------------ another X client

bool ReadLine(int fd, std::string* line, int timeout_ms) {
  line->clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c = 0;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

bool WriteLine(int fd, const std::string& text) {
  const std::string line = text + "\n";
  return send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The child's side: its own connection, one answer line for each command line.
[[noreturn]] void PeerMain(int fd) {
  // The test process's connection was copied into this child and must not be touched.
  XSetErrorHandler(&IgnoreXError);
  Display* d = XOpenDisplay(nullptr);
  if (!d) _exit(2);
  const Window root = DefaultRootWindow(d);
  std::string line;
  while (ReadLine(fd, &line, -1)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "error";
    if (command == "window") {
      // window <mapped 0|1> <plain|net|both> <title...>
      int mapped = 0;
      std::string naming, title;
      in >> mapped >> naming;
      std::getline(in >> std::ws, title);
      const Window w = XCreateSimpleWindow(d, root, 50, 60, 200, 150, 0, 0,
                                           WhitePixel(d, DefaultScreen(d)));
      if (naming != "net") XStoreName(d, w, title.c_str());
      if (naming != "plain") {
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False),
                        XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
      }
      if (mapped) {
        XSelectInput(d, w, StructureNotifyMask);
        XMapWindow(d, w);
        XEvent ev;
        do XWindowEvent(d, w, StructureNotifyMask, &ev);
        while (ev.type != MapNotify);
      }
      XSync(d, False);
      answer = std::to_string(w);
    } else if (command == "focus" || command == "destroy") {
      unsigned long w = 0;
      in >> w;
      if (command == "focus") XSetInputFocus(d, w, RevertToParent, CurrentTime);
      else XDestroyWindow(d, w);
      XSync(d, False);
      answer = "ok";
    }
    if (!WriteLine(fd, answer)) break;
  }
  XCloseDisplay(d);
  _exit(0);
}

enum class Naming { kPlain, kNet, kBoth };

// Another program on the same display: a child process with an X connection of its own.
class Peer {
 public:
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { Stop(); }

  bool Start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(fds[0]);
      PeerMain(fds[1]);
    }
    close(fds[1]);
    fd_ = fds[0];
    return true;
  }

  // A 200 by 150 window at (50, 60) of the root; 0 when the peer fails.
  Window NewWindow(bool mapped, Naming naming, const std::string& title) {
    const char* kind = naming == Naming::kPlain ? "plain" : naming == Naming::kNet ? "net" : "both";
    const std::string answer =
        Ask("window " + std::string(mapped ? "1 " : "0 ") + kind + " " + title);
    return answer == "error" ? 0 : std::strtoul(answer.c_str(), nullptr, 10);
  }
  bool Focus(Window w) { return Ask("focus " + std::to_string(w)) == "ok"; }
  bool Destroy(Window w) { return Ask("destroy " + std::to_string(w)) == "ok"; }

  // Ends the child; its connection closes and the server destroys what is left of its windows.
  bool Stop() {
    if (pid_ <= 0) return false;
    close(fd_);
    fd_ = -1;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) ended = true;
      else usleep(10 * 1000);
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string Ask(const std::string& command) {
    std::string answer;
    if (fd_ < 0 || !WriteLine(fd_, command) || !ReadLine(fd_, &answer, 5000)) return "";
    return answer;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
};

// ------------------------------------------------------------------ what the server sees

Window ParentOf(Display* d, Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  if (kids) XFree(kids);
  return parent;
}

std::vector<Window> RootChildren(Display* d) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

Window FocusOf(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

std::optional<XWindowAttributes> AttributesOf(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  return a;
}

std::vector<Atom> AtomsOf(Display* d, Window w, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &n, &after, &data) == Success && data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    out.assign(atoms, atoms + n);
  }
  if (data) XFree(data);
  return out;
}

// Whether the pointer's current cursor has any pixel that is not fully transparent.
std::optional<bool> CursorShowsAnything(Display* d) {
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (!image) return std::nullopt;
  bool inked = false;
  for (int i = 0; i < image->width * image->height; ++i) inked |= (image->pixels[i] >> 24) != 0;
  XFree(image);
  return inked;
}

// ------------------------------------------------------------------ the program's side

// A 320 by 240 pixel form with a framed and a frameless picture box.
class TestForm : public tk::Form {
 public:
  TestForm(const std::string& caption, int left, int top) : Form("TestForm") {
    SetCaption(caption);
    SetScaleMode(tk::ScaleMode::vbPixels);
    Move(static_cast<float>(left * kTwipsPerPixel), static_cast<float>(top * kTwipsPerPixel),
         320 * kTwipsPerPixel, 240 * kTwipsPerPixel);
    AddChild(&framed);
    AddChild(&bare);
    framed.Move(10, 10, 100, 60);
    bare.SetBorderStyle(tk::BorderStyle::vbBSNone);
    bare.Move(120, 10, 50, 40);
    framed.OnKeyDown = [this](std::int16_t& key, std::int16_t&) { keys.push_back(key); };
  }
  ~TestForm() override { Unload(); }

  void Form_Activate() override { ++activations; }
  void Form_Deactivate() override { ++deactivations; }

  tk::PictureBox framed{"Framed"};
  tk::PictureBox bare{"Bare"};
  std::vector<std::int16_t> keys;  // KeyDown of the framed box
  int activations = 0, deactivations = 0;
};

// Two hooks stacked on one window: each records and passes every message on.
struct HookRecord {
  PROCADDR below_inner = 0;  // what the inner hook replaced
  PROCADDR below_outer = 0;  // what the outer hook replaced
  std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> seen;  // by the outer hook
  std::vector<LRESULT> results;  // what the outer hook got back from the inner one
};
HookRecord g_hooks;

// Answers a wheel message with its distance, after the toolkit has had it.
LRESULT InnerHook(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = CallWindowProcA(g_hooks.below_inner, w, message, wParam, lParam);
  return message == WM_MOUSEWHEEL ? static_cast<std::int16_t>((wParam >> 16) & 0xFFFF) : r;
}

LRESULT OuterHook(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  g_hooks.seen.emplace_back(w, message, wParam, lParam);
  const LRESULT r = CallWindowProcA(g_hooks.below_outer, w, message, wParam, lParam);
  g_hooks.results.push_back(r);
  return r;
}

LRESULT NeverCalled(HWND, UINT, WPARAM, LPARAM) { return 0; }

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_EQ(tk::Screen::TwipsPerPixelX(), kTwipsPerPixel) << "run the X tests at 96 dpi";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
    obs_ = XOpenDisplay(nullptr);
    ASSERT_NE(obs_, nullptr);
  }
  void TearDown() override {
    if (obs_) XCloseDisplay(obs_);
  }

  Display* obs_ = nullptr;  // a second connection, to see what the server sees
};

// ------------------------------------------------------------------ the tests

TEST_F(ServicesTest, HandleServicesFollowTheLifeOfTheWindow) {
  Peer peer;
  ASSERT_TRUE(peer.Start());
  const Window foreign = peer.NewWindow(false, Naming::kPlain, "Pano Peer Table");
  ASSERT_NE(foreign, 0u);
  std::optional<TestForm> form(std::in_place, "Pano Table Form", 30, 40);
  form->Load();
  const PROCADDR hook = AddressOf(&NeverCalled);

  struct Row {
    const char* what;
    HWND window;
    bool live, ours;
    RECT client;
  };
  const RECT kUnchanged{7, 8, 9, 10};
  auto check = [&](const Row& row) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(IsWindow(row.window) != 0, row.live);
    RECT rect = kUnchanged;
    EXPECT_EQ(GetClientRect(row.window, &rect) != 0, row.live);
    const RECT want = row.live ? row.client : kUnchanged;
    EXPECT_EQ(std::tie(rect.left, rect.top, rect.right, rect.bottom),
              std::tie(want.left, want.top, want.right, want.bottom));
    // Only the program's own live windows take a procedure.
    const PROCADDR previous = SetWindowLongA(row.window, GWL_WNDPROC, hook);
    if (row.live && row.ours) {
      EXPECT_NE(previous, 0);
      EXPECT_EQ(SetWindowLongA(row.window, GWL_WNDPROC, previous), hook);
    } else {
      EXPECT_EQ(previous, 0);
    }
    if (!row.live) {
      EXPECT_EQ(SetParent(row.window, 0), 0);
      EXPECT_EQ(SetWindowPos(row.window, HWND_TOPMOST, 0, 0, 0, 0, 0x53), 0);
      EXPECT_EQ(SendMessageA(row.window, WM_CLOSE, 0, 0), 0);
    }
  };

  const HWND form_window = form->hWnd(), framed = form->framed.hWnd(), bare = form->bare.hWnd();
  const HWND other = static_cast<HWND>(foreign);
  const Row live[] = {
      {"nothing (0)", 0, false, false, {}},
      {"a form", form_window, true, true, {0, 0, 320, 240}},
      {"a framed picture box: its client area lies inside the frame", framed, true, true,
       {0, 0, 96, 56}},
      {"a frameless picture box", bare, true, true, {0, 0, 50, 40}},
      {"a hidden window of another program", other, true, false, {0, 0, 200, 150}},
  };
  for (const Row& row : live) check(row);
  EXPECT_EQ(GetClientRect(form_window, nullptr), 0);

  form.reset();  // unloaded: its windows are destroyed
  ASSERT_TRUE(peer.Destroy(foreign));
  const Row gone[] = {
      {"a destroyed form", form_window, false, true, {}},
      {"a picture box of a destroyed form", framed, false, true, {}},
      {"a destroyed window of another program", other, false, false, {}},
  };
  for (const Row& row : gone) check(row);
  EXPECT_TRUE(peer.Stop());
}

TEST_F(ServicesTest, FindWindowFindsTitledTopLevelWindowsOfAnyProgramShownOrHidden) {
  Peer peer;
  ASSERT_TRUE(peer.Start());
  const Window hidden_plain = peer.NewWindow(false, Naming::kPlain, "Pano Peer Hidden");
  const Window hidden_net = peer.NewWindow(false, Naming::kNet, "Pano Peer Net Name");
  const Window shown = peer.NewWindow(true, Naming::kBoth, "Pano Peer Shown");
  ASSERT_NE(hidden_plain, 0u);
  ASSERT_NE(hidden_net, 0u);
  ASSERT_NE(shown, 0u);
  TestForm own("Pano Own Hidden Form", 0, 0);
  own.Load();  // loaded, never shown

  const struct {
    const char* title;
    HWND want;
  } cases[] = {
      {"Pano Peer Hidden", static_cast<HWND>(hidden_plain)},
      {"Pano Peer Net Name", static_cast<HWND>(hidden_net)},
      {"Pano Peer Shown", static_cast<HWND>(shown)},
      {"Pano Own Hidden Form", own.hWnd()},
      {"Pano Peer", 0},                // a part of a title is not the title
      {"Pano Peer Hidden ", 0},
      {"No Window Has This Title", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindWindowA(nullptr, c.title), c.want) << c.title;
  // Picture boxes are not top-level windows, whatever they hold.
  EXPECT_EQ(FindWindowA(nullptr, "Framed"), 0);

  ASSERT_TRUE(peer.Destroy(hidden_plain));
  EXPECT_EQ(FindWindowA(nullptr, "Pano Peer Hidden"), 0);
  own.Unload();
  EXPECT_EQ(FindWindowA(nullptr, "Pano Own Hidden Form"), 0);
  EXPECT_TRUE(peer.Stop());
}

// Window trees that window managers and other programs build; only the top-level windows that
// each child of the root stands for (ICCCM: every window with WM_STATE, none searched below one;
// the child itself when none has it) are compared.
TEST_F(ServicesTest, FindWindowComparesTheTopLevelWindowsOfEachChildOfTheRootOnly) {
  const Atom wm_state = XInternAtom(obs_, "WM_STATE", False);
  std::vector<Window> roots;
  auto make = [&](Window parent, const char* title, bool managed) {
    const Window w = XCreateSimpleWindow(obs_, parent ? parent : DefaultRootWindow(obs_), 0, 0,
                                         40, 30, 0, 0, 0);
    if (!parent) roots.push_back(w);
    if (*title) XStoreName(obs_, w, title);
    if (managed) {
      const long state[2] = {1, 0};  // NormalState, no icon window
      XChangeProperty(obs_, w, wm_state, wm_state, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state), 2);
    }
    return w;
  };
  // A hidden window of another program whose child bears a title.
  const Window hidden = make(0, "", false);
  make(hidden, "Pano Child Of Hidden", false);
  // A frame holding the client two levels down, as some managers nest it.
  const Window frame = make(0, "Pano Frame Title", false);
  const Window client = make(make(frame, "Pano Frame Inner", false), "Pano Nested Client", true);
  // A tabbed frame holding two clients, and a third one level deeper beside them.
  const Window tabs = make(0, "Pano Tabs Title", false);
  const Window first_tab = make(tabs, "Pano First Tab", true);
  const Window second_tab = make(tabs, "Pano Second Tab", true);
  const Window deep = make(make(tabs, "", false), "Pano Deep Tab", true);
  // A managed child of the root is its own top-level window; its children are not searched.
  const Window managed = make(0, "Pano Managed", true);
  make(managed, "Pano Managed Child", true);
  XSync(obs_, False);

  const struct {
    const char* title;
    Window want;
  } cases[] = {
      {"Pano Child Of Hidden", 0},
      {"Pano Nested Client", client},
      {"Pano Frame Title", 0},
      {"Pano Frame Inner", 0},
      {"Pano First Tab", first_tab},
      {"Pano Second Tab", second_tab},
      {"Pano Deep Tab", deep},
      {"Pano Tabs Title", 0},
      {"Pano Managed", managed},
      {"Pano Managed Child", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindWindowA(nullptr, c.title), static_cast<HWND>(c.want)) << c.title;
  for (Window w : roots) XDestroyWindow(obs_, w);
  XSync(obs_, False);
}

TEST_F(ServicesTest, SetParentMovesOurFormIntoAnotherProgramsWindowAndBack) {
  Peer peer;
  ASSERT_TRUE(peer.Start());
  const Window host = peer.NewWindow(true, Naming::kBoth, "Pano Peer Preview Host");
  ASSERT_NE(host, 0u);
  TestForm form("Pano Preview Form", 30, 40);
  form.Load();
  const Window mine = static_cast<Window>(form.hWnd());
  const Window root = DefaultRootWindow(obs_);

  EXPECT_EQ(SetParent(form.hWnd(), static_cast<HWND>(host)), 0) << "it was on the root";
  EXPECT_EQ(ParentOf(obs_, mine), host);
  auto inside = AttributesOf(obs_, mine);
  ASSERT_TRUE(inside);
  EXPECT_EQ(std::tie(inside->x, inside->y), std::make_tuple(30, 40)) << "same place in the client area";

  EXPECT_EQ(SetParent(form.hWnd(), 0), static_cast<HWND>(host));
  EXPECT_EQ(ParentOf(obs_, mine), root);

  // The preview case: the other program's window goes away with ours inside it.
  EXPECT_EQ(SetParent(form.hWnd(), static_cast<HWND>(host)), 0);
  ASSERT_EQ(ParentOf(obs_, mine), host);
  const HWND framed = form.framed.hWnd();
  ASSERT_TRUE(peer.Destroy(host));
  // A form whose window went with it is unloaded as a close would unload it.
  EXPECT_TRUE(WaitUntil([&] { return !form.Loaded(); }));
  EXPECT_EQ(IsWindow(static_cast<HWND>(mine)), 0);
  EXPECT_EQ(IsWindow(framed), 0);

  EXPECT_EQ(SetParent(0, static_cast<HWND>(root)), 0);
  EXPECT_TRUE(peer.Stop());
}

TEST_F(ServicesTest, ReplacedProcedureSeesTheWheelAndPassesEveryMessageOn) {
  int xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(obs_, &xtest_event, &xtest_error, &major, &minor));
  TestForm form("Pano Wheel Form", 0, 0);
  form.Show();
  ASSERT_TRUE(WaitUntil([&] { return GetActiveWindow() == form.hWnd(); }));
  const HWND box = form.framed.hWnd();
  form.framed.SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(obs_) == static_cast<Window>(box); }));

  g_hooks = HookRecord{};
  g_hooks.below_inner = SetWindowLongA(box, GWL_WNDPROC, AddressOf(&InnerHook));
  ASSERT_NE(g_hooks.below_inner, 0);
  g_hooks.below_outer = SetWindowLongA(box, GWL_WNDPROC, AddressOf(&OuterHook));
  ASSERT_EQ(g_hooks.below_outer, AddressOf(&InnerHook));

  // The pointer rests on the form beside the box; the wheel still goes to the focused box.
  int sx = 0, sy = 0;
  Window child = 0;
  ASSERT_TRUE(XTranslateCoordinates(obs_, static_cast<Window>(form.hWnd()), DefaultRootWindow(obs_),
                                    250, 200, &sx, &sy, &child));
  ASSERT_TRUE(SetCursorPos(sx, sy));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  ASSERT_EQ(std::tie(at.x, at.y), std::tie(sx, sy));

  const unsigned shift = XKeysymToKeycode(obs_, XK_Shift_L);
  XTestFakeKeyEvent(obs_, shift, True, 0);
  XTestFakeButtonEvent(obs_, 4, True, 0);
  XTestFakeButtonEvent(obs_, 4, False, 0);
  XTestFakeButtonEvent(obs_, 5, True, 0);
  XTestFakeButtonEvent(obs_, 5, False, 0);
  XTestFakeKeyEvent(obs_, shift, False, 0);
  XSync(obs_, False);

  std::vector<std::size_t> wheels;
  ASSERT_TRUE(WaitUntil([&] {
    wheels.clear();
    for (std::size_t i = 0; i < g_hooks.seen.size(); ++i)
      if (std::get<1>(g_hooks.seen[i]) == WM_MOUSEWHEEL) wheels.push_back(i);
    return wheels.size() >= 2;
  })) << "the hook saw " << wheels.size() << " wheel messages";
  ASSERT_EQ(wheels.size(), 2u);
  const LPARAM where = static_cast<LPARAM>((static_cast<std::uint32_t>(sy) << 16) |
                                           static_cast<std::uint32_t>(sx));
  const struct {
    WPARAM wparam;
    LRESULT result;
  } want[] = {
      {static_cast<WPARAM>((120u << 16) | MK_SHIFT), 120},
      {static_cast<WPARAM>(0xFF880000u | MK_SHIFT), -120},
  };
  for (int i = 0; i < 2; ++i) {
    const auto& [window, message, wparam, lparam] = g_hooks.seen[wheels[i]];
    EXPECT_EQ(window, box);
    EXPECT_EQ(wparam, want[i].wparam) << std::hex << wparam;
    EXPECT_EQ(lparam, where) << "screen position of the pointer";
    EXPECT_EQ(g_hooks.results[wheels[i]], want[i].result) << "the inner hook's result came back";
  }
  // The Shift key went through both hooks to the toolkit, which raised KeyDown.
  EXPECT_EQ(form.keys, std::vector<std::int16_t>{tk::VK_SHIFT});

  EXPECT_EQ(SendMessageA(box, WM_MOUSEWHEEL, static_cast<WPARAM>(240u << 16), 0), 240);
  EXPECT_EQ(CallWindowProcA(0, box, WM_MOUSEWHEEL, 0, 0), 0);
  EXPECT_EQ(CallWindowProcA(12345, box, WM_MOUSEWHEEL, 0, 0), 0);

  // Taking the hooks off in turn gives each one back and leaves the toolkit's own.
  EXPECT_EQ(SetWindowLongA(box, GWL_WNDPROC, g_hooks.below_outer), AddressOf(&OuterHook));
  EXPECT_EQ(SetWindowLongA(box, GWL_WNDPROC, g_hooks.below_inner), AddressOf(&InnerHook));
  const std::size_t seen = g_hooks.seen.size();
  EXPECT_EQ(SendMessageA(box, WM_MOUSEWHEEL, static_cast<WPARAM>(120u << 16), 0), 0);
  EXPECT_EQ(g_hooks.seen.size(), seen);

  // What is not a procedure, or not the procedure index, changes nothing.
  EXPECT_EQ(SetWindowLongA(box, GWL_WNDPROC, 12345), 0);
  EXPECT_EQ(SetWindowLongA(box, -16, AddressOf(&OuterHook)), 0);
  SendMessageA(box, WM_KEYDOWN, tk::VK_F1, 0);
  EXPECT_EQ(form.keys.back(), tk::VK_F1);
  EXPECT_EQ(g_hooks.seen.size(), seen);
}

TEST_F(ServicesTest, ActiveWindowIsZeroWhileAnotherProgramHoldsTheFocus) {
  Peer peer;
  ASSERT_TRUE(peer.Start());
  TestForm form("Pano Active Form", 0, 0);
  form.Show();
  ASSERT_TRUE(WaitUntil([&] { return form.activations == 1; }));
  EXPECT_EQ(GetActiveWindow(), form.hWnd());
  form.framed.SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(obs_) == static_cast<Window>(form.framed.hWnd()); }));
  EXPECT_EQ(GetActiveWindow(), form.hWnd()) << "a picture box's focus is its form's";

  const Window other = peer.NewWindow(true, Naming::kBoth, "Pano Peer Focus Taker");
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(peer.Focus(other));
  EXPECT_TRUE(WaitUntil([&] { return GetActiveWindow() == 0; }));
  // Another program's activation is no Deactivate of the form.
  EXPECT_FALSE(WaitUntil([&] { return form.deactivations != 0; }, 200));

  // Moving the focus inside the program never takes it from another program.
  form.framed.SetFocus();
  tk::DoEvents();
  EXPECT_EQ(FocusOf(obs_), other);
  EXPECT_EQ(GetActiveWindow(), 0);

  ASSERT_TRUE(peer.Destroy(other));  // the focus falls back to the root
  EXPECT_EQ(GetActiveWindow(), 0);
  EXPECT_EQ(form.activations, 1);
  EXPECT_TRUE(peer.Stop());
}

TEST_F(ServicesTest, SetWindowPosTopmostShowsWithoutMovingSizingOrActivating) {
  Peer peer;
  ASSERT_TRUE(peer.Start());
  TestForm form("Pano Topmost Form", 30, 40);
  form.Load();
  const Window mine = static_cast<Window>(form.hWnd());
  const Window above = peer.NewWindow(true, Naming::kBoth, "Pano Peer On Top");
  ASSERT_NE(above, 0u);
  const Window focus_before = FocusOf(obs_);

  SetWindowPos(form.hWnd(), HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ASSERT_TRUE(WaitUntil([&] {
    auto a = AttributesOf(obs_, mine);
    return a && a->map_state == IsViewable;
  }));
  auto a = AttributesOf(obs_, mine);
  EXPECT_EQ(std::tie(a->x, a->y, a->width, a->height), std::make_tuple(30, 40, 320, 240));
  const std::vector<Window> stack = RootChildren(obs_);  // bottom first
  const auto mine_at = std::find(stack.begin(), stack.end(), mine);
  const auto above_at = std::find(stack.begin(), stack.end(), above);
  ASSERT_NE(mine_at, stack.end());
  ASSERT_NE(above_at, stack.end());
  EXPECT_GT(mine_at, above_at) << "raised above the other program's window";
  const std::vector<Atom> state = AtomsOf(obs_, mine, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), XInternAtom(obs_, "_NET_WM_STATE_ABOVE", False)),
            state.end());
  EXPECT_FALSE(WaitUntil([&] { return form.activations != 0; }, 200));
  EXPECT_EQ(FocusOf(obs_), focus_before);
  EXPECT_TRUE(peer.Stop());
}

TEST_F(ServicesTest, ShowCursorCountsAndHidesThePointerOnlyOverTheProgramsForms) {
  int fixes_event = 0, fixes_error = 0, major = 5, minor = 0;
  ASSERT_TRUE(XFixesQueryExtension(obs_, &fixes_event, &fixes_error));
  XFixesQueryVersion(obs_, &major, &minor);
  // Tests that load the viewer in this process leave the display count below 0: start from 0.
  for (int count = ShowCursor(1); count != 0;) count = ShowCursor(count < 0 ? 1 : 0);
  TestForm first("Pano Cursor Form", 0, 0);
  first.Show();
  ASSERT_TRUE(WaitUntil([&] { return first.activations == 1; }));

  // Over the form, over a picture box on it, and over no window of the program.
  auto point_at = [&](int x, int y) {
    EXPECT_TRUE(SetCursorPos(x, y));
    POINT p{};
    EXPECT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(std::tie(p.x, p.y), std::tie(x, y));
  };
  auto shows = [&](bool want) {
    return WaitUntil([&] { return CursorShowsAnything(obs_) == std::optional<bool>(want); }, 2000);
  };
  point_at(250, 200);
  ASSERT_TRUE(shows(true)) << "the pointer must show at a count of 0";

  EXPECT_EQ(ShowCursor(0), -1);
  EXPECT_TRUE(shows(false)) << "over the form";
  point_at(50, 30);
  EXPECT_TRUE(shows(false)) << "over a picture box of the form";
  point_at(1000, 700);
  EXPECT_TRUE(shows(true)) << "over no window of the program";

  EXPECT_EQ(ShowCursor(0), -2);
  TestForm second("Pano Cursor Form Two", 600, 400);
  second.Show();  // a form that appears while the count is below 0 hides it too
  point_at(750, 500);
  EXPECT_TRUE(shows(false)) << "over a form shown while hidden";

  EXPECT_EQ(ShowCursor(1), -1);
  EXPECT_TRUE(shows(false)) << "still below 0";
  EXPECT_EQ(ShowCursor(1), 0);
  EXPECT_TRUE(shows(true)) << "back at 0";
  point_at(250, 200);
  EXPECT_TRUE(shows(true));
  EXPECT_EQ(ShowCursor(1), 1);
  EXPECT_EQ(ShowCursor(0), 0);
}

}  // namespace
