// Tests of the preview form against a host window that another X connection owns, as the host dialog would.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <vector>

#include "host/preview_form.h"
#include "host/screensaver_host.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "tests/x11/x11_test_support.h"

namespace {

using host::FrmÖnizleme;
using x11test::kTwipsPerPixel;
using x11test::WaitUntil;

// What the surface's previous procedure received; it answers with a mark of its own.
struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Received> g_received;
constexpr LRESULT kRecorderAnswer = 4321;
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_received.push_back({window, message, wParam, lParam});
  return kRecorderAnswer;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_EQ(tk::Screen::TwipsPerPixelX(), kTwipsPerPixel) << "run the X tests at 96 dpi";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
    // The host window belongs to another client: a connection of the test's own. The toolkit's
    // error handler, which serves every connection, keeps errors about gone windows from ending the test.
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    host_ = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 40, 50, kHostWidth, kHostHeight, 0, 0,
                                WhitePixel(other_, DefaultScreen(other_)));
    XMapWindow(other_, host_);
    XSync(other_, False);

    host::State() = host::HostState{};
    host::State().TwipsX = kTwipsPerPixel;
    host::State().TwipsY = kTwipsPerPixel;
    g_received.clear();
    form_ = std::make_unique<FrmÖnizleme>();
  }

  void TearDown() override {
    if (form_) form_->Unload();
    form_.reset();
    if (other_) {
      XDestroyWindow(other_, host_);
      XCloseDisplay(other_);
    }
    host::State() = host::HostState{};
  }

  // Loads the form for a host handle, as the start routine does for "/P".
  void LoadFor(HWND hostHandle) {
    host::State().HostWindow = hostHandle;
    form_->Load();
  }

  HWND Surface() const { return form_->Picture1.hWnd(); }

  // Parent and size of a window as the server (seen from the host's side) has them.
  std::optional<Window> ParentOf(Window w) {
    XSync(other_, False);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(other_, w, &root, &parent, &kids, &n)) return std::nullopt;
    if (kids) XFree(kids);
    return parent;
  }
  std::optional<XWindowAttributes> AttributesOf(Window w) {
    XSync(other_, False);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(other_, w, &a)) return std::nullopt;
    return a;
  }
  std::vector<Window> ChildrenOfHost() {
    XSync(other_, False);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(other_, host_, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }

  // A handle that surely names no window: one that existed and is gone.
  HWND GoneWindow() {
    Window w = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(other_, w);
    XSync(other_, False);
    return static_cast<HWND>(w);
  }

  void ExpectEndedCleanly() {
    EXPECT_TRUE(WaitUntil([&] { return !form_->Loaded(); })) << "the timer never unloaded the form";
    EXPECT_EQ(host::State().SavedWindowProc, 0);
    EXPECT_FALSE(tk::AnyFormLoaded());
  }

  static constexpr int kHostWidth = 152, kHostHeight = 112;
  Display* other_ = nullptr;
  Window host_ = 0;
  std::unique_ptr<FrmÖnizleme> form_;
};

TEST_F(PreviewTest, LoadEmbedsTheSurfaceOverTheHostsClientAreaAndKeepsThatSize) {
  const PROCADDR toolkitProc = form_->Picture1.Procedure();
  LoadFor(static_cast<HWND>(host_));
  EXPECT_EQ(host::State().PreviewActive, tk::kTrue);
  EXPECT_EQ(host::State().SavedWindowProc, toolkitProc);
  EXPECT_EQ(form_->Picture1.Procedure(), AddressOf(&host::PreviewWindowProc));
  EXPECT_EQ(host::State().HostRect.right, kHostWidth);
  EXPECT_EQ(host::State().HostRect.bottom, kHostHeight);
  EXPECT_EQ(ParentOf(static_cast<Window>(Surface())), host_);
  auto a = AttributesOf(static_cast<Window>(Surface()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(a->y, 0);
  EXPECT_EQ(a->width, kHostWidth);
  EXPECT_EQ(a->height, kHostHeight);
  EXPECT_EQ(a->map_state, IsViewable);
  // The form itself stays hidden.
  auto formAttributes = AttributesOf(static_cast<Window>(form_->hWnd()));
  ASSERT_TRUE(formAttributes);
  EXPECT_EQ(formAttributes->map_state, IsUnmapped);

  // A later change of the host's size is not followed, and ticks with the host alive do nothing.
  XResizeWindow(other_, host_, kHostWidth + 40, kHostHeight + 30);
  XSync(other_, False);
  EXPECT_FALSE(WaitUntil([&] { return !form_->Loaded(); }, 1000));
  a = AttributesOf(static_cast<Window>(Surface()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, kHostWidth);
  EXPECT_EQ(a->height, kHostHeight);
}

TEST_F(PreviewTest, CloseIsAnsweredZeroTakesTheSurfaceBackAndTheNextTickUnloads) {
  const PROCADDR toolkitProc = form_->Picture1.Procedure();
  LoadFor(static_cast<HWND>(host_));
  const HWND surface = Surface();
  EXPECT_EQ(SendMessageA(surface, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(ParentOf(static_cast<Window>(surface)), static_cast<Window>(form_->hWnd()));
  EXPECT_EQ(host::State().PreviewActive, tk::kFalse);
  EXPECT_TRUE(ChildrenOfHost().empty());
  // A second close before the tick gets the same answer; the surface is neither destroyed nor unhooked.
  EXPECT_EQ(SendMessageA(surface, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(form_->Loaded());
  EXPECT_TRUE(IsWindow(surface));
  EXPECT_EQ(form_->Picture1.Procedure(), AddressOf(&host::PreviewWindowProc));
  ExpectEndedCleanly();
  EXPECT_EQ(form_->Picture1.Procedure(), toolkitProc);
}

// The host dialog closes the preview the way X clients close windows: WM_DELETE_WINDOW.
TEST_F(PreviewTest, CloseRequestFromTheHostClientEndsThePreviewAndLeavesNoWindowBehind) {
  LoadFor(static_cast<HWND>(host_));
  const Window surface = static_cast<Window>(Surface());
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = surface;
  ev.xclient.message_type = XInternAtom(other_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(other_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  ASSERT_NE(XSendEvent(other_, surface, False, NoEventMask, &ev), 0);
  XSync(other_, False);
  ASSERT_TRUE(WaitUntil([&] { return host::State().PreviewActive == tk::kFalse; }));
  EXPECT_TRUE(ChildrenOfHost().empty());
  ExpectEndedCleanly();
  EXPECT_FALSE(AttributesOf(surface)) << "the surface window outlived its form";
  EXPECT_TRUE(AttributesOf(host_)) << "the host window must stay";
}

TEST_F(PreviewTest, EveryOtherMessageReachesThePreviousProcedureUnchanged) {
  const PROCADDR recorder = AddressOf(&RecordingProc);
  form_->Picture1.SetProcedure(recorder);
  LoadFor(static_cast<HWND>(host_));
  EXPECT_EQ(host::State().SavedWindowProc, recorder);
  const HWND surface = Surface();
  EXPECT_EQ(SendMessageA(surface, WM_KEYDOWN, 0x41, 0x12345), kRecorderAnswer);
  EXPECT_EQ(SendMessageA(surface, WM_MOUSEMOVE, MK_LBUTTON, -1), kRecorderAnswer);
  EXPECT_EQ(SendMessageA(surface, WM_CLOSE, 0, 0), 0);
  std::vector<Received> sent;
  for (const Received& r : g_received)
    if (r.message != WM_PAINT) sent.push_back(r);  // exposures may come in between
  ASSERT_EQ(sent.size(), 2u) << "the close message must not be passed on";
  EXPECT_EQ(sent[0].window, surface);
  EXPECT_EQ(sent[0].message, WM_KEYDOWN);
  EXPECT_EQ(sent[0].wParam, 0x41);
  EXPECT_EQ(sent[0].lParam, 0x12345);
  EXPECT_EQ(sent[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(sent[1].wParam, MK_LBUTTON);
  EXPECT_EQ(sent[1].lParam, -1);
  ExpectEndedCleanly();
  EXPECT_EQ(form_->Picture1.Procedure(), recorder) << "the unhook puts the saved procedure back";

  // With no procedure saved the hook answers 0 and does nothing else, not even for a close.
  host::State().PreviewActive = tk::kTrue;
  g_received.clear();
  EXPECT_EQ(host::PreviewWindowProc(surface, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(host::PreviewWindowProc(surface, WM_KEYDOWN, 0x41, 0), 0);
  EXPECT_EQ(host::State().PreviewActive, tk::kTrue);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(PreviewTest, HostDestroyedWithoutACloseEndsAtTheNextTick) {
  LoadFor(static_cast<HWND>(host_));
  const HWND surface = Surface();
  XDestroyWindow(other_, host_);
  XSync(other_, False);
  EXPECT_FALSE(IsWindow(surface)) << "the surface goes down with its host";
  EXPECT_EQ(host::State().PreviewActive, tk::kTrue);
  ExpectEndedCleanly();
}

TEST_F(PreviewTest, HostDestroyingTheSurfaceEndsAtTheNextTickAndTheHostStays) {
  LoadFor(static_cast<HWND>(host_));
  const Window surface = static_cast<Window>(Surface());
  XDestroyWindow(other_, surface);
  XSync(other_, False);
  ExpectEndedCleanly();
  EXPECT_TRUE(AttributesOf(host_)) << "the host window must stay";
}

// The screen's root and the program's own windows are no hosts: the preview ends inside its Load.
TEST_F(PreviewTest, RootOrOwnWindowAsHostEndsAtOnceAndShowsNothing) {
  tk::Form own("OwnForm");
  own.Load();
  const struct {
    const char* what;
    HWND handle;
  } cases[] = {
      {"the root window", static_cast<HWND>(DefaultRootWindow(other_))},
      {"a form of this program", own.hWnd()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form_ = std::make_unique<FrmÖnizleme>();
    LoadFor(c.handle);
    EXPECT_FALSE(form_->Loaded());
    EXPECT_FALSE(form_->Picture1.HasWindow()) << "the surface went with its form";
    // Neither hooked nor embedded.
    EXPECT_EQ(host::State().PreviewActive, tk::kFalse);
    EXPECT_EQ(host::State().SavedWindowProc, 0);
    EXPECT_EQ(host::State().HostRect.right, 0);
  }
  own.Unload();
}

// A handle that names no window, and no handle at all: nothing shows and the first tick ends it.
TEST_F(PreviewTest, HandleNamingNoWindowShowsNothingAndTheFirstTickUnloads) {
  struct Case {
    const char* what;
    HWND handle;
    Window expected_parent;
  } cases[] = {
      {"a window that is gone", GoneWindow(), 0},
      {"0", 0, DefaultRootWindow(other_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_ = std::make_unique<FrmÖnizleme>();
    host::State().PreviewActive = tk::kFalse;
    host::State().HostRect = RECT{};
    LoadFor(c.handle);
    const Window surface = static_cast<Window>(Surface());
    EXPECT_EQ(host::State().PreviewActive, tk::kTrue);
    EXPECT_EQ(host::State().HostRect.right, 0);
    EXPECT_EQ(host::State().HostRect.bottom, 0);
    EXPECT_EQ(form_->Picture1.PixelWidth(), 0);
    EXPECT_EQ(form_->Picture1.PixelHeight(), 0);
    const Window expectedParent = c.expected_parent ? c.expected_parent : static_cast<Window>(form_->hWnd());
    EXPECT_EQ(ParentOf(surface), expectedParent);
    auto a = AttributesOf(surface);
    ASSERT_TRUE(a);
    EXPECT_NE(a->map_state, IsViewable) << "a surface without area must show nothing";
    ExpectEndedCleanly();
    EXPECT_FALSE(AttributesOf(surface)) << "the surface window outlived its form";
  }
}

}  // namespace
