// Tests of the pixel-format, rendering-context and buffer-swap services on a picture box under GLX.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/gdi.h"
#include "platform/presenting_mode.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "platform/x11/display.h"
#include "platform/x11/gl_test_seam.h"
#include "tests/e2e/request_watch.h"
#include "tests/x11/x11_test_support.h"

namespace {

using x11test::kTwipsPerPixel;
using x11test::WaitUntil;

// The request the viewer makes: double-buffered OpenGL, RGBA, 24 colour bits, 24 depth bits.
PIXELFORMATDESCRIPTOR ViewerRequest() {
  PIXELFORMATDESCRIPTOR p{};
  p.nSize = 40;
  p.nVersion = 1;
  p.dwFlags = PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  p.iPixelType = PFD_TYPE_RGBA;
  p.cColorBits = 24;
  p.cDepthBits = 24;
  p.iLayerType = PFD_MAIN_PLANE;
  return p;
}

// A form with a frameless 200 by 150 drawing surface and a framed box beside it; or, roomy, a
// larger form with the surface alone, so that it can grow.
class GlForm : public tk::Form {
 public:
  explicit GlForm(bool roomy = false) : Form("GlForm") {
    SetCaption("Pano GL Form");
    SetScaleMode(tk::ScaleMode::vbPixels);
    Move(0, 0, (roomy ? 480 : 320) * kTwipsPerPixel, (roomy ? 320 : 200) * kTwipsPerPixel);
    AddChild(&surface);
    surface.SetBorderStyle(tk::BorderStyle::vbBSNone);
    surface.Move(0, 0, 200, 150);
    if (roomy) return;
    AddChild(&other);
    other.Move(210, 0, 100, 100);
  }
  ~GlForm() override { Unload(); }

  tk::PictureBox surface{"Picture1"};
  tk::PictureBox other{"Other"};
};

// The pixel at (x, y) of a window as the server holds it, 0xRRGGBB.
std::optional<unsigned long> PixelAt(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

class GlServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
    obs_ = XOpenDisplay(nullptr);
    ASSERT_NE(obs_, nullptr);
  }
  void TearDown() override {
    wglMakeCurrent(0, 0);
    plat::x11::ForcePresentingModeForTests(std::nullopt);
    if (obs_) XCloseDisplay(obs_);
  }
  // Shows the form and waits until its drawing surface is on the screen; 0 when it never is.
  Window ShowSurface(GlForm& form) {
    form.Show();
    const Window surface = static_cast<Window>(form.surface.hWnd());
    const bool shown = WaitUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(obs_, surface, &a) && a.map_state == IsViewable;
    });
    return shown ? surface : 0;
  }

  // The viewer's pixel format set on the form's surface and a context made for it; 0 on failure.
  HGLRC ViewerContext(GlForm& form) {
    const PIXELFORMATDESCRIPTOR request = ViewerRequest();
    const int format = ChoosePixelFormat(form.surface.hDC(), &request);
    if (format <= 0 || !SetPixelFormat(form.surface.hDC(), format, &request)) return 0;
    return wglCreateContext(form.surface.hDC());
  }

  Display* obs_ = nullptr;
};

// Core request opcodes (X11/Xproto.h, which clashes with the system types' BOOL).
constexpr int kGetGeometry = 14, kGrabServer = 36;

// The requests the program sent while `call` ran, as the server recorded them: grabs and size reads.
struct Sent {
  int grabs = 0, size_reads = 0;
};
::testing::AssertionResult Watch(e2e::RequestWatch& watch, const std::function<void()>& call, Sent& sent) {
  XSync(plat::x11::Dpy(), False);  // what went before is not the call's
  if (auto caught = watch.CatchUp(); !caught) return caught;
  const int grabs = watch.Count(kGrabServer), reads = watch.Count(kGetGeometry);
  call();
  XSync(plat::x11::Dpy(), False);
  if (auto caught = watch.CatchUp(); !caught) return caught;
  sent = {watch.Count(kGrabServer) - grabs, watch.Count(kGetGeometry) - reads};
  return ::testing::AssertionSuccess();
}

// Whether the window shows the colour at its four corners and its centre, as the server holds it
// now (the program's own drawing has reached the server: its connection was synced).
::testing::AssertionResult Covers(Display* obs, Window w, int width, int height, unsigned long colour) {
  XSync(plat::x11::Dpy(), False);
  for (const auto& [px, py] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1},
                               {width / 2, height / 2}}) {
    const auto seen = PixelAt(obs, w, px, py);
    if (seen != colour)
      return ::testing::AssertionFailure()
             << (::testing::Message() << std::hex << "0x" << seen.value_or(0xDEADBEEF) << " where 0x" << colour
                                      << std::dec << " belongs, at " << px << "," << py << " of " << width << "x"
                                      << height);
  }
  return ::testing::AssertionSuccess();
}

void ClearTo(unsigned long colour) {
  glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255, static_cast<float>((colour >> 8) & 0xFF) / 255,
               static_cast<float>(colour & 0xFF) / 255, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// One frame of each colour, each presented.
void Frames(HDC dc, std::initializer_list<unsigned long> colours) {
  for (const unsigned long colour : colours) {
    ClearTo(colour);
    EXPECT_TRUE(SwapBuffers(dc));
  }
}

TEST_F(GlServicesTest, ViewerRequestGivesAFormatAContextAndShownFrames) {
  GlForm form;
  const Window surface = ShowSurface(form);
  ASSERT_NE(surface, 0u);
  const PIXELFORMATDESCRIPTOR request = ViewerRequest();
  // Each use reads the device context anew, as the viewer does.
  EXPECT_EQ(GetPixelFormat(form.surface.hDC()), 0);
  const int format = ChoosePixelFormat(form.surface.hDC(), &request);
  ASSERT_GT(format, 0) << "no pixel format for the viewer's request";

  PIXELFORMATDESCRIPTOR got{};
  const int count = DescribePixelFormat(form.surface.hDC(), format, sizeof got, &got);
  ASSERT_GE(count, format);
  EXPECT_EQ(DescribePixelFormat(form.surface.hDC(), 1, 0, nullptr), count);
  EXPECT_EQ(got.nSize, 40);
  EXPECT_EQ(got.dwFlags & (PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER),
            PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
  EXPECT_EQ(got.dwFlags & PFD_NEED_PALETTE, 0u) << "a TrueColor visual needs no palette";
  EXPECT_EQ(got.iPixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(got.cColorBits, 24);
  EXPECT_GE(got.cDepthBits, 24);

  ASSERT_TRUE(SetPixelFormat(form.surface.hDC(), format, &request));
  EXPECT_EQ(GetPixelFormat(form.surface.hDC()), format);
  // The format of a window is set once: the same one again is fine, another is refused.
  EXPECT_TRUE(SetPixelFormat(form.surface.hDC(), format, &request));
  EXPECT_FALSE(SetPixelFormat(form.surface.hDC(), format == 1 ? 2 : 1, &request));
  EXPECT_EQ(GetPixelFormat(form.surface.hDC()), format);

  const HGLRC context = wglCreateContext(form.surface.hDC());
  ASSERT_NE(context, 0);
  ASSERT_TRUE(wglMakeCurrent(form.surface.hDC(), context));

  // Each swap shows the frame just drawn in the window.
  for (const auto& [r, g, want] : {std::tuple{1.f, 0.f, 0xFF0000ul}, {0.f, 1.f, 0x00FF00ul}}) {
    glClearColor(r, g, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(SwapBuffers(form.surface.hDC()));
    EXPECT_TRUE(WaitUntil([&] { return PixelAt(obs_, surface, 100, 75) == want; }))
        << std::hex << want;
  }
  // Nothing to swap without a pixel format or where the context is not current.
  EXPECT_FALSE(SwapBuffers(form.other.hDC()));
  EXPECT_FALSE(SwapBuffers(0));
  EXPECT_TRUE(wglMakeCurrent(0, 0));
  EXPECT_FALSE(SwapBuffers(form.surface.hDC()));
}

// Another client may destroy the drawing surface between two frames. Frames of an unchanged size
// are copied to the window without asking for its size, so frames after the loss still draw into
// the buffers sized while it stood; the first swap after a change of size asks, finds the surface
// gone and lets the context go, so that no later drawing call works on buffers sized for no window.
TEST_F(GlServicesTest, SurfaceDestroyedByAnotherClientIsNeverSizedAgain) {
  GlForm form;
  const Window surface = ShowSurface(form);
  ASSERT_NE(surface, 0u);
  const PIXELFORMATDESCRIPTOR request = ViewerRequest();
  const int format = ChoosePixelFormat(form.surface.hDC(), &request);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(form.surface.hDC(), format, &request));
  ASSERT_TRUE(wglMakeCurrent(form.surface.hDC(), wglCreateContext(form.surface.hDC())));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(form.surface.hDC()));
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(obs_, surface, 100, 75) == 0x0000FFul; }));

  XDestroyWindow(obs_, surface);
  XSync(obs_, False);
  for (int frame = 0; frame < 3; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_TRUE(SwapBuffers(form.surface.hDC())) << "frame " << frame << " after the loss";
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
  }
  form.surface.Move(0, 0, 180, 140);  // a new size: the next swap asks for it
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_FALSE(SwapBuffers(form.surface.hDC()));
  EXPECT_EQ(glGetString(GL_VERSION), nullptr) << "the context is still current";
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);  // does nothing now
  EXPECT_FALSE(SwapBuffers(form.surface.hDC()));
}

// The ways the program changes the size of its drawing surface, and binds its context again.
struct SizeChange {
  const char* name;
  std::function<void(GlForm&, HGLRC, int width, int height)> apply;
};
const SizeChange kSizeChanges[] = {
    {"the toolkit moves the box", [](GlForm& f, HGLRC, int w, int h) { f.surface.Move(0, 0, w, h); }},
    {"SetWindowPos sizes the window",
     [](GlForm& f, HGLRC, int w, int h) {
       SetWindowPos(f.surface.hWnd(), 0, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
     }},
    {"the box moved, then the current context bound again",
     [](GlForm& f, HGLRC context, int w, int h) {
       f.surface.Move(0, 0, w, h);
       wglMakeCurrent(f.surface.hDC(), context);
     }},
    {"the box moved, then the context let go and bound again",
     [](GlForm& f, HGLRC context, int w, int h) {
       f.surface.Move(0, 0, w, h);
       wglMakeCurrent(0, 0);
       wglMakeCurrent(f.surface.hDC(), context);
     }},
};

// With a GPU driver frames are swapped as the driver presents them: neither the bind nor any
// swap holds the server or asks for the window's size, whatever happened to the size, and each
// frame covers the window. (Mesa's software path, which this machine has, reads the size itself
// at the first drawing call after a swap; that read is the library's, outside the swap.)
TEST_F(GlServicesTest, AcceleratedModeSwapsWithNoGrabAndNoSizeRead) {
  plat::x11::ForcePresentingModeForTests(plat::PresentingMode::kSwap);
  GlForm form(true);
  const Window surface = ShowSurface(form);
  ASSERT_NE(surface, 0u);
  const HGLRC context = ViewerContext(form);
  ASSERT_NE(context, 0);
  e2e::RequestWatch watch;
  ASSERT_TRUE(watch.Start(surface));
  Sent sent;
  ASSERT_TRUE(Watch(watch, [&] { EXPECT_TRUE(wglMakeCurrent(form.surface.hDC(), context)); }, sent));
  EXPECT_EQ(sent.grabs, 0) << "the bind";

  int width = 200, height = 150;
  unsigned long colour = 0x0000FF;
  auto frame = [&](const std::string& what) {
    SCOPED_TRACE(what);
    colour = colour == 0x0000FF ? 0xFF0000 : 0x0000FF;
    ClearTo(colour);
    ASSERT_TRUE(Watch(watch, [&] { EXPECT_TRUE(SwapBuffers(form.surface.hDC())); }, sent));
    EXPECT_EQ(sent.grabs, 0);
    EXPECT_EQ(sent.size_reads, 0);
    EXPECT_TRUE(Covers(obs_, surface, width, height, colour));
  };
  frame("the first frame");
  frame("a frame of an unchanged size");
  for (const SizeChange& change : kSizeChanges) {
    width += 16;
    height += 12;
    change.apply(form, context, width, height);
    frame(std::string("the first frame after ") + change.name);
  }
}

// Mesa's software path (this machine's, forced so that the test means the same on any machine):
// frames of an unchanged size are copied with no grab and no size read; after a change of size,
// however it came, one grab reads the new size at the next swap and the frame after it covers
// the window. A size recorded that the library never read would have every later frame copied
// from buffers of the old size.
TEST_F(GlServicesTest, SoftwareModeReadsANewSizeOnceUnderOneGrab) {
  plat::x11::ForcePresentingModeForTests(plat::PresentingMode::kGuardedCopy);
  for (const SizeChange& change : kSizeChanges) {
    SCOPED_TRACE(change.name);
    GlForm form(true);
    const Window surface = ShowSurface(form);
    ASSERT_NE(surface, 0u);
    const HGLRC context = ViewerContext(form);
    ASSERT_NE(context, 0);
    ASSERT_TRUE(wglMakeCurrent(form.surface.hDC(), context));
    e2e::RequestWatch watch;
    ASSERT_TRUE(watch.Start(surface));
    Sent sent;
    ASSERT_TRUE(Watch(watch, [&] { Frames(form.surface.hDC(), {0x0000FF, 0xFF0000}); }, sent));
    EXPECT_EQ(sent.grabs, 0) << "frames of an unchanged size";
    EXPECT_EQ(sent.size_reads, 0) << "frames of an unchanged size";
    EXPECT_TRUE(Covers(obs_, surface, 200, 150, 0xFF0000));

    change.apply(form, context, 260, 190);
    ASSERT_TRUE(Watch(watch, [&] { Frames(form.surface.hDC(), {0x00FF00, 0xFFFF00}); }, sent));
    EXPECT_LE(sent.grabs, 1) << "two frames after the change of size";
    EXPECT_TRUE(Covers(obs_, surface, 260, 190, 0xFFFF00)) << "the frame after the one that read the size";
  }
}

TEST_F(GlServicesTest, InvalidDeviceContextsAndFormatsGiveNothing) {
  const PIXELFORMATDESCRIPTOR request = ViewerRequest();
  std::optional<GlForm> form(std::in_place);
  form->Load();
  const HDC plain = form->other.hDC();  // a window with no pixel format
  const int format = ChoosePixelFormat(form->surface.hDC(), &request);
  ASSERT_GT(format, 0);
  PIXELFORMATDESCRIPTOR got{};
  const int count = DescribePixelFormat(form->surface.hDC(), format, sizeof got, &got);
  EXPECT_EQ(wglCreateContext(plain), 0) << "no pixel format set";
  EXPECT_EQ(DescribePixelFormat(plain, 0, sizeof got, &got), 0);
  EXPECT_EQ(DescribePixelFormat(plain, count + 1, sizeof got, &got), 0);
  EXPECT_FALSE(SetPixelFormat(plain, 0, &request));
  EXPECT_FALSE(SetPixelFormat(plain, count + 1, &request));
  EXPECT_FALSE(wglMakeCurrent(plain, 999));
  EXPECT_EQ(ChoosePixelFormat(plain, nullptr), 0);

  ASSERT_TRUE(SetPixelFormat(form->surface.hDC(), format, &request));
  const HDC gone = form->surface.hDC();
  form.reset();  // unloaded: the window of the device context is destroyed
  ASSERT_EQ(IsWindow(gone), 0);

  for (const HDC dc : {HDC{0}, gone}) {
    SCOPED_TRACE(dc);
    EXPECT_EQ(ChoosePixelFormat(dc, &request), 0);
    EXPECT_FALSE(SetPixelFormat(dc, format, &request));
    EXPECT_EQ(wglCreateContext(dc), 0);
    EXPECT_FALSE(SwapBuffers(dc));
  }
}

}  // namespace
